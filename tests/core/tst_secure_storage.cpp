// The protected store's access point over the in-memory store: keys, the
// passphrase, its single flight, failures.
#include "core/secure/secure_storage.h"
#include "support/run_task.h"

#include <QtTest>

namespace {
QCoro::Task<> storePassInto(QString *out)
{
    *out = co_await SecureStorage::getOrCreateDbPass();
}
} // namespace

class TestSecureStorage : public QObject {
    Q_OBJECT
    std::shared_ptr<MemorySecureStoreBackend> store;

private Q_SLOTS:
    void init()
    {
        store = std::make_shared<MemorySecureStoreBackend>();
        SecureStorage::setBackend(store);
    }

    void theSixteenKeys()
    {
        const QStringList keys = SecureKeys::all();
        QCOMPARE(keys.size(), 16);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 16);
        for (const QString &k : keys)
            QVERIFY2(k.endsWith(QLatin1String("_v1")), qPrintable(k));
        QVERIFY(keys.contains(QStringLiteral("db_pass_v1")));
        QVERIFY(keys.contains(QStringLiteral("ui_drawer_header_logo_path_v1")));
    }

    void readWriteAndDeleteAll()
    {
        QCOMPARE(runTask(SecureStorage::readValue(SecureKeys::themeMode)), std::nullopt);
        runTask(SecureStorage::writeValue(SecureKeys::themeMode, QStringLiteral("dark")));
        runTask(SecureStorage::writeValue(SecureKeys::themeMode, QStringLiteral("system")));
        runTask(SecureStorage::writeValue(SecureKeys::authAccessToken, QString()));
        QCOMPARE(runTask(SecureStorage::readValue(SecureKeys::themeMode)), std::optional<QString>(u"system"_qs));
        QCOMPARE(runTask(SecureStorage::readValue(SecureKeys::authAccessToken)), std::optional<QString>(QString()));
        for (const QString &k : SecureKeys::all())
            runTask(SecureStorage::writeValue(k, QStringLiteral("x")));
        runTask(SecureStorage::deleteAll());
        for (const QString &k : SecureKeys::all())
            QCOMPARE(runTask(SecureStorage::readValue(k)), std::nullopt);
    }

    void storeFailuresReachTheCaller()
    {
        store->failReads = true;
        QVERIFY_THROWS_EXCEPTION(SecureStorageException, runTask(SecureStorage::readValue(SecureKeys::deviceId)));
        store->failReads = false;
        store->failWrites = true;
        QVERIFY_THROWS_EXCEPTION(SecureStorageException,
                                 runTask(SecureStorage::writeValue(SecureKeys::deviceId, QStringLiteral("a"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageException, runTask(SecureStorage::deleteAll()));
    }

    void randomKeysUseTheAlphabetOnly()
    {
        const QString alphabet = SecureStorage::passphraseAlphabet();
        QCOMPARE(alphabet.size(), 75);
        QCOMPARE(alphabet, QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#%^&*()_-+="));
        QSet<QChar> seen;
        for (int i = 0; i < 200; ++i) {
            const QString key = SecureStorage::_randomKey();
            QCOMPARE(key.size(), 48);
            QVERIFY(SecureStorage::isValidPassphrase(key));
            for (QChar c : key)
                seen.insert(c);
        }
        // 9600 draws leave no character of the 75 out (chance of a miss ~1e-52).
        QCOMPARE(seen.size(), 75);
    }

    void passphraseIsCreatedOnceAndReadAfterwards_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("fresh installation") << std::optional<QString>();
        QTest::newRow("empty text counts as missing") << std::optional<QString>(QString());
    }
    void passphraseIsCreatedOnceAndReadAfterwards()
    {
        QFETCH(std::optional<QString>, stored);
        if (stored)
            store->values.insert(SecureKeys::dbPass, *stored);
        const QString first = runTask(SecureStorage::getOrCreateDbPass());
        QVERIFY(SecureStorage::isValidPassphrase(first));
        QCOMPARE(store->values.value(SecureKeys::dbPass), first);
        QCOMPARE(runTask(SecureStorage::getOrCreateDbPass()), first);
        QCOMPARE(store->writes, 1);
    }

    void concurrentFirstUsesShareOnePassphrase()
    {
        QString a, b, c;
        runDetached(storePassInto(&a), QStringLiteral("a"));
        runDetached(storePassInto(&b), QStringLiteral("b"));
        runDetached(storePassInto(&c), QStringLiteral("c"));
        QTRY_VERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        QCOMPARE(a, b);
        QCOMPARE(b, c);
        QCOMPARE(store->writes, 1);
        QCOMPARE(store->values.value(SecureKeys::dbPass), a);
    }

    void aPassphraseThatCouldNotBeStoredIsNotUsed()
    {
        store->failWrites = true;
        QVERIFY_THROWS_EXCEPTION(SecureStorageException, runTask(SecureStorage::getOrCreateDbPass()));
        // The failed run is not remembered: the next opening tries again.
        store->failWrites = false;
        const QString pass = runTask(SecureStorage::getOrCreateDbPass());
        QCOMPARE(store->values.value(SecureKeys::dbPass), pass);
    }
};

QTEST_GUILESS_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
