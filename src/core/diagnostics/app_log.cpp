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
    qCDebug(lcTambrel).noquote() << "[800]" << line;
    if (auto sink = currentSink(); sink.breadcrumb)
        sink.breadcrumb(category, message);
}

void AppLog::warn(const QString &message, std::exception_ptr error)
{
    const QString err = currentExceptionText(error);
    qCWarning(lcTambrel).noquote() << "[900]" << message << (err.isEmpty() ? QString() : QStringLiteral("- ") + err);
    if (auto sink = currentSink(); sink.event)
        sink.event(Warning, message, err, {});
}

void AppLog::error(const QString &message, std::exception_ptr error, const QString &stackTrace)
{
    const QString err = currentExceptionText(error);
    qCCritical(lcTambrel).noquote() << "[1000]" << message << (err.isEmpty() ? QString() : QStringLiteral("- ") + err);
    if (auto sink = currentSink(); sink.event)
        sink.event(Error, message, err, stackTrace);
}
