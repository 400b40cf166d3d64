// The server client against the fake ensemble server over real HTTPS: reply
// reading and error mapping, the shared token refresh, transport faults,
// redirects and downloads, path encoding, and the tokens and device id in
// the protected store.
#include "data/api/api_client.h"
#include "data/api/auth_api.h"
#include "data/api/blobs_api.h"
#include "data/api/device_id.h"
#include "data/api/ensemble_api.h"
#include "data/api/sync_api.h"
#include "data/api/titles_api.h"
#include "support/api_test_env.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace testsupport;

namespace {
// Builds the canned answer that inject() puts in place of the server's own handling of a route.
// Tests that need a dropped, hanging or slow connection fill in a fake::Fault themselves.
fake::Fault reply(int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    fake::Fault f;
    f.status = status;
    f.body = body;
    f.headers = std::move(headers);
    return f;
}

// Anything that is not a JSON object, broken JSON included, comes back as an empty object, so use
// it for expected values known to be objects.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A new ensemble whose admin is signed in; its id.
QString signedInEnsemble(ApiTestEnv &env)
{
    const QString admin = env.server.addUser(u"a@example.test"_s, u"secret-pass"_s);
    const QString ensemble = env.server.addEnsemble(u"Band"_s, admin);
    env.signIn(admin);
    return ensemble;
}

// A chart stored in a new ensemble whose admin is signed in.
struct StoredChart {
    // The server's id for the file, which goes into /files/{id}/download; it is not the file name.
    QString file;
    // The stored bytes. Their SHA-256 names the blob in the storage path, so tests use them both
    // to check a download and to find the route to disturb.
    QByteArray pdf;
};

// The PDF is generated from the title. The ensemble id is not returned; tests that need it take
// the first ensemble from the server's state, which works because this helper adds just one.
StoredChart storedChart(ApiTestEnv &env, const QString &title, const QString &fileName)
{
    const QString admin = env.server.addUser(u"a@example.test"_s, u"secret-pass"_s);
    const QString ensemble = env.server.addEnsemble(u"Band"_s, admin);
    const QByteArray pdf = FakeEnsembleServer::pdf(title);
    const QString file = env.server.addFile(ensemble, env.server.addTitle(ensemble, title), {}, pdf, fileName);
    env.signIn(admin);
    return {file, pdf};
}
} // namespace

class TestApiClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void repliesAreRead_data();
    void repliesAreRead();
    void failuresCarryTheServersError_data();
    void failuresCarryTheServersError();
    void contextCodesCallBackBeforeTheFailure_data();
    void contextCodesCallBackBeforeTheFailure();
    void requestsCarryTheirHeaders();
    void signInRefusalIsNeitherRefreshedNorRetried();
    void concurrentExpiredCallsShareOneRefresh();
    void refusedRefreshExpiresTheSessionOnce();
    void failedRefreshKeepsTheSession_data();
    void failedRefreshKeepsTheSession();
    void retryMeeting401AgainFailsWithoutSecondRefresh();
    void refreshedTokensThatCannotBeStoredAreReported();
    void transportFaultsAreNetworkFailures_data();
    void transportFaultsAreNetworkFailures();
    void aSlowReplyIsWaitedFor();
    void crossOriginRedirectKeepsTheToken();
    void downloadsFollowTheRedirectWithoutCredentials();
    void aSteadyDownloadOutlastsTheStallLimit();
    void aDripEndsAtTheDeadline_data();
    void aDripEndsAtTheDeadline();
    void oversizedRepliesAreStopped_data();
    void oversizedRepliesAreStopped();
    void eachReplyMeetsItsOwnCap_data();
    void eachReplyMeetsItsOwnCap();
    void closingTheClientEndsItsRequests();
    void downloadFailures_data();
    void downloadFailures();
    void uploadsAreRefreshedAndRetried();
    void idsCannotChangeThePath_data();
    void idsCannotChangeThePath();
    void previewCursorIsFormEncoded_data();
    void previewCursorIsFormEncoded();
    void healthCheck_data();
    void healthCheck();
    void tokenStoreAndDeviceId();
};

void TestApiClient::repliesAreRead_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonObject>("expected");
    // A 204 means no content, so the body sent with it is ignored, even though it is a valid
    // object.
    QTest::newRow("204 with a body") << 204 << QByteArray(R"({"a":1})") << QJsonObject();
    QTest::newRow("200 empty") << 200 << QByteArray() << QJsonObject();
    // Valid JSON that is not an object reads as an empty object and is not reported as a failure.
    // The number row below behaves the same.
    QTest::newRow("200 array") << 200 << QByteArray("[]") << QJsonObject();
    QTest::newRow("200 number") << 200 << QByteArray("42") << QJsonObject();
    QTest::newRow("201 object") << 201 << QByteArray(R"({"id":"x","n":[1,2]})") << parse(R"({"id":"x","n":[1,2]})");
}

void TestApiClient::repliesAreRead()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QJsonObject, expected);
    ApiTestEnv env;
    env.server.inject("GET", u"/me"_s, reply(status, body));
    QCOMPARE(await(env.client->get(u"/me"_s)), expected);
}

void TestApiClient::failuresCarryTheServersError_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("logged");

    // The logged column holds complete lines: method, path with /v1, status, code, then the
    // message after a bar. The 5xx rows expect one such line; the 404 and 409 rows expect none.
    QTest::newRow("500 empty") << 500 << QByteArray() << u"error"_s << u"Request failed (500)"_s
                               << QStringList{u"error GET /v1/me → 500 error | Request failed (500)"_s};
    QTest::newRow("503 with error object")
        << 503 << QByteArray(R"({"error":{"code":"maintenance","message":"Back soon"}})") << u"maintenance"_s
        << u"Back soon"_s << QStringList{u"error GET /v1/me → 503 maintenance | Back soon"_s};
    QTest::newRow("404 with error object is not logged")
        << 404 << QByteArray(R"({"error":{"code":"not_found","message":"Gone"}})") << u"not_found"_s << u"Gone"_s
        << QStringList();
    QTest::newRow("409 html") << 409 << QByteArray("<html>") << u"error"_s << u"Request failed (409)"_s
                              << QStringList();
}

