/*
 * Sends HTTP requests to the server through one QNetworkAccessManager and turns the answers into
 * JSON objects, file bytes or ApiExceptions. The JSON calls go through _send or _sendBytes into
 * transfer, which waits under a stall, a time and a size limit, and the reply then ends in _parse;
 * downloads use transfer directly and return the raw body. A 401 to a request with a session leads
 * to one token refresh, shared by the requests that meet a 401 meanwhile, and one more attempt.
 * Coroutines can outlive the client, so they copy the shared m_alive flag before waiting and check
 * it before they touch a member again.
 */
#include "data/api/api_client.h"

#include "core/diagnostics/app_log.h"
#include "data/api/health_check.h"
#include "data/api/json_reader.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace {
// No complete HTTP reply came; the text says why (without any URL query).
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

const QByteArray kJson = QByteArrayLiteral("application/json");

// A network error text may quote the URL; its query (a signed storage link,
// say) must not reach a log line or an exception text.
QString withoutQueries(QString text)
{
    // The group keeps scheme, host and path; the rest of the match, from the first ? or # up to
    // the next whitespace, is dropped. Words after the URL survive, so the error text stays
    // readable.
    static const QRegularExpression query(QStringLiteral(R"((\w+://[^\s?#]*)[?#][^\s]*)"));
    return text.replace(query, QStringLiteral("\\1"));
}

// Deletion goes through the event loop because Qt forbids deleting a reply directly in a slot
// connected to its finished signal, and the code holding this pointer may be running from there.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

enum class Wait { Finished, Stalled, PastDeadline, TooLarge };

// Waits until the reply has finished or gone, until no byte moved for
// `stall`, until `deadline` has passed since the start (bytes that trickle in
// do not move it), or until the reply announces or holds more than
// `maxBytes`.
QCoro::Task<Wait> waitForReply(QNetworkReply *reply, std::chrono::milliseconds stall,
                               std::chrono::milliseconds deadline, qint64 maxBytes)
{
    // A reply that has already finished emits the signal no second time, so waiting for it would
    // last until a timer fired.
    if (reply->isFinished())
        co_return Wait::Finished;
    auto done = std::make_shared<Completion>();
    // Starts as Finished because the finished and destroyed signals below only complete the wait
    // and write no reason. The caller tells a destroyed reply from a finished one by its QPointer.
    auto outcome = std::make_shared<Wait>(Wait::Finished);
    // The first reason wins: a timer that fires after the wait is over changes nothing. The raw
    // pointer stays valid because both timers are declared after `done` and are therefore
    // destroyed before it, along with the connections that use this lambda.
    const auto end = [outcome, d = done.get()](Wait why) {
        if (d->isDone())
            return;
        *outcome = why;
        d->finish();
    };
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(stall);
    QObject::connect(&idle, &QTimer::timeout, done.get(), [end] { end(Wait::Stalled); });
    QTimer overall;
    overall.setSingleShot(true);
    overall.setInterval(deadline);
    QObject::connect(&overall, &QTimer::timeout, done.get(), [end] { end(Wait::PastDeadline); });
    // Calling start() on a running timer begins its interval again, so the stall limit counts from
    // the last progress and not from the start of the request.
    const auto progress = [t = &idle] { t->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, progress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle,
                     [t = &idle, end, maxBytes](qint64 received, qint64 total) {
                         // `total` is -1 while the length is unknown, so then only the received
                         // count can trip the limit. With maxBytes 1000, exactly 1000 bytes pass
                         // and 1001 end the wait.
                         if (received > maxBytes || total > maxBytes)
                             end(Wait::TooLarge);
                         else
                             t->start();
                     });
    // The headers come before the body, so an announced length above the limit ends the wait
    // early. Without a usable Content-Length `known` stays false and the arrival of headers just
    // counts as progress.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &idle, [t = &idle, end, reply, maxBytes] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxBytes)
            end(Wait::TooLarge);
        else
            t->start();
    });
    QObject::connect(reply, &QNetworkReply::finished, done.get(), &Completion::finish);
    QObject::connect(reply, &QObject::destroyed, done.get(), &Completion::finish);
    idle.start();
    overall.start();
    // The timers and the connections live in this coroutine's frame, so they stay active exactly
    // as long as the wait and vanish when it returns.
    co_await awaitCompletion(done);
    co_return *outcome;
}

