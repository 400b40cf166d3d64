// The one logging facade. Everything goes to the developer log under the
// channel "tambrel", on the category of its area (log_areas.h); warnings and
// errors are also handed to the crash reporter, breadcrumbs become its
// breadcrumbs.
#pragma once

#include "core/diagnostics/log_areas.h"

#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcTambrel)

class AppLog {
public:
    enum Level { Breadcrumb = 800, Warning = 900, Error = 1000 };

    // One of the categories in log_areas.h, passed as `lcSync`.
    using Area = const QLoggingCategory &(*)();

    // Each line reads "<area>: <message>", the area being the category's
    // short name; the crash reporter gets the same text.
    static void breadcrumb(Area area, const QString &message);
    static void info(Area area, const QString &message);
    static void warn(Area area, const QString &message, std::exception_ptr error = nullptr);
    static void error(Area area, const QString &message, std::exception_ptr error = nullptr,
                      const QString &stackTrace = {});
    // A fault the build must not run on (a wiring fault in a debug build or a
    // test run): the line goes out as Qt's fatal message and the process ends.
    [[noreturn]] static void fatal(Area area, const QString &message);
    // Lines of no one area ("GET /x → 500 server"), on the category "tambrel"
    // and without a prefix.
    static void warn(const QString &message, std::exception_ptr error = nullptr);
    static void error(const QString &message, std::exception_ptr error = nullptr,
                      const QString &stackTrace = {});

    // "tambrel.account_hub" -> "account hub".
    static QString areaName(Area area);

    // `text` fit for one log line: control characters, line separators and
    // bidirectional overrides written as escapes (backslash-n, backslash-x00).
    static QString escapeControls(const QString &text);

    // The user that later events name (an e-mail, or none): passed on to the sink.
    static void reportUser(const std::optional<QString> &email);

    // Where log entries are forwarded (the crash reporter). Tests may install a recorder.
    // Once setSink or clearSink has returned, no call reaches the sink it replaced.
    struct Sink {
        std::function<void(const QString &category, const QString &message)> breadcrumb;
        std::function<void(Level level, const QString &message, const QString &error,
                           const QString &stackTrace)> event;
        std::function<void(const std::optional<QString> &email)> user;
    };
    static void setSink(Sink sink);
    static void clearSink();
};
