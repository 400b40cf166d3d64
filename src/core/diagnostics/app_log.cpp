#include "core/diagnostics/app_log.h"

#include "core/exceptions/app_exception.h"

#include <QReadWriteLock>

#include <cstdlib>
#include <utility>

Q_LOGGING_CATEGORY(lcTambrel, "tambrel")

namespace {
// A call into the sink holds the lock for reading, so that replacing the sink
// waits until no thread is still inside the one it replaces (whose owner may
// go right after). Recursive: a sink may log in turn.
QReadWriteLock g_sinkLock(QReadWriteLock::Recursive);
AppLog::Sink g_sink;

template<typename Call>
void toSink(Call call)
{
    QReadLocker lock(&g_sinkLock);
    call(g_sink);
}
} // namespace

QString AppLog::escapeControls(const QString &text)
{
    // Names, messages and error texts from the server or from files reach
    // these lines as they come: a NUL would cut the line short and a line
    // break would start a forged one. Control characters, line separators and
    // the bidirectional overrides that reorder a line are written as escapes.
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        const bool escaped = u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 ||
                             (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (!escaped)
            out += ch;
        else if (u <= 0xff)
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

void AppLog::setSink(Sink sink)
{
    Sink previous;
    {
        QWriteLocker lock(&g_sinkLock);
        previous = std::exchange(g_sink, std::move(sink));
    }
    // What the old sink holds goes outside the lock.
}

void AppLog::clearSink()
{
    setSink({});
}

QString AppLog::areaName(Area area)
{
    QString name = QString::fromLatin1(area().categoryName());
    if (name.startsWith(QLatin1String("tambrel.")))
        name.remove(0, 8);
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

namespace {
QString withArea(AppLog::Area area, const QString &message)
{
    return AppLog::areaName(area) + QStringLiteral(": ") + message;
}

QString errorSuffix(const QString &err)
{
    return err.isEmpty() ? QString() : QStringLiteral("- ") + AppLog::escapeControls(err);
}

void writeWarning(const QLoggingCategory &category, const QString &message, std::exception_ptr error)
{
    const QString err = currentExceptionText(error);
    qCWarning(category).noquote() << "[900]" << AppLog::escapeControls(message) << errorSuffix(err);
    toSink([&](const AppLog::Sink &sink) {
        if (sink.event)
            sink.event(AppLog::Warning, message, err, {});
    });
}

void writeError(const QLoggingCategory &category, const QString &message, std::exception_ptr error,
                const QString &stackTrace)
{
    const QString err = currentExceptionText(error);
    qCCritical(category).noquote() << "[1000]" << AppLog::escapeControls(message) << errorSuffix(err);
    toSink([&](const AppLog::Sink &sink) {
        if (sink.event)
            sink.event(AppLog::Error, message, err, stackTrace);
    });
}
} // namespace

void AppLog::breadcrumb(Area area, const QString &message)
{
    const QString category = areaName(area);
    qCDebug(area).noquote() << "[800]" << escapeControls(category + QStringLiteral(": ") + message);
    toSink([&](const AppLog::Sink &sink) {
        if (sink.breadcrumb)
            sink.breadcrumb(category, message);
    });
}

void AppLog::reportUser(const std::optional<QString> &email)
{
    toSink([&](const AppLog::Sink &sink) {
        if (sink.user)
            sink.user(email);
    });
}

void AppLog::info(Area area, const QString &message)
{
    qCInfo(area).noquote() << escapeControls(withArea(area, message));
}

void AppLog::warn(Area area, const QString &message, std::exception_ptr error)
{
    writeWarning(area(), withArea(area, message), error);
}

void AppLog::error(Area area, const QString &message, std::exception_ptr error, const QString &stackTrace)
{
    writeError(area(), withArea(area, message), error, stackTrace);
}

void AppLog::fatal(Area area, const QString &message)
{
    const QByteArray line = escapeControls(withArea(area, message)).toUtf8();
    QMessageLogger(nullptr, 0, nullptr, area().categoryName()).fatal("[1000] %s", line.constData());
    std::abort(); // not reached: Qt ends the process (the attribute is missing on some compilers)
}

void AppLog::warn(const QString &message, std::exception_ptr error)
{
    writeWarning(lcTambrel(), message, error);
}

void AppLog::error(const QString &message, std::exception_ptr error, const QString &stackTrace)
{
    writeError(lcTambrel(), message, error, stackTrace);
}