// Decides whether the reply's status can be used at all. A refused connection (error 1) gives
// true, while a missing page (error 203) gives false and is handled as status 404.
// InsecureRedirectError lies inside the range below 200 but comes with a real redirect status,
// hence its exception.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection, proxy and protocol failures; content and server errors are
    // HTTP statuses that the caller reads from the reply itself.
    if (error == QNetworkReply::NoError || error == QNetworkReply::InsecureRedirectError)
        return false;
    return (error > 0 && error < 200) || error == QNetworkReply::ProtocolUnknownError
           || error == QNetworkReply::ProtocolFailure;
}

// A charset named in the header wins. Without one, JSON is read as UTF-8 and other types as
// Latin-1. An unknown charset also falls back to Latin-1, which maps each byte to a character and
// so cannot fail.
QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    // Lower case makes the match independent of spelling: `Charset="UTF-8"` is found and, after
    // the quotes are removed, yields utf-8.
    const QByteArray type = contentType.toLower();
    QByteArray charset;
    for (const QByteArray &param : type.split(';')) {
        const QByteArray p = param.trimmed();
        if (p.startsWith("charset="))
            charset = p.mid(8).replace('"', "").trimmed();
    }
    if (charset.isEmpty())
        return type.split(';').constFirst().trimmed() == kJson ? QString::fromUtf8(body) : QString::fromLatin1(body);
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(body);
    return decoder.decode(body);
}

// The failure for a caller whose client was destroyed while it waited. It is a free function
// because no member may be read at that point.
ApiException closedFailure(const QString &label)
{
    return ApiException(0, QStringLiteral("network"), label + QStringLiteral(": Network error: the client was closed"));
}
} // namespace

