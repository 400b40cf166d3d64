/*
 * Wraps the version and build number compiled in from build_config.h and joins them into a release
 * name.
 */
#include "core/config/package_info.h"

#include "build_config.h"

PackageInfo PackageInfo::current()
{
    return {QStringLiteral(TAMBREL_VERSION), QStringLiteral(TAMBREL_BUILD_NUMBER)};
}

QString PackageInfo::releaseName() const
{
    return QStringLiteral("tambrel@") + version + QLatin1Char('+') + buildNumber;
}
