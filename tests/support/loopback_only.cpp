// Keeps every test program on this machine. Each request of a network access
// manager (the application's clients, the updater, the crash reporter, the
// QML engine's) and each client socket asks the application's proxy factory
// first; this one lets loopback through, and fails the running test for any
// other host, naming the URL, with the request sent to a proxy on a loopback
// port where nothing listens, so that it is refused at once and the host is
// never looked up.
#include "support/loopback_only.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QThread>
#include <QtTest>

namespace testsupport {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

namespace {

// Port 9 (discard) on loopback: nothing listens there, a connection is refused at once.
constexpr quint16 kRefusingPort = 9;

void failTheRunningTest(const QString &what)
{
    const QByteArray message = QStringLiteral("a test reached beyond this machine: %1").arg(what).toUtf8();
    qWarning("%s", message.constData());
    auto fail = [message] { QTest::qFail(message.constData(), __FILE__, __LINE__); };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        fail();
    else
        QMetaObject::invokeMethod(app, fail, Qt::QueuedConnection);
}

class LoopbackOnlyProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        // A listening socket has no peer; the fake servers listen on loopback.
        if (query.queryType() == QNetworkProxyQuery::TcpServer || query.queryType() == QNetworkProxyQuery::UdpSocket)
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        if (isLoopbackHost(query.peerHostName()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        const QUrl url = query.url();
        failTheRunningTest(url.isValid() && !url.isEmpty()
                               ? url.toString(QUrl::RemoveUserInfo)
                               : QStringLiteral("%1:%2").arg(query.peerHostName()).arg(query.peerPort()));
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), kRefusingPort)};
    }
};

} // namespace
} // namespace testsupport

static void installLoopbackOnlyProxyFactory()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new testsupport::LoopbackOnlyProxyFactory);
}
Q_COREAPP_STARTUP_FUNCTION(installLoopbackOnlyProxyFactory)