void TestApiClient::failuresCarryTheServersError()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QStringList, logged);
    ApiTestEnv env;
    // The recorder stands before the request so that it catches the lines written while the
    // failure is being built.
    LogRecorder log;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    env.server.inject("GET", u"/me"_s, reply(status, body));

    const std::optional<ApiException> e = apiFailure(env.client->get(u"/me"_s));

    QVERIFY(e);
    QCOMPARE(e->statusCode(), status);
    QCOMPARE(e->code(), code);
    QCOMPARE(e->message(), message);
    QCOMPARE(log.starting(u"error"_s), logged);
}

void TestApiClient::contextCodesCallBackBeforeTheFailure_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("evicted device") << u"context_evicted"_s;
    QTest::newRow("disabled ensemble") << u"ensemble_disabled"_s;
}

void TestApiClient::contextCodesCallBackBeforeTheFailure()
{
    QFETCH(QString, code);
    ApiTestEnv env;
    const QString admin = env.server.addUser(u"a@example.test"_s, u"secret-pass"_s);
    const QString ensemble = env.server.addEnsemble(u"Band"_s, admin);
    // The session is kept because an eviction is recorded for a pair of device and ensemble, and
    // the device id comes from signing in.
    const fake::Session session = env.signIn(admin);
    // The server's own reasons: this device evicted, or the ensemble disabled.
    if (code == u"context_evicted"_s)
        env.server.evictDevice(session.deviceId, ensemble);
    else
        env.server.disableEnsemble(ensemble);
    // The three callbacks write to one list, so the single comparison at the end also shows that
    // the other two stayed silent and that the right one ran exactly once. A 403 with one of these
    // codes must not count as an expired session.
    QStringList calls;
    env.client->onContextEvicted = [&] { calls << u"evicted"_s; };
    env.client->onEnsembleDisabled = [&] { calls << u"disabled"_s; };
    env.client->onSessionExpired = [&] { calls << u"expired"_s; };

    const std::optional<ApiException> e = apiFailure(SyncApi(env.client.get()).snapshot(ensemble));

    QVERIFY(e);
    QCOMPARE(e->statusCode(), 403);
    QCOMPARE(e->code(), code);
    // Nothing runs the event loop between the awaited failure and this check, so the callback must
    // have happened by the time the caller gets the exception.
    QCOMPARE(calls, QStringList{code == u"context_evicted"_s ? u"evicted"_s : u"disabled"_s});
}

