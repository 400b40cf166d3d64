// The suite stays on this machine: in any test program a request for a host
// other than loopback fails the test that made it, names its URL, and is
// refused without the host being looked up. Each case runs in a child of this
// program, whose verdict is the one checked.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

namespace {
const char *const kChildUrl = "TAMBREL_LOOPBACK_CHILD_URL";
const char *const kChildKind = "TAMBREL_LOOPBACK_CHILD_KIND";
} // namespace

class TestLoopbackOnly : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRequestBeyondThisMachineFailsTheTest_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fails");
        QTest::newRow("the product's server") << u"request"_qs << u"https://api.tambrel.app/v1/health"_qs << true;
        QTest::newRow("the product's web host") << u"request"_qs << u"https://tambrel.app/updates/appcast-windows.xml"_qs
                                                << true;
        QTest::newRow("an address beyond loopback") << u"request"_qs << u"https://192.0.2.7/v1/health"_qs << true;
        QTest::newRow("a socket to another host") << u"socket"_qs << u"https://192.0.2.7:443"_qs << true;
        QTest::newRow("127.0.0.1") << u"request"_qs << u"https://127.0.0.1:9/v1/health"_qs << false;
        QTest::newRow("localhost") << u"request"_qs << u"https://localhost:9/v1/health"_qs << false;
        QTest::newRow("::1") << u"request"_qs << u"https://[::1]:9/v1/health"_qs << false;
        QTest::newRow("a socket to loopback") << u"socket"_qs << u"https://127.0.0.1:9"_qs << false;
    }
    void aRequestBeyondThisMachineFailsTheTest()
    {
        QFETCH(QString, kind);
        QFETCH(QString, url);
        QFETCH(bool, fails);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildUrl), url);
        env.insert(QString::fromLatin1(kChildKind), kind);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {u"requestInAChild"_qs});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2((child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) == !fails, qPrintable(output));
        QCOMPARE(output.contains(u"a test reached beyond this machine: "_qs), fails);
        if (fails && kind == u"request"_qs)
            QVERIFY2(output.contains(u"a test reached beyond this machine: "_qs + url), qPrintable(output));
    }

    // The child's part: the request is made and ends in an error either way
    // (nothing listens where it goes); the guard alone decides the verdict.
    void requestInAChild()
    {
        const QString url = qEnvironmentVariable(kChildUrl);
        if (url.isEmpty())
            QSKIP("run by aRequestBeyondThisMachineFailsTheTest in a child process");
        if (qEnvironmentVariable(kChildKind) == u"socket"_qs) {
            const QUrl target(url);
            QTcpSocket socket;
            QSignalSpy failed(&socket, &QAbstractSocket::errorOccurred);
            socket.connectToHost(target.host(), quint16(target.port()));
            QVERIFY(failed.wait(60000));
            return;
        }
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(60000));
        QVERIFY(reply->error() != QNetworkReply::NoError);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackOnly)
#include "tst_loopback_only.moc"
