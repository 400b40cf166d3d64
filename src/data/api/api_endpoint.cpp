#include "data/api/api_endpoint.h"

#include "build_config.h"
#include "core/config/app_config.h"
#include "core/diagnostics/app_log.h"

#include <QFile>
#include <QSslCertificate>

namespace {
std::optional<ApiEndpoint> &testEndpoint()
{
    static std::optional<ApiEndpoint> endpoint;
    return endpoint;
}
} // namespace

ApiEndpoint ApiEndpoint::current()
{
    if (testEndpoint())
        return *testEndpoint();
    return fromBuild();
}

ApiEndpoint ApiEndpoint::fromBuild()
{
    ApiEndpoint endpoint{AppConfig::apiBaseUrl(), std::nullopt};
    const QString caFile = AppConfig::devApiCaFile();
    if (caFile.isEmpty())
        return endpoint;
    QFile file(caFile);
    const QList<QSslCertificate> authorities =
        file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
    if (authorities.isEmpty())
        AppLog::warn(lcApi, QStringLiteral("the development certificate authority could not be read: ") + caFile);
    endpoint.ssl = trusting(authorities);
    return endpoint;
}

void ApiEndpoint::setForTests(std::optional<ApiEndpoint> endpoint)
{
    testEndpoint() = std::move(endpoint);
}

QSslConfiguration ApiEndpoint::trusting(const QList<QSslCertificate> &extraAuthorities)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = config.caCertificates();
    authorities += extraAuthorities;
    config.setCaCertificates(authorities);
    return config;
}
