// Build-time constants and the check that a release never talks to a
// development server.
#pragma once

#include <QString>

class AppConfig {
public:
    AppConfig() = delete;

    // The ensemble server's base URL ("https://<host>/v1").
    static QString apiBaseUrl();

    // The certificate authority a development build trusts for its local
    // test server; "" in a release build.
    static QString devApiCaFile();
    // A build that names a development authority talks to a local server on
    // purpose and is no release; so is a build with the tests, whose
    // addresses are all on this machine.
    static bool isDevelopmentBuild();
    // Built with the tests.
    static bool isTestBuild();

    static bool isDevApiUrl();
    static bool isDevApiUrl(const QString &url);
    // Throws StateError "release build points at a dev API: <url>"; the
    // build's own URL is not checked in a development build.
    static void assertReleaseSane();
    static void assertReleaseSane(const QString &url);
};
