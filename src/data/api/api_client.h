// The only code that talks to the ensemble server: JSON requests, raw
// uploads and downloads, every failure as an ApiException, and one shared
// token refresh when the server answers 401.
#pragma once

#include "core/util/async.h"
#include "data/api/api_endpoint.h"
#include "data/api/api_exception.h"
#include "data/api/token_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// An id as one path segment: "/", "?", "#", "%" and every other reserved
// character percent-encoded, so that an id cannot change the path; "." and
// ".." throw StateError.
QString pathSegment(const QString &id);
// A text as a query component in form encoding (a blank becomes "+").
QString queryComponent(const QString &text);

class ApiClient : public QObject {
    Q_OBJECT
public:
    ApiClient(ApiEndpoint endpoint, std::shared_ptr<TokenStore> tokenStore, QObject *parent = nullptr);
    // Requests still running fail with a network ApiException.
    ~ApiClient() override;

    const QString &baseUrl() const { return m_endpoint.baseUrl; }
    const std::shared_ptr<TokenStore> &tokenStore() const { return m_tokenStore; }

    // Called synchronously before the failure is thrown, on every error reply
    // with that code.
    std::function<void()> onContextEvicted;
    std::function<void()> onEnsembleDisabled;
    // The same two reactions, told the request URL's path ("/v1/ensembles/e1/sync")
    // so that they can tell which ensemble the reply was about; when set they
    // are called instead of the two above.
    std::function<void(const QString &requestPath)> onContextEvictedAt;
    std::function<void(const QString &requestPath)> onEnsembleDisabledAt;
    // Called when the server refuses a token refresh with a 4xx status.
    std::function<void()> onSessionExpired;

    // A request on which no byte moves for this long fails as a network
    // failure (60 seconds; tests shorten it).
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    // Every request ends by these, however steadily its bytes trickle in: a
    // JSON request within 90 seconds, an upload or download within 15 minutes.
    void setRequestDeadline(std::chrono::milliseconds limit) { m_requestDeadline = limit; }
    void setTransferDeadline(std::chrono::milliseconds limit) { m_transferDeadline = limit; }
    // The most a JSON reply (8 MiB) and a downloaded file (the 250 MB chart
    // limit) may hold; a reply that announces or passes it is stopped.
    void setJsonLimit(qint64 bytes) { m_jsonLimit = bytes; }
    void setDownloadLimit(qint64 bytes) { m_downloadLimit = bytes; }
    // The health check's limit (5 seconds).
    void setHealthLimit(std::chrono::milliseconds limit) { m_healthLimit = limit; }

    QCoro::Task<QJsonObject> get(QString path);
    QCoro::Task<QJsonObject> post(QString path, std::optional<QJsonObject> body = std::nullopt, bool auth = true);
    QCoro::Task<QJsonObject> patch(QString path, QJsonObject body);
    QCoro::Task<QJsonObject> put(QString path, QJsonObject body);
    QCoro::Task<QJsonObject> del(QString path, std::optional<QJsonObject> body = std::nullopt);
    // Raw bodies: "application/octet-stream" (pictures) and "application/pdf" (charts).
    QCoro::Task<QJsonObject> putBytes(QString path, QByteArray bytes);
    QCoro::Task<QJsonObject> postBytes(QString path, QByteArray bytes);
    // The reply's bytes; a redirect is followed by hand, to an https target
    // only and without any of the client's headers.
    // `expectedSize` is the size the server announced for the file (0: none);
    // a reply that passes it, or the download limit, is stopped.
    QCoro::Task<QByteArray> downloadBytes(QString path, bool isRetry = false, qint64 expectedSize = 0);
    QCoro::Task<QByteArray> downloadFileBytes(QString fileId, qint64 expectedSize = 0);
    // GET /health answers 200 within the limit. Never throws.
    QCoro::Task<bool> healthCheck();

    // One reply as it came (also the refresh's, which is read by itself).
    struct HttpReply {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QByteArray location;
        QByteArray method;
        QString urlPath; // the request URL's path, "/v1" included, no query
    };

private:
    QCoro::Task<QJsonObject> _send(QByteArray method, QString path, bool auth, std::optional<QJsonObject> body,
                                   bool isRetry = false);
    QCoro::Task<HttpReply> _raw(QByteArray method, QString path, bool auth, std::optional<QJsonObject> body,
                                QString label);
    QCoro::Task<QJsonObject> _sendBytes(QByteArray method, QString path, QByteArray bytes, QByteArray contentType,
                                        bool isRetry = false);
    QJsonObject _parse(const HttpReply &reply);
    static ApiException _networkFailure(const QString &label, const QString &error);
    QCoro::Task<bool> _refresh();
    // The refresh a 401 calls for, given the token the failed attempt carried.
    QCoro::Task<bool> _refreshAfter(std::optional<QString> sentToken);
    // After a reply of a client that still stands: true when it was a 401
    // that may be retried and a refresh of the token it carried succeeded, so
    // that the caller sends the request once more. Throws when the client was
    // closed during the refresh.
    QCoro::Task<bool> _refreshedAfter401(int status, bool mayRetry, std::optional<QString> sentToken,
                                         std::shared_ptr<bool> alive, QString label);
    QCoro::Task<bool> _doRefresh();

    QNetworkRequest request(const QUrl &url) const;
    void setBearer(QNetworkRequest &request) const;
    // What one transfer may take: its body size and its time in all.
    struct Limits {
        // What the reply is, for the sentence that tells why it was stopped:
        // JSON, a file of a size the server announced, or one of no known size.
        enum Kind { Json, AnnouncedFile, File };
        qint64 maxBytes = 0;
        std::chrono::milliseconds deadline{0};
        Kind kind = Json;
    };
    // Sends one request and waits for the whole reply; throws a transport
    // failure when none came, and an ApiException when the reply outgrew its
    // limit or the deadline passed.
    QCoro::Task<HttpReply> transfer(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                                    Limits limits, QString label);

    ApiEndpoint m_endpoint;
    std::shared_ptr<TokenStore> m_tokenStore;
    QNetworkAccessManager *m_nam;
    SharedTask<bool> m_refreshInFlight;
    // The last refresh token the server refused (sent again only after a new sign-in stored another).
    std::optional<QString> m_refusedRefreshToken;
    QSet<QNetworkReply *> m_running;
    std::chrono::milliseconds m_stallLimit = std::chrono::seconds(60);
    std::chrono::milliseconds m_healthLimit = std::chrono::seconds(5);
    std::chrono::milliseconds m_requestDeadline = std::chrono::seconds(90);
    std::chrono::milliseconds m_transferDeadline = std::chrono::minutes(15);
    qint64 m_jsonLimit = 8 * 1024 * 1024;
    qint64 m_downloadLimit = 250'000'000;
    // Cleared by the destructor: a request that resumes afterwards touches
    // nothing of the client.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