void TestApiClient::requestsCarryTheirHeaders()
{
    ApiTestEnv env;
    const QString user = env.server.addUser(u"a@example.test"_s, u"secret-pass"_s);
    const fake::Session session = env.signIn(user);

    await(env.client->get(u"/me"_s));
    (void)apiFailure(env.client->post(u"/auth/logout"_s, QJsonObject{{u"refresh_token"_s, u"x"_s}}, false));
    // Four bytes are too few for the eight-byte PNG signature, so this body is expected as
    // application/octet-stream, whereas the PDF in uploadsAreRefreshedAndRetried goes out as
    // application/pdf.
    await(env.client->putBytes(u"/me/avatar"_s, QByteArray("\x89PNG")));

    const auto &r = env.server.requests();
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[0].header("authorization"), "Bearer " + session.accessToken.toUtf8());
    QCOMPARE(r[0].header("content-type"), QByteArray("application/json"));
    QVERIFY(r[0].body.isEmpty());
    // The false passed to post() leaves the token out although a session exists. The failure of
    // that call is discarded, since the recorded request is what matters.
    QCOMPARE(r[1].header("authorization"), QByteArray());
    QCOMPARE(r[1].json(), QJsonObject({{u"refresh_token"_s, u"x"_s}}));
    QCOMPARE(r[2].header("content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(r[2].body, QByteArray("\x89PNG"));
    QCOMPARE(r[2].header("authorization"), "Bearer " + session.accessToken.toUtf8());
}

// A session with a working refresh token is present on purpose: without it, the missing refresh
// would prove nothing. On a call made without the token, a 401 speaks about the credentials, so a
// refresh could not help.
void TestApiClient::signInRefusalIsNeitherRefreshedNorRetried()
{
    ApiTestEnv env;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    const std::optional<ApiException> e = apiFailure(env.client->post(
        u"/auth/login"_s, QJsonObject{{u"email"_s, u"a@example.test"_s}, {u"password"_s, u"wrong"_s}}, false));
    QVERIFY(e);
    QCOMPARE(e->statusCode(), 401);
    QCOMPARE(e->code(), u"invalid_credentials"_s);
    QCOMPARE(env.server.count("POST", u"/auth/login"_s), 1);
    QCOMPARE(env.server.count("POST", u"/auth/refresh"_s), 0);
}

void TestApiClient::concurrentExpiredCallsShareOneRefresh()
{
    ApiTestEnv env;
    const fake::Session old = env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    env.server.expireAccessTokens();
    // The refresh waits until every call has met its 401.
    env.server.hold("POST", u"/auth/refresh"_s);

    constexpr int calls = 20;
    // Each call is started at once and kept as a shared task. Awaiting the calls one by one would
    // let the first refresh finish before the second call began, and nothing would be shared.
    QList<SharedTask<QJsonObject>> running;
    for (int i = 0; i < calls; ++i)
        running.append(SharedTask<QJsonObject>::start(env.client->get(u"/me"_s)));
    QTRY_COMPARE(env.server.count("GET", u"/me"_s), calls);
    // One held request shows that the other 19 calls are waiting for the same refresh. Only now is
    // it released; an earlier release could let late calls go out with the new token and miss
    // their 401.
    QTRY_COMPARE(env.server.heldCount(), 1);
    env.server.release();
    for (const auto &task : running)
        QCOMPARE(await(task.wait()).value(u"email"_s).toString(), u"a@example.test"_s);

    QCOMPARE(env.server.count("POST", u"/auth/refresh"_s), 1);
    // Every call is sent twice, first with the expired token and then with the fresh one: 20 + 20
    // = 40.
    QCOMPARE(env.server.count("GET", u"/me"_s), 2 * calls);
    // The new access token must be in memory and in the store, and the refresh token is replaced
    // too. Keeping the old refresh token would leave the client with one that the server has
    // exchanged.
    const QString fresh = env.tokens->accessToken().value();
    QVERIFY(fresh != old.accessToken);
    QCOMPARE(env.store->values.value(SecureKeys::authAccessToken), fresh);
    QVERIFY(env.store->values.value(SecureKeys::authRefreshToken) != old.refreshToken);
    // The held refresh fixes the order: entries 0 to 19 are the first attempts, entry 20 is the
    // refresh, and mid(21) leaves the 20 retries, which must carry the new token.
    for (const fake::RecordedRequest &r : env.server.requests().mid(calls + 1))
        QCOMPARE(r.header("authorization"), "Bearer " + fresh.toUtf8());
}

void TestApiClient::refusedRefreshExpiresTheSessionOnce()
{
    ApiTestEnv env;
    const fake::Session session = env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    env.server.expireAccessTokens();
    // The server no longer knows the refresh token (signed out elsewhere).
    env.server.state().sessions.first().refreshToken = u"revoked"_s;
    // Holding the refresh gathers the five calls behind one refusal. Otherwise a later call could
    // start a refresh of its own and report the expiry again.
    env.server.hold("POST", u"/auth/refresh"_s);
    int expired = 0;
    env.client->onSessionExpired = [&] { ++expired; };

    QList<SharedTask<QJsonObject>> running;
    for (int i = 0; i < 5; ++i)
        running.append(SharedTask<QJsonObject>::start(env.client->get(u"/me"_s)));
    QTRY_COMPARE(env.server.count("GET", u"/me"_s), 5);
    QTRY_COMPARE(env.server.heldCount(), 1);
    env.server.release();
    for (const auto &task : running) {
        const std::optional<ApiException> e = apiFailure(task.wait());
        QVERIFY(e);
        QCOMPARE(e->statusCode(), 401);
        // The callers get the error of their own request, not the one from the refresh route.
        QCOMPARE(e->code(), u"token_expired"_s);
    }
    QCOMPARE(expired, 1);
    // Still five: after a refused refresh there is no new token, so nothing is sent again.
    QCOMPARE(env.server.count("GET", u"/me"_s), 5);
    // The client reports the expiry but leaves the tokens in memory and in the store; removing
    // them is not part of this path.
    QCOMPARE(env.store->values.value(SecureKeys::authRefreshToken), session.refreshToken);
    QCOMPARE(env.tokens->accessToken(), session.accessToken);
}

void TestApiClient::failedRefreshKeepsTheSession_data()
{
    QTest::addColumn<QString>("refreshFault");
    // The number of refresh requests expected, where -1 means "at least one" because a dropped
    // connection may be tried again below the client.
    QTest::addColumn<int>("refreshRequests");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("no refresh token") << u"none"_s << 0 << QStringList();
    // The column holds the part of the warning before the bar; the quoted body after it is checked
    // separately by length and for the token.
    QTest::newRow("503") << u"503"_s << 1 << QStringList{u"warn token refresh rejected (503)"_s};
    // (The network stack sends a request again when its connection drops.)
    QTest::newRow("dropped") << u"drop"_s << -1 << QStringList();
    // A 200 whose body is an array brings no tokens. It counts as a failed refresh, without a
    // warning and without ending the session.
    QTest::newRow("not an object") << u"array"_s << 1 << QStringList();
}

void TestApiClient::failedRefreshKeepsTheSession()
{
    QFETCH(QString, refreshFault);
    QFETCH(int, refreshRequests);
    QFETCH(QStringList, warnings);
    ApiTestEnv env;
    LogRecorder log;
    const fake::Session session = env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    env.server.expireAccessTokens();
    if (refreshFault == u"none"_s) {
        // An empty stored value counts as no refresh token, so the row expects no refresh request.
        // The access token was already loaded at sign-in, so the first request still goes out and
        // meets its 401.
        env.store->values.insert(SecureKeys::authRefreshToken, QString());
    } else if (refreshFault == u"503"_s) {
        // A long body that quotes the token it was sent.
        env.server.inject("POST", u"/auth/refresh"_s,
                          reply(503, "upstream said: " + session.refreshToken.toUtf8() + QByteArray(400, 'x')));
    } else if (refreshFault == u"drop"_s) {
        fake::Fault drop;
        drop.drop = true;
        env.server.inject("POST", u"/auth/refresh"_s, drop);
    } else {
        env.server.inject("POST", u"/auth/refresh"_s, reply(200, "[1]"));
    }
    int expired = 0;
    env.client->onSessionExpired = [&] { ++expired; };

    const std::optional<ApiException> e = apiFailure(env.client->get(u"/me"_s));

    QVERIFY(e);
    QCOMPARE(e->statusCode(), 401);
    // Only a refusal by the server ends the session. A missing token, a server error, a lost
    // connection or an unreadable answer gives the caller a 401 but leaves the user signed in.
    QCOMPARE(expired, 0);
    if (refreshRequests >= 0)
        QCOMPARE(env.server.count("POST", u"/auth/refresh"_s), refreshRequests);
    else
        QVERIFY(env.server.count("POST", u"/auth/refresh"_s) >= 1);
    QStringList warned;
    for (const QString &line : log.starting(u"warn"_s)) {
        // At most 200 characters of the body, and never the token.
        QVERIFY2(!line.contains(session.refreshToken), qPrintable(line));
        // In the 503 row the token starts at character 15 of the body, right after "upstream said:
        // ". Cutting at 200 characters would therefore not hide it; it has to be taken out as
        // well.
        QVERIFY(line.section(u" | "_s, 1).size() <= 200);
        warned << line.section(u" | "_s, 0, 0);
    }
    QCOMPARE(warned, warnings);
}

void TestApiClient::retryMeeting401AgainFailsWithoutSecondRefresh()
{
    ApiTestEnv env;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    fake::Fault unauthorized = fake::Fault::error(401, u"unauthorized"_s);
    // Two uses cover the first attempt and the retry. With one, the retry would reach the normal
    // route and succeed, and the test would not see the second 401.
    unauthorized.times = 2;
    env.server.inject("GET", u"/me"_s, unauthorized);

    const std::optional<ApiException> e = apiFailure(env.client->get(u"/me"_s));

    QVERIFY(e);
    QCOMPARE(e->statusCode(), 401);
    QCOMPARE(env.server.count("GET", u"/me"_s), 2);
    // The refresh itself succeeds here, so the count of one shows that the retry's 401 is passed
    // to the caller and does not start another round.
    QCOMPARE(env.server.count("POST", u"/auth/refresh"_s), 1);
}

void TestApiClient::refreshedTokensThatCannotBeStoredAreReported()
{
    ApiTestEnv env;
    LogRecorder log;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    env.server.expireAccessTokens();
    // Set after signing in, because that already puts tokens into the store. From here the server
    // hands out new tokens that cannot be saved.
    env.store->failWrites = true;

    const std::optional<ApiException> e = apiFailure(env.client->get(u"/me"_s));

    QVERIFY(e);
    // The call fails with its 401 even though the refresh was answered: tokens that could not be
    // stored are not used for a retry.
    QCOMPARE(e->statusCode(), 401);
    const QStringList warnings = log.starting(u"warn token refresh"_s);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(u"auth_access_token_v1"_s), qPrintable(warnings[0]));
    // By now the server's session holds the refresh token it has just issued. The warning may name
    // the storage key but must not contain this value.
    const QString issued = env.server.state().sessions.first().refreshToken;
    QVERIFY(!warnings[0].contains(issued));
}

void TestApiClient::transportFaultsAreNetworkFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("dropped connection") << u"drop"_s;
    QTest::newRow("truncated body") << u"truncate"_s;
    QTest::newRow("no byte for the stall limit") << u"hang"_s;
    QTest::newRow("server gone") << u"gone"_s;
}

void TestApiClient::transportFaultsAreNetworkFailures()
{
    QFETCH(QString, fault);
    ApiTestEnv env;
    LogRecorder log;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    // This matters for the hang row, which would otherwise wait for the default limit. The other
    // rows fail by themselves.
    env.client->setStallLimit(300ms);
    fake::Fault f;
    // At most one flag is set. In the "gone" row none is, and the injected fault goes unused
    // because that row's client talks to another address.
    f.drop = fault == u"drop"_s;
    f.truncate = fault == u"truncate"_s;
    f.hang = fault == u"hang"_s;
    env.server.inject("GET", u"/me"_s, f);
    // Declared outside the branch so that the second client lives until its request has ended. It
    // shares the token store, so the request is made with the same session.
    std::unique_ptr<ApiClient> elsewhere;
    ApiClient *client = env.client.get();
    if (fault == u"gone"_s) {
        elsewhere = std::make_unique<ApiClient>(ApiEndpoint{u"https://127.0.0.1:1/v1"_s, std::nullopt}, env.tokens);
        client = elsewhere.get();
    }

    const std::optional<ApiException> e = apiFailure(client->get(u"/me"_s));

    QVERIFY(e);
    // Status 0 also holds for the truncated body, where a reply had begun: an incomplete answer
    // counts as no answer, not as a status the caller could act on.
    QCOMPARE(e->statusCode(), 0);
    QCOMPARE(e->code(), u"network"_s);
    QVERIFY2(e->message().startsWith(u"GET /me: Network error: "_s), qPrintable(e->message()));
    QVERIFY(!e->details());
    QVERIFY(log.lines.contains(u"crumb network: offline: GET /me"_s));
    // Being offline leaves a breadcrumb but no error line, unlike the 5xx replies in
    // failuresCarryTheServersError.
    QVERIFY(log.starting(u"error"_s).isEmpty());
}

void TestApiClient::aSlowReplyIsWaitedFor()
{
    ApiTestEnv env;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    fake::Fault slow;
    // The delay is shorter than every stall limit this test program sets, and the limit is left at
    // its default here, so the call has to succeed with the normal answer.
    slow.delay = 150ms;
    env.server.inject("GET", u"/me"_s, slow);
    QCOMPARE(await(env.client->get(u"/me"_s)).value(u"email"_s).toString(), u"a@example.test"_s);
}

void TestApiClient::crossOriginRedirectKeepsTheToken()
{
    ApiTestEnv env;
    LogRecorder log;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    // The target is the storage server, a different origin. A client that followed the redirect
    // with its headers would hand the access token to it.
    env.server.inject("GET", u"/me"_s,
                      reply(302, {}, {{"Location", (env.server.storageUrl() + u"/steal"_s).toUtf8()}}));

    const std::optional<ApiException> e = apiFailure(env.client->get(u"/me"_s));

    QVERIFY(e);
    // A JSON request treats a redirect as a failure with its own status. The empty storage log
    // shows that the second request was not even tried.
    QCOMPARE(e->statusCode(), 302);
    QVERIFY(env.server.storageRequests().isEmpty());
    QCOMPARE(log.starting(u"error"_s).size(), 1);
}

void TestApiClient::downloadsFollowTheRedirectWithoutCredentials()
{
    ApiTestEnv env;
    const auto [file, pdf] = storedChart(env, u"Blue Bossa"_s, u"blue.pdf"_s);

    QCOMPARE(await(env.client->downloadFileBytes(file)), pdf);

    QCOMPARE(env.server.count("GET", u"/files/"_s + file + u"/download"_s), 1);
    QCOMPARE(env.server.storageRequests().size(), 1);
    const fake::RecordedRequest &fetch = env.server.storageRequests().constFirst();
    // The download takes two steps: the API answers with a redirect, then the client fetches the
    // blob from storage under its hash. The second request must leave out the token, the content
    // type and cookies, since the redirect already grants access.
    QCOMPARE(fetch.path, u"/blobs/"_s + FakeEnsembleServer::sha256Hex(pdf));
    QCOMPARE(fetch.header("authorization"), QByteArray());
    QCOMPARE(fetch.header("content-type"), QByteArray());
    QCOMPARE(fetch.header("cookie"), QByteArray());
}

