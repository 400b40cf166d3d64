/*
 * Builds the connection settings from build-time values: the base URL and, when an authority file
 * is named, a TLS configuration that trusts its certificates besides the default ones.
 */
#include "data/api/api_endpoint.h"

#include "build_config.h"
#include "core/config/app_config.h"
#include "core/diagnostics/app_log.h"

#include <QFile>
#include <QSslCertificate>

ApiEndpoint ApiEndpoint::fromBuild()
{
    ApiEndpoint endpoint{AppConfig::apiBaseUrl(), std::nullopt};
    const QString caFile = AppConfig::devApiCaFile();
    if (caFile.isEmpty())
        return endpoint;
    QFile file(caFile);
    const QList<QSslCertificate> authorities =
        file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
    // An unreadable file and one without a PEM certificate both end here with an empty list.
    if (authorities.isEmpty())
        AppLog::warn(lcApi, QStringLiteral("the development certificate authority could not be read: ") + caFile);
    endpoint.ssl = trusting(authorities);
    return endpoint;
}

QSslConfiguration ApiEndpoint::trusting(const QList<QSslCertificate> &extraAuthorities)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // setCaCertificates replaces the whole list, so the defaults are read first and kept in it.
    QList<QSslCertificate> authorities = config.caCertificates();
    authorities += extraAuthorities;
    config.setCaCertificates(authorities);
    return config;
}
