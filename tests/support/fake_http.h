// A small HTTPS/1.1 server for tests, on 127.0.0.1 over QSslServer: it parses
// requests (keep-alive included) and hands each to a handler as an exchange
// that can be answered at once or later, answered with a truncated body, or
// dropped, so that tests can make every transport fault a client meets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>

#include <chrono>
#include <functional>
#include <memory>

class QSslSocket;

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query, percent-encoded
    QByteArray path;   // the target without its query
    QByteArray query;  // after "?", still encoded
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
};

// One request waiting for its answer. Answering twice, or after the client
// has gone, does nothing.
class HttpExchange {
public:
    HttpExchange(QSslSocket *socket, HttpRequest request);

    const HttpRequest &request() const { return m_request; }
    bool isOpen() const;
    void respond(const HttpResponse &response);
    // Sends the headers with the full length but only half the body, then
    // closes the connection.
    void respondTruncated(const HttpResponse &response);
    // Sends the headers at once and the body in `chunks` parts, one every
    // `interval`: a slow but steady transfer.
    void respondTrickled(const HttpResponse &response, int chunks, std::chrono::milliseconds interval);
    // Sends the headers without a length and then `total` filler bytes as
    // fast as the client takes them, then closes the connection: a body whose
    // size nobody announced. `sent` hears of every chunk written.
    void respondStreamed(const HttpResponse &response, qint64 total, std::function<void(qint64)> sent);
    // Closes the connection without an answer.
    void drop();

private:
    QByteArray head(const HttpResponse &response, bool withLength = true) const;

    QPointer<QSslSocket> m_socket;
    HttpRequest m_request;
    bool m_answered = false;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 (a free port for 0).
    bool listen(const QSslConfiguration &tls, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }

    std::function<void(std::shared_ptr<HttpExchange>)> onRequest;

private:
    void accept();
    void readFrom(QSslSocket *socket);

    QSslServer m_server;
};