void TestApiClient::aSteadyDownloadOutlastsTheStallLimit()
{
    ApiTestEnv env;
    const auto [file, pdf] = storedChart(env, u"Song"_s, u"song.pdf"_s);
    // The limit is five times the 300 ms gap between chunks, so a slow machine can delay one chunk
    // a good deal without tripping it.
    env.client->setStallLimit(1500ms);
    // Six chunks 300 ms apart: longer than the limit in all, never idle for it
    // (with room for a loaded machine).
    fake::Fault trickle;
    trickle.trickle = 6;
    trickle.delay = 300ms;
    env.server.inject("GET", u"/blobs/"_s + FakeEnsembleServer::sha256Hex(pdf), trickle);
    QElapsedTimer timer;
    timer.start();

    QCOMPARE(await(env.client->downloadFileBytes(file)), pdf);
    // 1600 ms is past the 1500 ms stall limit, so success shows that the limit measures silence
    // and starts again with each chunk. The figure stays below the nominal 6 × 300 = 1800 ms to
    // allow for timer slack.
    QVERIFY(timer.elapsed() >= 1600);
}

void TestApiClient::aDripEndsAtTheDeadline_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("JSON request") << false;
    QTest::newRow("download") << true;
}

// Measures a deadline, so it waits on the clock: one byte every 40 ms keeps
// the stall timer going for good, and only the overall deadline ends it.
void TestApiClient::aDripEndsAtTheDeadline()
{
    QFETCH(bool, download);
    ApiTestEnv env;
    LogRecorder log;
    const auto [file, pdf] = storedChart(env, u"Song"_s, u"song.pdf"_s);
    env.client->setStallLimit(1s);
    // Requests and transfers have separate deadlines. Both are set to the same short value so that
    // one setup serves the two rows.
    env.client->setRequestDeadline(500ms);
    env.client->setTransferDeadline(500ms);
    fake::Fault drip;
    // Up to 2000 steps of 40 ms would last 80 seconds. The bound of 5 seconds below tells a
    // stopped read from a finished one and still leaves ample room above the 500 ms deadline.
    drip.trickle = 2000;
    drip.delay = 40ms;
    env.server.inject("GET", download ? u"/blobs/"_s + FakeEnsembleServer::sha256Hex(pdf) : u"/me"_s, drip);
    QElapsedTimer timer;
    timer.start();

    const std::optional<ApiException> e =
        download ? apiFailure(env.client->downloadFileBytes(file)) : apiFailure(env.client->get(u"/me"_s));

    QVERIFY(e);
    QVERIFY2(timer.elapsed() < 5000, "the drip was read to its end");
    QCOMPARE(e->statusCode(), 0);
    // A passed deadline has its own code and wording, while the status stays 0 as for other
    // transport failures. The stall limit in transportFaultsAreNetworkFailures reports "network"
    // instead.
    QCOMPARE(e->code(), u"timeout"_s);
    QCOMPARE(e->message(), download ? u"The download took too long and was stopped. Try again later."_s
                                    : u"The server took too long to answer. Try again later."_s);
    QCOMPARE(log.starting(u"crumb network: timed out: "_s).size(), 1);
}

void TestApiClient::oversizedRepliesAreStopped_data()
{
    QTest::addColumn<QString>("request");
    // False sends a body with its length, which can be turned away from the header. True sends a
    // stream of no stated length, where the client has to count what arrives.
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString json = u"The server's answer was too large to read."_s;
    const QString tooLarge = u"reply_too_large"_s;
    QTest::newRow("JSON with its length") << u"get"_s << false << tooLarge << json;
    QTest::newRow("JSON of no length") << u"get"_s << true << tooLarge << json;
    QTest::newRow("chart upload: JSON with its length") << u"chart upload"_s << false << tooLarge << json;
    QTest::newRow("chart upload: JSON of no length") << u"chart upload"_s << true << tooLarge << json;
    QTest::newRow("picture upload: JSON with its length") << u"picture upload"_s << false << tooLarge << json;
    QTest::newRow("picture upload: JSON of no length") << u"picture upload"_s << true << tooLarge << json;
    // Two limits apply to a download: the size the caller was told to expect and the general chart
    // limit. They share a code but differ in the message, and the rows make each of them trip on
    // its own.
    QTest::newRow("file past its announced size")
        << u"announced download"_s << true << u"download_too_large"_s
        << u"The file is larger than the server said, so the download was stopped."_s;
    QTest::newRow("file past the chart limit")
        << u"download"_s << true << u"download_too_large"_s
        << u"The file is larger than a chart may be, so the download was stopped."_s;
}

void TestApiClient::oversizedRepliesAreStopped()
{
    QFETCH(QString, request);
    QFETCH(bool, streamed);
    QFETCH(QString, code);
    QFETCH(QString, message);
    ApiTestEnv env;
    const auto [file, pdf] = storedChart(env, u"Song"_s, u"song.pdf"_s);
    const QString ensemble = env.server.state().ensembles.constFirst().id;
    env.client->setJsonLimit(64 * 1024);
    env.client->setDownloadLimit(64 * 1024);
    // 64 MiB is 1024 times the 64 KiB limits set above, so reading to the end is easy to tell from
    // stopping early.
    constexpr qint64 endless = 64 * 1024 * 1024;
    fake::Fault fault;
    if (streamed) {
        fault.stream = endless;
    } else {
        fault.status = 200;
        // 300 KiB of padding is well past the 64 KiB limit and still valid JSON, so size is the
        // sole reason to reject it.
        fault.body = "{\"pad\": \"" + QByteArray(300 * 1024, 'x') + "\"}";
    }
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(2000, '\0');
    std::optional<ApiException> e;
    if (request == u"get"_s) {
        env.server.inject("GET", u"/me"_s, fault);
        e = apiFailure(env.client->get(u"/me"_s));
    } else if (request == u"chart upload"_s) {
        env.server.inject("POST", ensemblePath(ensemble) + u"/blobs"_s, fault);
        e = apiFailure(BlobsApi(env.client.get()).upload(ensemble, pdf));
    } else if (request == u"picture upload"_s) {
        env.server.inject("PUT", u"/me/avatar"_s, fault);
        e = apiFailure(AuthApi(env.client.get()).setMyAvatar(picture));
    } else {
        // The fault sits on the blob, not on the API's download route, because the file's bytes
        // arrive from storage after the redirect.
        env.server.inject("GET", u"/blobs/"_s + FakeEnsembleServer::sha256Hex(pdf), fault);
        // The announced 1000 bytes lie below the 64 KiB download limit, so the smaller bound is
        // met first and its message is the one expected.
        e = request == u"announced download"_s ? apiFailure(env.client->downloadFileBytes(file, 1000))
                                               : apiFailure(env.client->downloadFileBytes(file));
    }

    QVERIFY(e);
    // The client sets this status itself. The reply with a length was sent as a 200, yet the
    // caller sees 502 because the answer could not be used.
    QCOMPARE(e->statusCode(), 502);
    QCOMPARE(e->code(), code);
    QCOMPARE(e->message(), message);
    // Stopped once past the limit, not read to the end.
    QVERIFY2(env.server.streamedBytes() < 8 * 1024 * 1024, qPrintable(QString::number(env.server.streamedBytes())));
}

