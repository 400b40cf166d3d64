#include "core/diagnostics/crash_reporting.h"

#include "build_config.h"
#include "core/config/package_info.h"
#include "core/diagnostics/app_log.h"
#include "core/util/async.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace {
bool g_enabled = false;
QMutex g_secretsMutex;
QStringList g_secrets;

CrashReporter *reporter()
{
    return g_enabled ? CrashReporter::instance() : nullptr;
}
} // namespace

namespace crash_reporting {
bool crashReportingEnabled()
{
    return g_enabled;
}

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

void reportBreadcrumb(const QString &category, const QString &message)
{
    if (auto *r = reporter())
        r->addBreadcrumb(category, message, QStringLiteral("info"), QDateTime::currentDateTimeUtc());
}

void reportWarning(const QString &message, const QString &error)
{
    if (auto *r = reporter())
        r->capture(QStringLiteral("warning"), error, {}, {{QStringLiteral("log_context"), message}});
}

void reportError(const QString &message, const QString &error, const QString &stackTrace)
{
    if (auto *r = reporter())
        r->capture(QStringLiteral("error"), error, stackTrace, {{QStringLiteral("log_context"), message}});
}

void reportUser(const std::optional<QString> &email)
{
    if (auto *r = reporter())
        r->setUser(email && !email->isEmpty() ? email : std::nullopt);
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

QCoro::Task<> initCrashReporting(std::function<QCoro::Task<>()> runner)
{
    if (crash_reporting::isTestRun()) {
        co_await runner();
        co_return;
    }
    co_await initCrashReporting(std::move(runner), crash_reporting::defaultOptions());
}

QCoro::Task<> initCrashReporting(std::function<QCoro::Task<>()> runner, CrashReporterOptions options)
{
    if (crash_reporting::isTestRun()) {
        co_await runner();
        co_return;
    }
    // Lives as long as the process: late log entries may still arrive at exit.
    auto *r = new CrashReporter(std::move(options));
    CrashReporter::setInstance(r);
    // A report that cannot be sent now stays for the next start.
    runDetached(r->sendPendingReport(), lcCrashReporter, QStringLiteral("sending the last report failed"));

    // The runner: from here on every AppLog entry also reaches the reporter.
    g_enabled = true;
    AppLog::setSink({[](const QString &category, const QString &message) {
                         crash_reporting::reportBreadcrumb(category, message);
                     },
                     [](AppLog::Level level, const QString &message, const QString &error, const QString &stack) {
                         if (level == AppLog::Warning)
                             crash_reporting::reportWarning(message, error);
                         else
                             crash_reporting::reportError(message, error, stack);
                     }});
    co_await runner();
}
