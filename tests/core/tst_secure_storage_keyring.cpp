// The protected store against the real Secret Service of a private D-Bus
// session (the test command starts one with an unlocked keyring).
#include "core/secure/secure_storage.h"
#include "support/run_task.h"

#include <QUuid>
#include <QtTest>

class TestSecureStorageKeyring : public QObject {
    Q_OBJECT
    QString service;
    SecureStorage storage;

    // What the Secret Service itself holds for our service, seen from outside the process.
    QString secretServiceListing()
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                   QStringLiteral("server"), service});
        if (!tool.waitForFinished(10000))
            return {};
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus: run this through scripts/test");
        // A service of its own so that a developer's real keyring is never touched.
        service = QStringLiteral("TambrelTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        storage = SecureStorage(std::make_shared<KeychainSecureStoreBackend>(service));
    }

    void valuesRoundTripThroughTheKeyring()
    {
        QCOMPARE(runTask(storage.readValue(SecureKeys::deviceId)), std::nullopt);
        const QString unicode = QStringLiteral("Größe ♫ \"quoted\" 'x'");
        runTask(storage.writeValue(SecureKeys::deviceId, unicode));
        QCOMPARE(runTask(storage.readValue(SecureKeys::deviceId)), std::optional<QString>(unicode));
        runTask(storage.writeValue(SecureKeys::deviceId, QStringLiteral("second")));
        QCOMPARE(runTask(storage.readValue(SecureKeys::deviceId)), std::optional<QString>(u"second"_qs));
        // Stored in the keyring, not in some fallback file.
        const QString listing = secretServiceListing();
        QVERIFY2(listing.contains(SecureKeys::deviceId), qPrintable(listing));
    }

    void passphraseIsStoredInTheKeyring()
    {
        const QString pass = runTask(storage.getOrCreateDbPass(QString()));
        QVERIFY(SecureStorage::isValidPassphrase(pass));
        QCOMPARE(runTask(storage.readValue(SecureKeys::dbPass)), std::optional<QString>(pass));
        QCOMPARE(runTask(storage.getOrCreateDbPass(QString())), pass);
    }

    void deleteAllEmptiesEveryKey()
    {
        runTask(storage.writeValue(SecureKeys::themeMode, QStringLiteral("dark")));
        runTask(storage.deleteAll());
        for (const QString &k : SecureKeys::all())
            QCOMPARE(runTask(storage.readValue(k)), std::nullopt);
        QVERIFY(!secretServiceListing().contains(QLatin1String("_v1")));
    }
};

QTEST_GUILESS_MAIN(TestSecureStorageKeyring)
#include "tst_secure_storage_keyring.moc"