void TestApiClient::eachReplyMeetsItsOwnCap_data()
{
    // A JSON reply (also an upload's) is held to the JSON cap and a download
    // to its own: the other cap is set where taking it instead would turn
    // the row's outcome. -1 leaves the client's default (8 MiB for JSON).
    QTest::addColumn<QString>("request");
    QTest::addColumn<qint64>("jsonLimit");
    QTest::addColumn<qint64>("downloadLimit");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("stopped");
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * KiB;
    // Each kind of JSON reply gets the same three rows, which keeps uploads from slipping through
    // with the download cap.
    for (const QString &request : {u"get"_s, u"chart upload"_s, u"picture upload"_s}) {
        const QByteArray name = request.toUtf8();
        // A body of exactly 8 MiB passes, so the cap is inclusive. The 64 KiB download cap would
        // stop it if it were applied by mistake.
        QTest::newRow((name + ": at the 8 MiB default").constData()) << request << qint64(-1) << 64 * KiB << 8 * MiB << false;
        // 8 MiB + 1 is 8388609 bytes and must be stopped; the 16 MiB download cap would let it
        // through.
        QTest::newRow((name + ": one byte past the default").constData()) << request << qint64(-1) << 16 * MiB << 8 * MiB + 1 << true;
        QTest::newRow((name + ": past its own cap").constData()) << request << 64 * KiB << 16 * MiB << 300 * KiB << true;
    }
    // 300 KiB lies above the 64 KiB JSON cap but passes, because the download keeps its own
    // default. The row below swaps the two caps and expects the opposite.
    QTest::newRow("download: past the JSON cap") << u"download"_s << 64 * KiB << qint64(-1) << 300 * KiB << false;
    QTest::newRow("download: past its own cap") << u"download"_s << 16 * MiB << 64 * KiB << 300 * KiB << true;
}

void TestApiClient::eachReplyMeetsItsOwnCap()
{
    QFETCH(QString, request);
    QFETCH(qint64, jsonLimit);
    QFETCH(qint64, downloadLimit);
    QFETCH(qint64, size);
    QFETCH(bool, stopped);
    ApiTestEnv env;
    const auto [file, pdf] = storedChart(env, u"Song"_s, u"song.pdf"_s);
    const QString ensemble = env.server.state().ensembles.constFirst().id;
    if (jsonLimit >= 0)
        env.client->setJsonLimit(jsonLimit);
    if (downloadLimit >= 0)
        env.client->setDownloadLimit(downloadLimit);
    // A body of exactly `size` bytes, announced by its length.
    fake::Fault fault;
    fault.status = 200;
    // The wrapper takes 10 bytes, 8 before the padding and 2 after it. For 300 KiB that gives
    // 307200 - 10 = 307190 letters, and the next line confirms the total.
    fault.body = "{\"pad\":\"" + QByteArray(size - 10, 'x') + "\"}";
    QCOMPARE(fault.body.size(), size);
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(2000, '\0');

    const QString blobs = ensemblePath(ensemble) + u"/blobs"_s;
    if (request == u"download"_s)
        env.server.inject("GET", u"/blobs/"_s + FakeEnsembleServer::sha256Hex(pdf), fault);
    else if (request == u"get"_s)
        env.server.inject("GET", u"/me"_s, fault);
    else if (request == u"chart upload"_s)
        env.server.inject("POST", blobs, fault);
    else
        env.server.inject("PUT", u"/me/avatar"_s, fault);
    std::optional<ApiException> e;
    // Stays -1 when nothing was received, which matches no expected size.
    qint64 received = -1;
    // Rows may succeed or fail, so the exception is caught here; apiFailure() would keep the
    // failure but not the received size.
    try {
        if (request == u"download"_s) {
            received = await(env.client->downloadFileBytes(file)).size();
        } else {
            // The local name hides the helper reply() inside this block. The middle case posts to
            // the blobs route directly, so the raw JSON can be measured.
            const QJsonObject reply = request == u"get"_s ? await(env.client->get(u"/me"_s))
                                      : request == u"chart upload"_s ? await(env.client->postBytes(blobs, pdf))
                                                                      : await(env.client->putBytes(u"/me/avatar"_s, picture));
            // Adding the 10 wrapper bytes back lets JSON replies be compared with the same size as
            // downloads, which count raw bytes.
            received = reply.value(u"pad"_s).toString().size() + 10;
        }
    } catch (const ApiException &failure) {
        e = failure;
    }

    if (!stopped) {
        // The message is built only when a failure exists, because on success the optional is
        // empty and must not be read.
        QVERIFY2(!e, e ? qPrintable(e->code() + u": "_s + e->message()) : "");
        QCOMPARE(received, size);
        return;
    }
    QVERIFY(e);
    QCOMPARE(e->statusCode(), 502);
    QCOMPARE(e->code(), request == u"download"_s ? u"download_too_large"_s : u"reply_too_large"_s);
}

