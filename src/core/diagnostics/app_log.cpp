#include "core/diagnostics/app_log.h"

#include "core/exceptions/app_exception.h"

#include <QMutex>

Q_LOGGING_CATEGORY(lcTambrel, "tambrel")

namespace {
QMutex g_sinkMutex;
AppLog::Sink g_sink;

AppLog::Sink currentSink()
{
    QMutexLocker lock(&g_sinkMutex);
    return g_sink;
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
    QMutexLocker lock(&g_sinkMutex);
    g_sink = std::move(sink);
}

void AppLog::clearSink()
{
    setSink({});
}

void AppLog::breadcrumb(const QString &category, const QString &message)
{
    const QString line = category + QStringLiteral(": ") + message;
    qCDebug(lcTambrel).noquote() << "[800]" << escapeControls(line);
    if (auto sink = currentSink(); sink.breadcrumb)
        sink.breadcrumb(category, message);
}

void AppLog::warn(const QString &message, std::exception_ptr error)
{
    const QString err = currentExceptionText(error);
    qCWarning(lcTambrel).noquote() << "[900]" << escapeControls(message)
                                   << (err.isEmpty() ? QString() : QStringLiteral("- ") + escapeControls(err));
    if (auto sink = currentSink(); sink.event)
        sink.event(Warning, message, err, {});
}

void AppLog::error(const QString &message, std::exception_ptr error, const QString &stackTrace)
{
    const QString err = currentExceptionText(error);
    qCCritical(lcTambrel).noquote() << "[1000]" << escapeControls(message)
                                    << (err.isEmpty() ? QString() : QStringLiteral("- ") + escapeControls(err));
    if (auto sink = currentSink(); sink.event)
        sink.event(Error, message, err, stackTrace);
}
