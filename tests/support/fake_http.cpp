/*
 * Accepts TLS connections on the loopback address, cuts their bytes into requests and lets a
 * handler write the reply. Data runs from accept() to readFrom(), which passes a shared
 * HttpExchange to onRequest or, with no handler set, answers 404 itself. The exchange writes
 * straight to the connection's socket, and the first answer sets a flag that turns later ones
 * away. A handler may keep the exchange and answer later, since it watches the socket without
 * owning it.
 */
#include "support/fake_http.h"

#include <QSslSocket>
#include <QTimer>

namespace {
const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Keeps the bytes of a connection between reads.
const char *const kBufferProperty = "fakeHttpBuffer";
} // namespace

HttpExchange::HttpExchange(QSslSocket *socket, HttpRequest request) : m_socket(socket), m_request(std::move(request))
{
}

bool HttpExchange::isOpen() const
{
    // The QPointer turns null once the socket is deleted after its disconnect, so an exchange kept
    // past that point reads as closed instead of reaching a dead socket.
    return !m_answered && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray HttpExchange::head(const HttpResponse &response, bool withLength) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    // A 204 carries no body, so its type is left out here, its length is given as 0 below and
    // respond() sends no body bytes.
    if (!response.contentType.isEmpty() && response.status != 204)
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // Without a length the client can tell the end of the body only by the connection closing, so
    // the headers have to announce the close.
    if (!withLength)
        return out + "Connection: close\r\n\r\n";
    out += "Content-Length: " + QByteArray::number(response.status == 204 ? 0 : response.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    return out;
}

void HttpExchange::respond(const HttpResponse &response)
{
    if (!isOpen())
        return;
    m_answered = true;
    m_socket->write(head(response) + (response.status == 204 ? QByteArray() : response.body));
}

void HttpExchange::respondTruncated(const HttpResponse &response)
{
    if (!isOpen())
        return;
    m_answered = true;
    // The headers still give the full size: a body of 101 bytes is announced as 101 and cut after
    // 50.
    m_socket->write(head(response) + response.body.left(response.body.size() / 2));
    m_socket->flush();
    m_socket->disconnectFromHost();
}

void HttpExchange::respondTrickled(const HttpResponse &response, int chunks, std::chrono::milliseconds interval)
{
    if (!isOpen())
        return;
    m_answered = true;
    m_socket->write(head(response));
    // Rounded up so that the parts cover the whole body: 10 bytes in 4 chunks give 13 / 4 = 3,
    // sent as 3, 3, 3 and 1. Rounding down would leave the last 2 bytes unsent.
    const qsizetype size = (response.body.size() + chunks - 1) / qMax(chunks, 1);
    for (int i = 0; i < chunks; ++i) {
        QTimer::singleShot(interval * (i + 1), m_socket.data(),
                           [socket = m_socket, chunk = response.body.mid(i * size, size)] {
                               if (socket)
                                   socket->write(chunk);
                           });
    }
}

void HttpExchange::respondStreamed(const HttpResponse &response, qint64 total, std::function<void(qint64)> sent)
{
    if (!isOpen())
        return;
    m_answered = true;
    m_socket->write(head(response, false));
    auto *pump = new QTimer(m_socket.data());
    pump->setInterval(1);
    auto left = std::make_shared<qint64>(total);
    QObject::connect(pump, &QTimer::timeout, m_socket.data(), [socket = m_socket, pump, left, sent] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            pump->stop();
            return;
        }
        // A little ahead of the client, never the whole body in memory.
        if (socket->bytesToWrite() > 256 * 1024)
            return;
        // At most 64 KiB a tick: a total of 100 KiB goes out as 64 and then 36, and the second
        // tick also closes the connection. A total of 0 sends nothing and closes on the first
        // tick.
        const qint64 n = qMin<qint64>(*left, 64 * 1024);
        if (n > 0) {
            socket->write(QByteArray(n, 'x'));
            *left -= n;
            if (sent)
                sent(n);
        }
        if (*left == 0) {
            pump->stop();
            socket->disconnectFromHost();
        }
    });
    pump->start();
}

void HttpExchange::drop()
{
    if (!isOpen())
        return;
    m_answered = true;
    m_socket->abort();
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &FakeHttpServer::accept);
}

FakeHttpServer::~FakeHttpServer()
{
    m_server.close();
}

bool FakeHttpServer::listen(const QSslConfiguration &tls, quint16 port)
{
    m_server.setSslConfiguration(tls);
    return m_server.listen(QHostAddress::LocalHost, port);
}

void FakeHttpServer::accept()
{
    while (QTcpSocket *tcp = m_server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(tcp);
        if (!socket) {
            tcp->deleteLater();
            continue;
        }
        socket->setParent(this);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes may have arrived before readyRead was connected, and the signal is not repeated
        // for them, so they are read now.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void FakeHttpServer::readFrom(QSslSocket *socket)
{
    // A read may end inside a request or bring several at once. What earlier reads left over goes
    // in front, the loop takes out each complete request, and the rest is stored again at the end.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    while (true) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        HttpRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With headers of 50 bytes and a content-length of
        // 10, the request is complete at 64 bytes; until then nothing is removed and the next read
        // parses the headers again.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        auto exchange = std::make_shared<HttpExchange>(socket, std::move(request));
        if (onRequest)
            onRequest(exchange);
        else
            exchange->respond(HttpResponse{404, {}, {}, {}});
    }
    socket->setProperty(kBufferProperty, buffer);
}