void TestApiClient::closingTheClientEndsItsRequests()
{
    ApiTestEnv env;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    fake::Fault hang;
    hang.hang = true;
    env.server.inject("GET", u"/me"_s, hang);
    const auto running = SharedTask<QJsonObject>::start(env.client->get(u"/me"_s));
    // Waits until the request has reached the server. Closing the client earlier would test a
    // request that was still being set up.
    QTRY_COMPARE(env.server.count("GET", u"/me"_s), 1);

    env.client.reset();

    // Checked before wait() so that a request left hanging fails the test after the retry time and
    // does not block it. The task is held here, outside the client, so it can still be asked after
    // the client is gone.
    QTRY_VERIFY(running.isDone());
    const std::optional<ApiException> e = apiFailure(running.wait());
    QVERIFY(e);
    QCOMPARE(e->code(), u"network"_s);
}

void TestApiClient::downloadFailures_data()
{
    QTest::addColumn<QString>("fault");
    // The status the caller sees, which is not always the one sent: an unusable 302 becomes 502,
    // while a 404 from the API or a 500 from storage is passed on.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("redirect without location") << u"302"_s << 502 << u"download_failed"_s << u"missing redirect"_s;
    QTest::newRow("redirect to plain http") << u"http"_s << 502 << u"download_failed"_s << u"insecure redirect"_s;
    QTest::newRow("404 with text") << u"404 text"_s << 404 << u"download_failed"_s << u"no such file"_s;
    QTest::newRow("404 empty") << u"404"_s << 404 << u"download_failed"_s << u"download failed"_s;
    // Storage's own text ("boom" in the test) is replaced by a fixed message, whereas the API's
    // plain text in the 404 row is shown as it is.
    QTest::newRow("storage answers 500") << u"storage 500"_s << 500 << u"download_failed"_s
                                         << u"could not fetch file"_s;
    // An empty message means that the text depends on the network stack, so the test compares just
    // its beginning.
    QTest::newRow("storage drops") << u"storage drop"_s << 0 << u"network"_s << QString();
}

void TestApiClient::downloadFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    ApiTestEnv env;
    LogRecorder log;
    const auto [file, pdf] = storedChart(env, u"Blue Bossa"_s, u"blue.pdf"_s);
    const QString path = u"/files/"_s + file + u"/download"_s;
    // Faults on the first step go to the API path and faults on the second step to this blob path,
    // so both halves of the download are covered.
    const QString blob = u"/blobs/"_s + FakeEnsembleServer::sha256Hex(pdf);
    if (fault == u"302"_s)
        env.server.inject("GET", path, reply(302, {}));
    else if (fault == u"http"_s)
        env.server.inject("GET", path, reply(302, {}, {{"Location", "http://127.0.0.1:9/blob"}}));
    else if (fault == u"404 text"_s)
        env.server.inject("GET", path, reply(404, "no such file"));
    else if (fault == u"404"_s)
        env.server.inject("GET", path, reply(404, {}));
    else if (fault == u"storage 500"_s)
        env.server.inject("GET", blob, reply(500, "boom"));
    else {
        fake::Fault drop;
        drop.drop = true;
        env.server.inject("GET", blob, drop);
    }

    const std::optional<ApiException> e = apiFailure(env.client->downloadFileBytes(file));

    QVERIFY(e);
    QCOMPARE(e->statusCode(), status);
    QCOMPARE(e->code(), code);
    if (!message.isEmpty())
        QCOMPARE(e->message(), message);
    else
        QVERIFY2(e->message().startsWith(u"download "_s + path + u": Network error: "_s), qPrintable(e->message()));
    // Downloads log no error line, and no storage link reaches a text.
    QVERIFY(log.starting(u"error"_s).isEmpty());
    QVERIFY(!e->message().contains(u"sig="_s));
}

void TestApiClient::uploadsAreRefreshedAndRetried()
{
    ApiTestEnv env;
    const QString ensemble = signedInEnsemble(env);
    // Expired after signing in, so the first upload is sent in full and answered with 401.
    env.server.expireAccessTokens();
    const QByteArray pdf = FakeEnsembleServer::pdf(u"Chart"_s);

    const QJsonObject r = await(env.client->postBytes(u"/ensembles/"_s + ensemble + u"/blobs"_s, pdf));

    QCOMPARE(r.value(u"sha256"_s).toString(), FakeEnsembleServer::sha256Hex(pdf));
    QCOMPARE(env.server.count("POST", u"/auth/refresh"_s), 1);
    // The upload is sent twice, and the checks below look at the second one. The client must
    // therefore keep the bytes and their content type for the retry; a body used up by the first
    // attempt would arrive empty.
    QCOMPARE(env.server.count("POST", u"/ensembles/"_s + ensemble + u"/blobs"_s), 2);
    QCOMPARE(env.server.requests().last().header("content-type"), QByteArray("application/pdf"));
    QCOMPARE(env.server.requests().last().body, pdf);
}

void TestApiClient::idsCannotChangeThePath_data()
{
    QTest::addColumn<QString>("id");
    // The id as it must appear in the path. Empty means that the id has to be refused before
    // anything is sent.
    QTest::addColumn<QString>("segment");
    // Dots may stay as they are inside a longer segment. The slashes, the question mark, the
    // equals sign and the hash are encoded, so the id cannot leave its place or start a query.
    QTest::newRow("slashes, query and fragment") << u"../../me?x=1#y"_s << u"..%2F..%2Fme%3Fx%3D1%23y"_s;
    // Encoding cannot help here: dots are unreserved characters, and a segment made of one or two
    // of them is resolved as a path step. Refusing the id is what remains.
    QTest::newRow("dot dot is refused") << u".."_s << QString();
    QTest::newRow("dot is refused") << u"."_s << QString();
    // A percent sign already in the id is encoded again, so %2F becomes %252F and the server
    // decodes it back to the original text, not to a slash.
    QTest::newRow("percent and blank") << u"a%2Fb c"_s << u"a%252Fb%20c"_s;
}

