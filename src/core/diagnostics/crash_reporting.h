// Crash reporting around the application: the reporter, and the AppLog sink
// that hands it every entry while it lives. Off for the whole process in test runs.
#pragma once

#include "core/diagnostics/crash_reporter.h"

#include <QString>

#include <memory>
#include <optional>

namespace crash_reporting {
// TAMBREL_TEST_RUN reads "true".
bool isTestRun();

// The options of a release: the build-time endpoint, "prod", "tambrel@<version>+<build>",
// no tracing, reports in the application-support directory.
CrashReporterOptions defaultOptions();

// Sets (an e-mail) or clears (none) the user of every later report.
void reportUser(const std::optional<QString> &email);

// Values that must never leave the process in a report (passphrase, tokens):
// they are replaced wherever they appear in an event's texts.
void registerSecret(const QString &secret);
QString scrub(QString text);
} // namespace crash_reporting

// Crash reporting for as long as it lives. Made, it builds the reporter,
// starts sending the report a fatal crash left behind and installs the AppLog
// sink that hands the reporter breadcrumbs, warnings, errors and the user;
// destroyed, it removes the sink, then the reporter. Start-up makes it before
// the application's services and ends it after them, so that it hears what
// happens before and after they live. In a test run it does nothing.
class CrashReporting {
public:
    // With the release's options.
    CrashReporting();
    explicit CrashReporting(CrashReporterOptions options);
    ~CrashReporting();
    CrashReporting(const CrashReporting &) = delete;
    CrashReporting &operator=(const CrashReporting &) = delete;

    // The reporter, or null in a test run.
    CrashReporter *reporter() const { return m_reporter.get(); }

private:
    std::unique_ptr<CrashReporter> m_reporter;
};
