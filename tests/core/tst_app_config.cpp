// The release check: a release must never talk to a development server.
#include "core/config/app_config.h"
#include "core/exceptions/app_exception.h"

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

    void theBuiltInAddressPassesTheCheck()
    {
        QVERIFY(AppConfig::apiBaseUrl().startsWith(QLatin1String("https://")));
        QVERIFY(!AppConfig::isDevApiUrl());
        AppConfig::assertReleaseSane();
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
