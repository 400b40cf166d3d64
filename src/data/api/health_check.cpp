#include "data/api/health_check.h"

#include "core/util/async.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {
QCoro::Task<int> fetchStatus(QUrl url, std::chrono::milliseconds limit, std::optional<QSslConfiguration> ssl)
{
    // Owned here so that a request cut off by the limit still cleans up when it ends.
    auto nam = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(limit.count()));
    if (ssl)
        request.setSslConfiguration(*ssl);
    std::unique_ptr<QNetworkReply> reply(nam->get(request));
    co_await reply.get();
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

QCoro::Task<bool> serverHealthCheck(QString baseUrl, std::chrono::milliseconds limit,
                                    std::optional<QSslConfiguration> ssl)
{
    try {
        const int status = co_await withTimeout(fetchStatus(QUrl(baseUrl + QStringLiteral("/health")), limit, std::move(ssl)), limit);
        co_return status == 200;
    } catch (...) {
        // Unreachable is the answer this check gives; the caller shows it.
        co_return false;
    }
}
