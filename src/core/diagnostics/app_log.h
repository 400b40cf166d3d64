// The one logging facade. Everything goes to the developer log under the
// category "tambrel"; warnings and errors are also handed to the crash reporter,
// breadcrumbs become its breadcrumbs.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcTambrel)

class AppLog {
public:
    enum Level { Breadcrumb = 800, Warning = 900, Error = 1000 };

    static void breadcrumb(const QString &category, const QString &message);
    static void warn(const QString &message, std::exception_ptr error = nullptr);
    static void error(const QString &message, std::exception_ptr error = nullptr,
                      const QString &stackTrace = {});

    // `text` fit for one log line: control characters, line separators and
    // bidirectional overrides written as escapes (backslash-n, backslash-x00).
    static QString escapeControls(const QString &text);

    // Where log entries are forwarded (the crash reporter). Tests may install a recorder.
    struct Sink {
        std::function<void(const QString &category, const QString &message)> breadcrumb;
        std::function<void(Level level, const QString &message, const QString &error,
                           const QString &stackTrace)> event;
    };
    static void setSink(Sink sink);
    static void clearSink();
};