QString pathSegment(const QString &id)
{
    // "." and ".." cannot be encoded (a URL keeps unreserved characters
    // plain) and would climb the path: no such id is sent at all.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw StateError(QStringLiteral("not an id: \"%1\"").arg(id));
    // A slash is encoded as well, so an id always stays one segment: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString queryComponent(const QString &text)
{
    // A plus sign in the text has already become %2B here, so the plus signs put in for spaces are
    // unambiguous: "a b+c" gives "a+b%2Bc".
    return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
}

ApiClient::ApiClient(ApiEndpoint endpoint, std::shared_ptr<TokenStore> tokenStore, QObject *parent)
    : QObject(parent), m_endpoint(std::move(endpoint)), m_tokenStore(std::move(tokenStore)),
      m_nam(new QNetworkAccessManager(this))
{
    // Cookies are not part of the protocol; none is kept or sent anywhere.
    m_nam->setCookieJar(nullptr);
}

// The flag must fall before the aborts: abort() emits finished at once, and a request resumed by
// it has to find the client closed. The set is moved to a local first, so the loop does not run
// over the member.
ApiClient::~ApiClient()
{
    *m_alive = false;
    // Every waiting request resumes now (and touches nothing of the client).
    const QSet<QNetworkReply *> running = std::exchange(m_running, {});
    for (QNetworkReply *reply : running)
        reply->abort();
}

QNetworkRequest ApiClient::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    if (m_endpoint.ssl)
        request.setSslConfiguration(*m_endpoint.ssl);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

// Without a token the header is left out and the request is still sent; a 401 to it can then lead
// to a refresh like that of an outdated token.
void ApiClient::setBearer(QNetworkRequest &request) const
{
    const std::optional<QString> &token = m_tokenStore->accessToken();
    if (token && !token->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
}

// Carries out one request and returns whatever HTTP status came, 404 and 500 included; judging it
// is the caller's job. It throws TransportError when no complete answer came and ApiException when
// the deadline or the size limit was hit, so callers can wrap the first and let the second through
// unchanged.
QCoro::Task<ApiClient::HttpReply> ApiClient::transfer(QNetworkRequest request, QByteArray method,
                                                      std::optional<QByteArray> body, Limits limits, QString label)
{
    // This copy outlives the client. After the wait `this` may be gone, and the flag is the only
    // way to find out.
    auto alive = m_alive;
    QNetworkReply *raw = nullptr;
    // deleteResource() takes no body, so a DELETE with one goes through sendCustomRequest(), as
    // PATCH does.
    if (method == "GET")
        raw = m_nam->get(request);
    else if (method == "POST")
        raw = m_nam->post(request, body.value_or(QByteArray()));
    else if (method == "PUT")
        raw = m_nam->put(request, body.value_or(QByteArray()));
    else if (method == "DELETE" && !body)
        raw = m_nam->deleteResource(request);
    else
        raw = m_nam->sendCustomRequest(request, method, body.value_or(QByteArray()));
    // Registered before the wait so that the destructor can abort the request and wake this
    // coroutine.
    m_running.insert(raw);
    QPointer<QNetworkReply> reply(raw);
    const Wait outcome = co_await waitForReply(raw, m_stallLimit, limits.deadline, limits.maxBytes);
    // Must be the first thing after the wait. Until both checks pass, neither a member nor `raw`
    // may be touched, since either may already be destroyed.
    if (!*alive || !reply)
        throw TransportError(QStringLiteral("the client was closed"));
    m_running.remove(raw);
    // From here on the reply is released on each way out, including the throws below.
    std::unique_ptr<QNetworkReply, ReplyDeleter> owner(raw);
    const bool download = limits.kind != Limits::Json;
    switch (outcome) {
    case Wait::Finished:
        break;
    case Wait::Stalled:
        raw->abort();
        throw TransportError(QStringLiteral("no data received for %1 s").arg(m_stallLimit.count() / 1000.0));
    case Wait::PastDeadline:
        raw->abort();
        AppLog::breadcrumb(lcNetwork, QStringLiteral("timed out: %1 after %2 s")
                                                          .arg(label)
                                                          .arg(limits.deadline.count() / 1000.0));
        throw ApiException(0, QStringLiteral("timeout"),
                           download ? QStringLiteral("The download took too long and was stopped. Try again later.")
                                    : QStringLiteral("The server took too long to answer. Try again later."),
                           std::nullopt, true);
    case Wait::TooLarge:
        raw->abort();
        AppLog::breadcrumb(lcNetwork, QStringLiteral("too large: %1 (more than %2 bytes)").arg(label).arg(limits.maxBytes));
        if (!download)
            throw ApiException(502, QStringLiteral("reply_too_large"),
                               QStringLiteral("The server's answer was too large to read."), std::nullopt, true);
        throw ApiException(502, QStringLiteral("download_too_large"),
                           limits.kind == Limits::AnnouncedFile
                               ? QStringLiteral("The file is larger than the server said, so the download was stopped.")
                               : QStringLiteral("The file is larger than a chart may be, so the download was stopped."),
                           std::nullopt, true);
    }
    // Even without a network error the status can be missing, when nothing that counts as an HTTP
    // answer arrived.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(raw->error()) || !status.isValid())
        throw TransportError(withoutQueries(raw->errorString()));
    HttpReply out;
    out.status = status.toInt();
    out.body = raw->readAll();
    out.contentType = raw->rawHeader("Content-Type");
    out.location = raw->rawHeader("Location");
    // Method and path are those of the request, with the query left out; _parse needs them for its
    // callbacks and its log line.
    out.method = method;
    out.urlPath = request.url().path();
    co_return out;
}

QCoro::Task<ApiClient::HttpReply> ApiClient::_raw(QByteArray method, QString path, bool auth,
                                                  std::optional<QJsonObject> body, QString label)
{
    static const QList<QByteArray> methods{"GET", "POST", "PATCH", "PUT", "DELETE"};
    if (!methods.contains(method))
        throw TransportError(QStringLiteral("unsupported method ") + QString::fromLatin1(method));
    QNetworkRequest req = request(QUrl(m_endpoint.baseUrl + path));
    req.setHeader(QNetworkRequest::ContentTypeHeader, kJson);
    if (auth)
        setBearer(req);
    // The bearer token goes to no other origin: a redirect elsewhere ends the
    // request with the redirect's status.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A body given for a GET is dropped. For the other methods "no body" stays distinct from an
    // empty one, because transfer chooses the kind of DELETE by it.
    std::optional<QByteArray> bytes;
    if (body && method != "GET")
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    co_return co_await transfer(std::move(req), method, std::move(bytes),
                                Limits{m_jsonLimit, m_requestDeadline, Limits::Json}, std::move(label));
}

// Makes at most two attempts. The second runs with isRetry set, so its 401 causes no further
// refresh but reaches _parse and is thrown. Path and body are passed to _raw as copies because the
// second attempt needs them again.
QCoro::Task<QJsonObject> ApiClient::_send(QByteArray method, QString path, bool auth, std::optional<QJsonObject> body,
                                          bool isRetry)
{
    auto alive = m_alive;
    const QString label = QString::fromLatin1(method) + QLatin1Char(' ') + path;
    // Noted before sending, because another request may replace the stored token while this one
    // waits; _refreshAfter compares the two.
    const std::optional<QString> sentToken = m_tokenStore->accessToken();
    HttpReply reply;
    try {
        reply = co_await _raw(method, path, auth, body, label);
    } catch (const TransportError &e) {
        throw _networkFailure(label, e.text());
    }
    if (!*alive)
        throw closedFailure(label);
    if (co_await _refreshedAfter401(reply.status, auth && !isRetry, sentToken, alive, label))
        co_return co_await _send(method, path, auth, std::move(body), true);
    co_return _parse(reply);
}

// True means that the caller should send its request once more. For other statuses, for a second
// attempt and for requests without a session it returns false without asking for a refresh.
QCoro::Task<bool> ApiClient::_refreshedAfter401(int status, bool mayRetry, std::optional<QString> sentToken,
                                                std::shared_ptr<bool> alive, QString label)
{
    if (status != 401 || !mayRetry)
        co_return false;
    const bool refreshed = co_await _refreshAfter(sentToken);
    if (!*alive)
        throw closedFailure(label);
    co_return refreshed;
}

// The counterpart of _send for a body that is not JSON, with the same single retry. `bytes` goes
// to transfer as a copy so that the retry can send the same content; QByteArray shares its data,
// so this duplicates nothing.
QCoro::Task<QJsonObject> ApiClient::_sendBytes(QByteArray method, QString path, QByteArray bytes,
                                               QByteArray contentType, bool isRetry)
{
    auto alive = m_alive;
    const QString label = QString::fromLatin1(method) + QLatin1Char(' ') + path;
    const std::optional<QString> sentToken = m_tokenStore->accessToken();
    HttpReply reply;
    try {
        QNetworkRequest req = request(QUrl(m_endpoint.baseUrl + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        setBearer(req);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        // An upload's reply is JSON; only the sending may take long.
        reply = co_await transfer(std::move(req), method, bytes, Limits{m_jsonLimit, m_transferDeadline, Limits::Json},
                                  label);
    } catch (const TransportError &e) {
        throw _networkFailure(label, e.text());
    }
    if (!*alive)
        throw closedFailure(label);
    if (co_await _refreshedAfter401(reply.status, !isRetry, sentToken, alive, label))
        co_return co_await _sendBytes(method, path, std::move(bytes), std::move(contentType), true);
    co_return _parse(reply);
}

// Returns only for a 2xx status and throws for any other. A 204, an empty body or a JSON array
// gives an empty object, so callers cannot tell these from a reply of {}.
QJsonObject ApiClient::_parse(const HttpReply &reply)
{
    const int status = reply.status;
    if (status / 100 == 2) {
        if (status == 204 || reply.body.isEmpty())
            return {};
        const QByteArray text = decodeBody(reply.body, reply.contentType).toUtf8();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error == QJsonParseError::NoError)
            return doc.isObject() ? doc.object() : QJsonObject();
        // A bare number, text or null is JSON too (the document reader takes
        // only objects and arrays), and yields an empty object.
        QJsonParseError scalarError;
        // Wrapped in brackets, a scalar becomes an array the reader accepts: 42 turns into [42]
        // and passes. A body such as oops still fails as [oops], and the error of the first parse
        // is reported.
        QJsonDocument::fromJson("[" + text + "]", &scalarError);
        if (scalarError.error == QJsonParseError::NoError)
            return {};
        throw JsonTypeError(QStringLiteral("the reply is not JSON: ") + error.errorString());
    }
    const ApiException failure =
        ApiException::fromErrorReply(status, decodeBody(reply.body, reply.contentType).toUtf8());
    // The callback that takes the path has precedence, and the plain one runs only when that is
    // not set. Either runs before the exception is thrown, so the app has reacted by the time the
    // caller sees the failure.
    if (failure.code() == QLatin1String("context_evicted")) {
        if (onContextEvictedAt)
            onContextEvictedAt(reply.urlPath);
        else if (onContextEvicted)
            onContextEvicted();
    } else if (failure.code() == QLatin1String("ensemble_disabled")) {
        if (onEnsembleDisabledAt)
            onEnsembleDisabledAt(reply.urlPath);
        else if (onEnsembleDisabled)
            onEnsembleDisabled();
    }
    // A 4xx answer is left to the caller and not logged here: a 404 is only thrown, while a 302 or
    // a 500 is logged and thrown.
    if (status / 100 != 4) {
        const QString method = reply.method.isEmpty() ? QStringLiteral("HTTP") : QString::fromLatin1(reply.method);
        AppLog::error(QStringLiteral("%1 %2 → %3 %4").arg(method, reply.urlPath).arg(status).arg(failure.code()),
                      std::make_exception_ptr(failure));
    }
    throw failure;
}

ApiException ApiClient::_networkFailure(const QString &label, const QString &error)
{
    return ApiException::networkFailure(label, error);
}

QCoro::Task<bool> ApiClient::_refresh()
{
    // Everyone who meets a 401 while a refresh runs waits for that one.
    if (!m_refreshInFlight.isValid() || m_refreshInFlight.isDone())
        m_refreshInFlight = SharedTask<bool>::start(_doRefresh());
    // A local copy keeps this waiter on its own refresh even if the member is replaced or
    // destroyed meanwhile.
    const SharedTask<bool> flight = m_refreshInFlight;
    auto alive = m_alive;
    const bool refreshed = co_await flight.wait();
    // Several waiters resume from one refresh, and a new one may have started before the last of
    // them gets here. Comparing the completions keeps a late waiter from clearing that newer
    // refresh.
    if (*alive && m_refreshInFlight.completion() == flight.completion())
        m_refreshInFlight = {};
    co_return refreshed;
}

// Example: two requests go out with token A. The 401 to the first brings token B; when the 401 to
// the second arrives, A differs from the current B, and the request is repeated with B at once.
QCoro::Task<bool> ApiClient::_refreshAfter(std::optional<QString> sentToken)
{
    // A 401 to a token that a finished refresh has replaced meanwhile: the
    // new token is tried without refreshing again.
    const std::optional<QString> &current = m_tokenStore->accessToken();
    if (current && !current->isEmpty() && current != sentToken)
        co_return true;
    co_return co_await _refresh();
}

// Gives true only when a new pair of tokens arrived and was saved. Otherwise the caller keeps its
// 401 and reports that.
QCoro::Task<bool> ApiClient::_doRefresh()
{
    auto alive = m_alive;
    const std::optional<QString> refreshToken = co_await m_tokenStore->readRefresh();
    if (!*alive || !refreshToken || refreshToken->isEmpty())
        co_return false;
    // The server refused this refresh token already; its answer would not change.
    if (refreshToken == m_refusedRefreshToken)
        co_return false;
    HttpReply reply;
    try {
        // Uses _raw and not _send: a 401 here would make _send ask for a refresh, which would wait
        // for this very one and never end.
        reply = co_await _raw("POST", QStringLiteral("/auth/refresh"), false,
                              QJsonObject{{QStringLiteral("refresh_token"), *refreshToken}},
                              QStringLiteral("POST /auth/refresh"));
    } catch (...) {
        // No answer: the caller goes on with the session it has, and an offline
        // refresh is routine enough to leave out of the log.
        co_return false;
    }
    if (!*alive)
        co_return false;
    if (reply.status / 100 == 2) {
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        const QJsonValue access = doc.object().value(QStringLiteral("access_token"));
        const QJsonValue refresh = doc.object().value(QStringLiteral("refresh_token"));
        // A body that is not JSON gives a null document and ends here too, so half a pair of
        // tokens is never saved.
        if (!doc.isObject() || !access.isString() || !refresh.isString())
            co_return false;
        std::exception_ptr storeFailure;
        try {
            // Nothing after this wait reads a member, so no check of the flag has to follow.
            co_await m_tokenStore->save(access.toString(), refresh.toString());
        } catch (...) {
            storeFailure = std::current_exception();
        }
        if (storeFailure) {
            // The new tokens hold in memory for this run only.
            AppLog::warn(lcTokenRefresh, QStringLiteral("the new tokens could not be stored"), storeFailure);
            co_return false;
        }
        co_return true;
    }
    if (reply.status / 100 == 4) {
        // Remembered before the callback runs. Later calls with this token then end above, without
        // a request and without reporting the expired session again.
        m_refusedRefreshToken = refreshToken;
        if (onSessionExpired)
            onSessionExpired();
        co_return false;
    }
    // At most 200 characters of the body, and never the token we sent.
    QString body = decodeBody(reply.body, reply.contentType);
    // The replacements must come before the cut to 200 characters: a token cut in half would no
    // longer match and part of it would reach the log.
    body.replace(*refreshToken, QStringLiteral("[redacted]"));
    // The test for an empty token matters, since replacing an empty string would insert the marker
    // between all characters.
    if (const std::optional<QString> &access = m_tokenStore->accessToken(); access && !access->isEmpty())
        body.replace(*access, QStringLiteral("[redacted]"));
    // Reached by statuses such as 500. The refresh token is not marked as refused, so the next 401
    // tries it again.
    AppLog::warn(QStringLiteral("token refresh rejected (%1)").arg(reply.status),
                 std::make_exception_ptr(std::runtime_error(body.left(200).toStdString())));
    co_return false;
}

QCoro::Task<QJsonObject> ApiClient::get(QString path)
{
    // This and the calls below are no coroutines; they hand on the task of _send or _sendBytes,
    // whose parameters are held by value and need nothing from the caller's scope.
    return _send("GET", std::move(path), true, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::post(QString path, std::optional<QJsonObject> body, bool auth)
{
    // With `auth` false the request carries no bearer token, and its 401 is thrown without a
    // refresh.
    return _send("POST", std::move(path), auth, std::move(body));
}

QCoro::Task<QJsonObject> ApiClient::patch(QString path, QJsonObject body)
{
    return _send("PATCH", std::move(path), true, std::move(body));
}

QCoro::Task<QJsonObject> ApiClient::put(QString path, QJsonObject body)
{
    return _send("PUT", std::move(path), true, std::move(body));
}

QCoro::Task<QJsonObject> ApiClient::del(QString path, std::optional<QJsonObject> body)
{
    return _send("DELETE", std::move(path), true, std::move(body));
}

QCoro::Task<QJsonObject> ApiClient::putBytes(QString path, QByteArray bytes)
{
    return _sendBytes("PUT", std::move(path), std::move(bytes), QByteArrayLiteral("application/octet-stream"));
}

QCoro::Task<QJsonObject> ApiClient::postBytes(QString path, QByteArray bytes)
{
    return _sendBytes("POST", std::move(path), std::move(bytes), QByteArrayLiteral("application/pdf"));
}

// Fetches from the server itself or from the storage address it redirects to. A usable
// expectedSize replaces the general limit: with a limit of 10000 and an expected 5000, byte 5001
// stops the download. Zero, a negative size or one of at least the limit leaves the general limit
// in force. Too few bytes are not noticed here; comparing the content is up to the caller.
QCoro::Task<QByteArray> ApiClient::downloadBytes(QString path, bool isRetry, qint64 expectedSize)
{
    auto alive = m_alive;
    const QString label = QStringLiteral("download ") + path;
    // The server's own size of the file, when it gave one below the limit.
    const Limits limits = expectedSize > 0 && expectedSize < m_downloadLimit
                              ? Limits{expectedSize, m_transferDeadline, Limits::AnnouncedFile}
                              : Limits{m_downloadLimit, m_transferDeadline, Limits::File};
    try {
        QNetworkRequest req = request(QUrl(m_endpoint.baseUrl + path));
        // Redirects are handled by hand because Qt would send the Authorization header on to the
        // target.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        setBearer(req);
        const std::optional<QString> sentToken = m_tokenStore->accessToken();
        const HttpReply reply = co_await transfer(std::move(req), "GET", std::nullopt, limits, label);
        if (!*alive)
            throw closedFailure(label);
        if (co_await _refreshedAfter401(reply.status, !isRetry, sentToken, alive, label))
            co_return co_await downloadBytes(path, true, expectedSize);
        if (reply.status / 100 == 3) {
            if (reply.location.isEmpty())
                throw ApiException(502, QStringLiteral("download_failed"), QStringLiteral("missing redirect"));
            // A relative Location has no scheme and is therefore refused below like one without
            // TLS.
            const QUrl target = QUrl::fromEncoded(reply.location, QUrl::StrictMode);
            // The target gets none of our headers, and only over TLS.
            if (!target.isValid() || target.scheme() != QLatin1String("https") || target.host().isEmpty())
                throw ApiException(502, QStringLiteral("download_failed"), QStringLiteral("insecure redirect"));
            QNetworkRequest plain = request(target);
            // Qt follows further redirects of the storage server by itself, but not from https
            // down to http.
            plain.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            // The limits begin anew for this second transfer, so a redirected download may take up
            // to two deadlines. A 401 from the target causes no refresh, since our token was not
            // part of the request.
            const HttpReply fetched = co_await transfer(std::move(plain), "GET", std::nullopt, limits, label);
            if (fetched.status / 100 == 2)
                co_return fetched.body;
            throw ApiException(fetched.status, QStringLiteral("download_failed"), QStringLiteral("could not fetch file"));
        }
        if (reply.status / 100 == 2)
            co_return reply.body;
        const QString text = decodeBody(reply.body, reply.contentType);
        throw ApiException(reply.status, QStringLiteral("download_failed"),
                           text.isEmpty() ? QStringLiteral("download failed") : text);
    } catch (const ApiException &) {
        // Stands before the handler for std::exception so that status and code reach the caller
        // and are not turned into a network failure.
        throw;
    } catch (const TransportError &e) {
        throw _networkFailure(label, e.text());
    } catch (const std::exception &e) {
        throw _networkFailure(label, errorText(e));
    }
}

QCoro::Task<QByteArray> ApiClient::downloadFileBytes(QString fileId, qint64 expectedSize)
{
    // An id that pathSegment refuses throws here, before anything is sent.
    co_return co_await downloadBytes(QStringLiteral("/files/") + pathSegment(fileId) + QStringLiteral("/download"),
                                     false, expectedSize);
}

QCoro::Task<bool> ApiClient::healthCheck()
{
    // Gets only the address, its own time limit and the TLS settings, so the check involves
    // neither the stored tokens nor the refresh.
    return serverHealthCheck(m_endpoint.baseUrl, m_healthLimit, m_endpoint.ssl);
}
