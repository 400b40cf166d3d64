// Where the one server client connects and which certificates it trusts. The
// application uses the build-time base URL; a development build may add a
// certificate authority at build time (for a local test server), and tests
// hand their own to the composition root. Nothing here is read from a file the user edits
// or from the command line.
#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

struct ApiEndpoint {
    // "https://<host>/v1", without a trailing slash.
    QString baseUrl;
    // The TLS settings of every request of the client (its trusted
    // authorities); the system's defaults when absent.
    std::optional<QSslConfiguration> ssl;

    // The build-time base URL, trusting the build-time development authority
    // besides the system's when the build names one.
    static ApiEndpoint fromBuild();

    // The system's authorities plus the given ones.
    static QSslConfiguration trusting(const QList<QSslCertificate> &extraAuthorities);
};
