/*
 * Accepts https for any host, http for three loopback names, and refuses every other scheme.
 */
#include "core/config/local_http.h"

bool isHttpsOrLocalHttp(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    // QUrl gives the host without port or IPv6 brackets, hence the bare "::1" below.
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}