void TestApiClient::idsCannotChangeThePath()
{
    QFETCH(QString, id);
    QFETCH(QString, segment);
    ApiTestEnv env;
    const QString ensemble = signedInEnsemble(env);

    if (segment.isEmpty()) {
        // A bad id is a StateError, not an ApiException, since no server was asked. Both ways of
        // putting an id into a path are tried, and the empty request log confirms that neither
        // sent anything.
        QVERIFY_THROWS_EXCEPTION(StateError, await(TitlesApi(env.client.get()).get(ensemble, id)));
        QVERIFY_THROWS_EXCEPTION(StateError, await(env.client->downloadFileBytes(id)));
        QVERIFY(env.server.requests().isEmpty());
        return;
    }
    const std::optional<ApiException> e = apiFailure(TitlesApi(env.client.get()).get(ensemble, id));

    QVERIFY(e);
    // The whole id reached the title route as one segment.
    QCOMPARE(e->statusCode(), 404);
    QCOMPARE(e->message(), u"No such title"_s);
    QCOMPARE(env.server.requests().constLast().path, u"/ensembles/"_s + ensemble + u"/titles/"_s + segment);
    QCOMPARE(env.server.requests().constLast().query, QString());
}

void TestApiClient::previewCursorIsFormEncoded_data()
{
    QTest::addColumn<std::optional<QString>>("cursor");
    QTest::addColumn<QString>("query");
    // In a query a blank becomes a plus sign, unlike the %20 used for path segments in
    // idsCannotChangeThePath.
    QTest::newRow("blank and slash") << std::optional<QString>(u"a b/c"_s) << u"since=a+b%2Fc"_s;
    // A real plus sign must become %2B, or the server would read it as a blank. Encoding & and =
    // keeps the cursor from adding parameters of its own.
    QTest::newRow("reserved") << std::optional<QString>(u"v1&x=+%"_s) << u"since=v1%26x%3D%2B%25"_s;
    // An empty cursor is treated like an absent one: the parameter is left out and not sent as
    // "since=".
    QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
    QTest::newRow("absent") << std::optional<QString>() << QString();
}

void TestApiClient::previewCursorIsFormEncoded()
{
    QFETCH(std::optional<QString>, cursor);
    QFETCH(QString, query);
    ApiTestEnv env;
    const QString ensemble = signedInEnsemble(env);

    await(SyncApi(env.client.get()).preview(ensemble, cursor));

    QCOMPARE(env.server.requests().constLast().path, u"/ensembles/"_s + ensemble + u"/sync/preview"_s);
    QCOMPARE(env.server.requests().constLast().query, query);
}

void TestApiClient::healthCheck_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("200") << QString() << true;
    // Success in general is not enough: a 204 is also a 2xx status, but the check answers false
    // for it.
    QTest::newRow("204") << u"204"_s << false;
    QTest::newRow("503") << u"503"_s << false;
    QTest::newRow("no answer in time") << u"hang"_s << false;
}

void TestApiClient::healthCheck()
{
    QFETCH(QString, fault);
    QFETCH(bool, reachable);
    ApiTestEnv env;
    env.signIn(env.server.addUser(u"a@example.test"_s, u"secret-pass"_s));
    // Shorter only where the server is meant to miss it, and still long
    // enough for the request to reach the server first: a TLS handshake on a
    // loaded machine with the sanitizers on took longer than 300 ms.
    env.client->setHealthLimit(fault == u"hang"_s ? 3s : 10s);
    if (fault == u"hang"_s) {
        fake::Fault hang;
        hang.hang = true;
        env.server.inject("GET", u"/health"_s, hang);
    } else if (!fault.isEmpty()) {
        // The row's text doubles as the status code, so "503" gives a reply with status 503. The
        // "200" row has an empty text and reaches the normal route.
        env.server.inject("GET", u"/health"_s, reply(fault.toInt(), {}));
    }
    QCOMPARE(await(env.client->healthCheck()), reachable);
    // Shows that a false result came from an attempted request and not from a check that gave up
    // early.
    QVERIFY(!env.server.requests().isEmpty());
    // The client is signed in, so the missing header is a choice of the health check: it must work
    // without a session and not give the token away.
    QCOMPARE(env.server.requests().constFirst().header("authorization"), QByteArray());
}

void TestApiClient::tokenStoreAndDeviceId()
{
    ApiTestEnv env;
    // A separate store over the same storage, so that loading is tested apart from the session
    // held by the client.
    TokenStore tokens(env.storage);
    await(tokens.load());
    QVERIFY(!tokens.hasSession());

    await(tokens.save(u"access"_s, u"refresh"_s));
    QVERIFY(tokens.hasSession());
    // A second instance stands for the next program start: what it knows can only come from the
    // storage.
    TokenStore reloaded(env.storage);
    await(reloaded.load());
    QCOMPARE(reloaded.accessToken(), u"access"_s);
    QCOMPARE(await(reloaded.readRefresh()), u"refresh"_s);

    await(tokens.clear());
    QVERIFY(!tokens.hasSession());
    // Clearing writes empty values and keeps the keys. The fallback "missing" would show up here
    // if a key had been removed.
    QCOMPARE(env.store->values.value(SecureKeys::authAccessToken, u"missing"_s), QString());
    QCOMPARE(env.store->values.value(SecureKeys::authRefreshToken, u"missing"_s), QString());

    // The reloaded store still has "access" in memory, so the next check shows that a failed read
    // drops it. Unreadable storage counts as signed out and does not throw.
    env.store->failReads = true;
    await(reloaded.load());
    QVERIFY(!reloaded.hasSession());
    QCOMPARE(await(reloaded.readRefresh()), std::nullopt);
    env.store->failReads = false;

    // A stored "" is no id; a new one is made once and kept.
    env.store->values.insert(SecureKeys::deviceId, QString());
    const QString id = await(DeviceId::getOrCreate(env.storage));
    // The id is a random UUID in the form without braces: 32 hex digits and 4 hyphens make 36
    // characters.
    QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);
    QCOMPARE(id.size(), 36);
    QCOMPARE(await(DeviceId::getOrCreate(env.storage)), id);
    env.store->failWrites = true;
    // The stored id has to go first, otherwise it would be returned without a write. An id that
    // cannot be saved is an error, because a different one would be made on the next call.
    env.store->values.remove(SecureKeys::deviceId);
    QVERIFY_THROWS_EXCEPTION(SecureStorageException, await(DeviceId::getOrCreate(env.storage)));
}

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
