// A tiny HTTP/1.1 server on 127.0.0.1 for tests that need a real peer: each
// path answers with a fixed reply, and every request is recorded.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit LocalHttpServer(QObject *parent = nullptr);

    // Listens on a free port of 127.0.0.1.
    bool start();
    QUrl url(const QString &path) const;
    void route(const QByteArray &path, Reply reply) { m_routes.insert(path, std::move(reply)); }

    const QList<Request> &requests() const { return m_requests; }

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_routes;
    QList<Request> m_requests;
};
