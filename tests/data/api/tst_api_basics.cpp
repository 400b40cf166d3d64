// Server failures become ApiException as the reply says; the reachability
// check asks a real HTTP server on 127.0.0.1.
#include "core/diagnostics/app_log.h"
#include "data/api/api_exception.h"
#include "data/api/health_check.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Answers every request with one canned reply, or never answers, or hangs up.
class TinyHttpServer : public QObject {
public:
    // Hang still reads and records the request but leaves the socket open and silent, so the
    // caller's time limit has to end the wait. Drop aborts after the request has been read.
    enum Mode { Reply, Hang, Drop };
    TinyHttpServer(Mode mode, int status) : m_mode(mode), m_status(status)
    {
        // With no port given the system picks a free one, which baseUrl() reads back. A fixed port
        // could already be taken.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The text before the first carriage return is the request line, for example
                    // "GET /v1/health HTTP/1.1".
                    m_requests.append(QString::fromLatin1(socket->readAll().split('\r').constFirst()));
                    if (m_mode == Drop) {
                        socket->abort();
                    } else if (m_mode == Reply) {
                        // Content-Length 2 matches the body "ok". Location goes out with every
                        // status but means something only for the 302 row.
                        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(m_status) +
                                      " X\r\nContent-Length: 2\r\nLocation: http://127.0.0.1:1/health\r\n"
                                      "Connection: close\r\n\r\nok");
                        // Unlike abort(), this lets the written reply go out before the socket
                        // closes.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString baseUrl() const { return u"http://127.0.0.1:%1/v1"_s.arg(m_server.serverPort()); }
    QStringList m_requests;

private:
    QTcpServer m_server;
    Mode m_mode;
    int m_status;
};

// The base is taken by value because the caller passes a temporary, which would be gone once the
// coroutine suspends. The target of out must outlive the call; it stays empty until the check has
// finished.
QCoro::Task<> check(QString base, std::chrono::milliseconds limit, std::optional<bool> *out)
{
    *out = co_await serverHealthCheck(base, limit);
}
} // namespace

class TestApiBasics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorReplies_data();
    void errorReplies();
    void networkFailureLeavesABreadcrumb();
    void healthCheck_data();
    void healthCheck();
};

void TestApiBasics::errorReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hasDetails");

    QTest::newRow("empty body") << 500 << QByteArray() << u"error"_s << u"Request failed (500)"_s << false;
    QTest::newRow("not json") << 502 << QByteArray("<html>") << u"error"_s << u"Request failed (502)"_s << false;
    // A message outside the "error" object is not read, so the text falls back to the status.
    QTest::newRow("no error object") << 404 << QByteArray(R"({"message":"x"})") << u"error"_s
                                     << u"Request failed (404)"_s << false;
    QTest::newRow("full error object")
        << 409 << QByteArray(R"({"error":{"code":"sole_admin","message":"You are the only admin","details":{"ensembles":[]}}})")
        << u"sole_admin"_s << u"You are the only admin"_s << true;
    // Each member falls back separately: the code is kept while the absent message becomes
    // "Request failed (403)".
    QTest::newRow("code only") << 403 << QByteArray(R"({"error":{"code":"context_evicted"}})")
                               << u"context_evicted"_s << u"Request failed (403)"_s << false;
    QTest::newRow("wrong member types are ignored")
        << 400 << QByteArray(R"({"error":{"code":7,"message":null,"details":[1]}})") << u"error"_s
        << u"Request failed (400)"_s << false;
}

void TestApiBasics::errorReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, hasDetails);

    const ApiException e = ApiException::fromErrorReply(status, body);
    QCOMPARE(e.statusCode(), status);
    QCOMPARE(e.code(), code);
    QCOMPARE(e.message(), message);
    QCOMPARE(e.toString(), message);
    QCOMPARE(e.details().has_value(), hasDetails);
}

void TestApiBasics::networkFailureLeavesABreadcrumb()
{
    QStringList crumbs;
    // The sink holds a reference to crumbs, so it is cleared before the first QCOMPARE, which
    // returns from the test on failure.
    AppLog::setSink({[&](const QString &c, const QString &m) { crumbs << c + u": "_s + m; }, {}});
    const ApiException e = ApiException::networkFailure(u"GET /me"_s, u"Connection refused"_s);
    AppLog::clearSink();
    // Status 0 stands for "no HTTP reply".
    QCOMPARE(e.statusCode(), 0);
    QCOMPARE(e.code(), u"network"_s);
    QCOMPARE(e.message(), u"GET /me: Network error: Connection refused"_s);
    QCOMPARE(crumbs, QStringList{u"network: offline: GET /me"_s});
}

void TestApiBasics::healthCheck_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("200") << int(TinyHttpServer::Reply) << 200 << true;
    QTest::newRow("503") << int(TinyHttpServer::Reply) << 503 << false;
    QTest::newRow("redirect is not followed") << int(TinyHttpServer::Reply) << 302 << false;
    // Hang and Drop send no reply, so their status 0 is a filler.
    QTest::newRow("no answer in time") << int(TinyHttpServer::Hang) << 0 << false;
    QTest::newRow("connection dropped") << int(TinyHttpServer::Drop) << 0 << false;
}

void TestApiBasics::healthCheck()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(bool, reachable);
    TinyHttpServer server(TinyHttpServer::Mode(mode), status);
    std::optional<bool> result;

    // The returned task is dropped; the coroutine has already started and reports through result.
    check(server.baseUrl(), 300ms, &result);

    // Server and check share this thread, so the wait must run the event loop, as QTRY_VERIFY
    // does.
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, reachable);
    // (A dropped connection is retried once by the network stack.)
    QTRY_VERIFY(!server.m_requests.isEmpty());
    QCOMPARE(server.m_requests.constFirst(), u"GET /v1/health HTTP/1.1"_s);
}

QTEST_GUILESS_MAIN(TestApiBasics)
#include "tst_api_basics.moc"
