/*
 * Exposes constants compiled in from build_config.h and classifies server URLs as development or
 * not. The argument-free assertReleaseSane skips development builds and otherwise hands the
 * built-in URL to the overload, which throws.
 */
#include "core/config/app_config.h"

#include "build_config.h"
#include "core/exceptions/app_exception.h"

QString AppConfig::apiBaseUrl()
{
    return QStringLiteral(TAMBREL_API_BASE_URL);
}

QString AppConfig::devApiCaFile()
{
    return QStringLiteral(TAMBREL_DEV_API_CA_FILE);
}

bool AppConfig::isTestBuild()
{
    return TAMBREL_TEST_BUILD != 0;
}

bool AppConfig::isDevelopmentBuild()
{
    return isTestBuild() || !devApiCaFile().isEmpty();
}

bool AppConfig::isDevApiUrl()
{
    return isDevApiUrl(apiBaseUrl());
}

bool AppConfig::isDevApiUrl(const QString &url)
{
    return !url.startsWith(QLatin1String("https://")) || url.contains(QLatin1String("localhost"))
           || url.contains(QLatin1String("127.0.0.1")) || url.contains(QLatin1String("10.0.2.2"));
}

void AppConfig::assertReleaseSane()
{
    if (isDevelopmentBuild())
        return;
    assertReleaseSane(apiBaseUrl());
}

void AppConfig::assertReleaseSane(const QString &url)
{
    if (isDevApiUrl(url))
        throw StateError(QStringLiteral("release build points at a dev API: ") + url);
}
