// Starts crash reporting around the application and forwards AppLog entries
// to the crash reporter once it runs. Off for the whole process in test runs.
#pragma once

#include "core/diagnostics/crash_reporter.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace crash_reporting {
// True from the start of the reporter's runner on; never false again.
bool crashReportingEnabled();
// TAMBREL_TEST_RUN reads "true".
bool isTestRun();

// The options of a release: the build-time endpoint, "prod", "tambrel@<version>+<build>",
// no tracing, reports in the application-support directory.
CrashReporterOptions defaultOptions();

void reportBreadcrumb(const QString &category, const QString &message);
void reportWarning(const QString &message, const QString &error);
void reportError(const QString &message, const QString &error, const QString &stackTrace = {});
// Sets (an e-mail) or clears (none) the user of every later report.
void reportUser(const std::optional<QString> &email);

// Values that must never leave the process in a report (passphrase, tokens):
// they are replaced wherever they appear in an event's texts.
void registerSecret(const QString &secret);
QString scrub(QString text);
} // namespace crash_reporting

// Runs `runner` (the application's run step) inside crash reporting and
// completes when it has completed. In a test run it only awaits `runner`.
QCoro::Task<> initCrashReporting(std::function<QCoro::Task<>()> runner);
QCoro::Task<> initCrashReporting(std::function<QCoro::Task<>()> runner, CrashReporterOptions options);
