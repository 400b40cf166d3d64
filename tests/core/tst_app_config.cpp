// The release check: a release must never talk to a development server; a
// build with the tests talks to nothing beyond this machine.
#include "core/config/app_config.h"
#include "build_config.h"
#include "core/exceptions/app_exception.h"

#include <QHostAddress>
#include <QUrl>

#include <QtTest>

class TestAppConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void releaseCheck_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("dev");
        QTest::newRow("https host") << u"https://api.tambrel.app/v1"_qs << false;
        QTest::newRow("plain http") << u"http://api.tambrel.app/v1"_qs << true;
        QTest::newRow("upper-case scheme") << u"HTTPS://api.tambrel.app/v1"_qs << true;
        QTest::newRow("localhost") << u"https://localhost:8443/v1"_qs << true;
        QTest::newRow("loopback") << u"https://127.0.0.1/v1"_qs << true;
        QTest::newRow("emulator host") << u"https://10.0.2.2:8080/v1"_qs << true;
        QTest::newRow("localhost in the path") << u"https://api.tambrel.app/localhost"_qs << true;
        QTest::newRow("empty") << QString() << true;
    }
    void releaseCheck()
    {
        QFETCH(QString, url);
        QFETCH(bool, dev);
        QCOMPARE(AppConfig::isDevApiUrl(url), dev);
        if (!dev) {
            AppConfig::assertReleaseSane(url);
            return;
        }
        try {
            AppConfig::assertReleaseSane(url);
            QFAIL("no exception");
        } catch (const StateError &e) {
            QCOMPARE(e.message(), QStringLiteral("release build points at a dev API: ") + url);
        }
    }

    // The tests never leave this machine: a build with them keeps every
    // address it knows on loopback, and counts as a development build so that
    // the release check lets it start.
    void aTestBuildKnowsOnlyThisMachine_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("ensemble server") << AppConfig::apiBaseUrl();
        QTest::newRow("web host") << QStringLiteral(TAMBREL_WEB_HOST);
        QTest::newRow("crash endpoint") << QStringLiteral(TAMBREL_CRASH_ENDPOINT);
    }
    void aTestBuildKnowsOnlyThisMachine()
    {
        QFETCH(QString, address);
        QVERIFY(AppConfig::isTestBuild());
        QVERIFY(AppConfig::isDevelopmentBuild());
        const QUrl url(address);
        QCOMPARE(url.scheme(), u"https"_qs);
        QVERIFY2(QHostAddress(url.host()).isLoopback(), qPrintable(address));
        AppConfig::assertReleaseSane();
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
