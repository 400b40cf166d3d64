#include "core/diagnostics/crash_reporting.h"

#include "build_config.h"
#include "core/config/package_info.h"
#include "core/diagnostics/app_log.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace {
QMutex g_secretsMutex;
QStringList g_secrets;

// What AppLog hands on, as the reporter takes it.
AppLog::Sink sinkInto(CrashReporter *reporter)
{
    return {[reporter](const QString &category, const QString &message) {
                reporter->addBreadcrumb(category, message, QStringLiteral("info"), QDateTime::currentDateTimeUtc());
            },
            [reporter](AppLog::Level level, const QString &message, const QString &error, const QString &stack) {
                const QMap<QString, QString> tags{{QStringLiteral("log_context"), message}};
                if (level == AppLog::Warning)
                    reporter->capture(QStringLiteral("warning"), error, {}, tags);
                else
                    reporter->capture(QStringLiteral("error"), error, stack, tags);
            },
            [reporter](const std::optional<QString> &email) {
                reporter->setUser(email && !email->isEmpty() ? email : std::nullopt);
            }};
}

// Started and left to run by itself, as runDetached does (the async helpers
// sit above the log and so above this file): whatever escapes is logged.
QCoro::Task<> sendLastReport(QCoro::Task<> sending)
{
    try {
        co_await std::move(sending);
    } catch (...) {
        AppLog::error(lcCrashReporter, QStringLiteral("sending the last report failed"), std::current_exception());
    }
}
} // namespace

namespace crash_reporting {
bool isTestRun()
{
    return qgetenv("TAMBREL_TEST_RUN") == "true";
}

CrashReporterOptions defaultOptions()
{
    CrashReporterOptions options;
    options.endpoint = QUrl(QStringLiteral(TAMBREL_CRASH_ENDPOINT));
    options.environment = QStringLiteral("prod");
    options.release = PackageInfo::current().releaseName();
    options.tracesSampleRate = 0.0;
    options.reportDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return options;
}

void reportUser(const std::optional<QString> &email)
{
    AppLog::reportUser(email);
}

void registerSecret(const QString &secret)
{
    // Very short values would blank out ordinary words.
    if (secret.size() < 8)
        return;
    QMutexLocker lock(&g_secretsMutex);
    if (!g_secrets.contains(secret))
        g_secrets.append(secret);
}

QString scrub(QString text)
{
    {
        QMutexLocker lock(&g_secretsMutex);
        for (const QString &secret : std::as_const(g_secrets))
            text.replace(secret, QStringLiteral("[redacted]"));
    }
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"']+"),
                                           QRegularExpression::CaseInsensitiveOption);
    text.replace(bearer, QStringLiteral("\\1[redacted]"));
    return text;
}
} // namespace crash_reporting

CrashReporting::CrashReporting()
    : CrashReporting(crash_reporting::isTestRun() ? CrashReporterOptions{} : crash_reporting::defaultOptions())
{
}

CrashReporting::CrashReporting(CrashReporterOptions options)
{
    if (crash_reporting::isTestRun())
        return;
    m_reporter = std::make_unique<CrashReporter>(std::move(options));
    // A report that cannot be sent now stays for the next start.
    (void)sendLastReport(m_reporter->sendPendingReport());
    // From here on every AppLog entry also reaches the reporter.
    AppLog::setSink(sinkInto(m_reporter.get()));
}

CrashReporting::~CrashReporting()
{
    // Once the sink is gone no thread is still handing the reporter anything.
    if (m_reporter)
        AppLog::clearSink();
}
