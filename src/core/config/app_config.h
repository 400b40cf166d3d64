// Build-time constants and the check that a release never talks to a
// development server.
#pragma once

#include <QString>

class AppConfig {
public:
    AppConfig() = delete;

    // The ensemble server's base URL ("https://<host>/v1").
    static QString apiBaseUrl();

    static bool isDevApiUrl();
    static bool isDevApiUrl(const QString &url);
    // Throws StateError "release build points at a dev API: <url>".
    static void assertReleaseSane();
    static void assertReleaseSane(const QString &url);
};
