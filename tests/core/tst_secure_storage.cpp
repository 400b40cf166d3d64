// The protected store's access point over the in-memory store: keys, the
// passphrase, its single flight, failures, and the passphrase of database
// files that already exist.
#include "core/db/sqlite_encrypted_db.h"
#include "core/secure/secure_storage.h"
#include "data/music/services/music_db_service.h"
#include "support/run_task.h"

#include <QtTest>

namespace {
// The arguments are taken by value so that they live in the coroutine while it is suspended. *out
// is written only on success, so an empty string means not finished or failed, and it has to
// outlive the task.
QCoro::Task<> storePassInto(SecureStorage storage, QString dir, QString *out)
{
    *out = co_await storage.getOrCreateDbPass(dir);
}

// Opens (creating when missing) the encrypted file and returns its chart names.
QCoro::Task<QStringList> chartNames(Databases databases, QString dbName)
{
    const MusicFileList charts = co_await MusicDbService(databases.handle(dbName)).list();
    QStringList names;
    for (const MusicFileMeta &chart : charts)
        names << chart.name();
    // The names are already copied out; the file is closed so that a later Databases object does
    // not find it still open.
    co_await databases.handle(dbName)->closeDatabase();
    co_return names;
}

// Adding to a missing file creates it, and with it the first passphrase in the store.
QCoro::Task<> addChart(Databases databases, QString dbName, QString name)
{
    co_await MusicDbService(databases.handle(dbName)).add(name, QString(), QByteArrayLiteral("%PDF-1.4 test"));
    co_await databases.handle(dbName)->closeDatabase();
}

// Runs the task to its end and turns the outcome into text: empty on success, the type name for a
// failure of the protected store, the message for anything else. This lets a test tell a refusal
// by the store from a database that would not open.
QString failureOf(QCoro::Task<QStringList> task)
{
    try {
        runTask(std::move(task));
    } catch (const SecureStorageException &e) {
        return e.typeName();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

// Tests reach the in-memory store from two sides: through `storage`, as the application does, and
// directly through `store`, to switch failures on and to read what was written and how often.
// `databases` gets its passphrase from `storage` on opening a file, so one fault in the store can
// be followed up to a chart list that fails to load. startOver() swaps `storage` and `databases`
// but keeps the store and the directory.
class TestSecureStorage : public QObject {
    Q_OBJECT
    std::shared_ptr<MemorySecureStoreBackend> store;
    // The access point over it, as a process holds it, and the database
    // files in `dir`, which open with its passphrase as the root's do.
    SecureStorage storage;
    // Deletes the directory when replaced or destroyed. It is declared before `databases` so that
    // it is destroyed after it.
    std::unique_ptr<QTemporaryDir> dir;
    std::optional<Databases> databases;

    // A new process: nothing remembered but the store (and the files).
    void startOver()
    {
        storage = SecureStorage(store);
        // Comes after the new `storage`, because the callback captures a copy of it; in the other
        // order the databases would go on using the old one and what it remembers.
        databases.emplace(DatabaseEnvironment{
            .directory = dir->path(),
            .passphrase = [s = storage](QString directory) { return s.getOrCreateDbPass(std::move(directory)); }});
    }

private Q_SLOTS:
    // Runs before every test and data row, so store, counters and directory start empty.
    // startOver() comes last because it needs both.
    void init()
    {
        store = std::make_shared<MemorySecureStoreBackend>();
        dir = std::make_unique<QTemporaryDir>();
        startOver();
    }
    // Also runs after a failed test, which may have stopped with reads still failing, so that
    // switch is cleared before the files are deleted. `databases` goes here, before the next
    // init() replaces the directory under it.
    void cleanup()
    {
        startOver();
        store->failReads = false;
        runTask(databases->deleteAll());
        databases.reset();
    }

    void theSixteenKeys()
    {
        const QStringList keys = SecureKeys::all();
        QCOMPARE(keys.size(), 16);
        // A set drops duplicates, so 16 entries mean that no two keys share a name and overwrite
        // each other's value.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 16);
        for (const QString &k : keys)
            QVERIFY2(k.endsWith(QLatin1String("_v1")), qPrintable(k));
        QVERIFY(keys.contains(QStringLiteral("db_pass_v1")));
        QVERIFY(keys.contains(QStringLiteral("ui_drawer_header_logo_path_v1")));
    }

    void readWriteAndDeleteAll()
    {
        QCOMPARE(runTask(storage.readValue(SecureKeys::themeMode)), std::nullopt);
        runTask(storage.writeValue(SecureKeys::themeMode, QStringLiteral("dark")));
        runTask(storage.writeValue(SecureKeys::themeMode, QStringLiteral("system")));
        // An empty text is a value of its own: it reads back as empty, not as missing.
        runTask(storage.writeValue(SecureKeys::authAccessToken, QString()));
        QCOMPARE(runTask(storage.readValue(SecureKeys::themeMode)), std::optional<QString>(u"system"_qs));
        QCOMPARE(runTask(storage.readValue(SecureKeys::authAccessToken)), std::optional<QString>(QString()));
        // Fills every key first, so that a key deleteAll() leaves out would show up below.
        for (const QString &k : SecureKeys::all())
            runTask(storage.writeValue(k, QStringLiteral("x")));
        runTask(storage.deleteAll());
        for (const QString &k : SecureKeys::all())
            QCOMPARE(runTask(storage.readValue(k)), std::nullopt);
    }

    void storeFailuresReachTheCaller()
    {
        store->failReads = true;
        QVERIFY_THROWS_EXCEPTION(SecureStorageException, runTask(storage.readValue(SecureKeys::deviceId)));
        store->failReads = false;
        store->failWrites = true;
        QVERIFY_THROWS_EXCEPTION(SecureStorageException,
                                 runTask(storage.writeValue(SecureKeys::deviceId, QStringLiteral("a"))));
        // Only writes fail at this point, so deleting counts as a write.
        QVERIFY_THROWS_EXCEPTION(SecureStorageException, runTask(storage.deleteAll()));
    }

    void randomKeysUseTheAlphabetOnly()
    {
        const QString alphabet = SecureStorage::passphraseAlphabet();
        QCOMPARE(alphabet.size(), 75);
        // 26 small letters, 26 capitals, 10 digits and 13 signs make 75.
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
        // Placed in the store directly, which does not raise the write counter. The single write
        // expected below is therefore the new passphrase in both rows.
        if (stored)
            store->values.insert(SecureKeys::dbPass, *stored);
        const QString first = runTask(storage.getOrCreateDbPass(dir->path()));
        QVERIFY(SecureStorage::isValidPassphrase(first));
        QCOMPARE(store->values.value(SecureKeys::dbPass), first);
        QCOMPARE(runTask(storage.getOrCreateDbPass(dir->path())), first);
        QCOMPARE(store->writes, 1);
    }

    void concurrentFirstUsesShareOnePassphrase()
    {
        QString a, b, c;
        // All three start before any result is awaited, each with its own copy of `storage`, so
        // the copies have to share the run in progress. Otherwise each could find the store empty
        // and write a passphrase of its own, and files opened with an overwritten one could not be
        // opened again.
        runDetached(storePassInto(storage, dir->path(), &a), QStringLiteral("a"));
        runDetached(storePassInto(storage, dir->path(), &b), QStringLiteral("b"));
        runDetached(storePassInto(storage, dir->path(), &c), QStringLiteral("c"));
        QTRY_VERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        QCOMPARE(a, b);
        QCOMPARE(b, c);
        QCOMPARE(store->writes, 1);
        QCOMPARE(store->values.value(SecureKeys::dbPass), a);
    }

    void aPassphraseThatCouldNotBeStoredIsNotUsed()
    {
        store->failWrites = true;
        // The failure must reach the caller instead of a passphrase: a file encrypted with one
        // that was never stored would be unreadable after a restart.
        QVERIFY_THROWS_EXCEPTION(SecureStorageException, runTask(storage.getOrCreateDbPass(dir->path())));
        // The failed run is not remembered: the next opening tries again.
        store->failWrites = false;
        const QString pass = runTask(storage.getOrCreateDbPass(dir->path()));
        QCOMPARE(store->values.value(SecureKeys::dbPass), pass);
    }

    // A dismissed or timed-out unlock prompt, a locked keyring, no Secret
    // Service: while database files exist, none of them may lead to a new
    // passphrase, and the next try opens the files with the old one.
    void aMissingPassphraseNeverReplacesTheOneOfExistingFiles_data()
    {
        QTest::addColumn<bool>("notFound");
        QTest::newRow("prompt dismissed (not found)") << true;
        QTest::newRow("store unreadable") << false;
    }
    void aMissingPassphraseNeverReplacesTheOneOfExistingFiles()
    {
        QFETCH(bool, notFound);
        runTask(addChart(*databases, QStringLiteral("app.db"), QStringLiteral("Autumn Leaves")));
        const QString pass = store->values.value(SecureKeys::dbPass);
        QVERIFY(SecureStorage::isValidPassphrase(pass));
        // The baseline: from here on, neither the failed opening nor the successful one may write
        // to the store.
        const int writes = store->writes;

        // A new process: nothing remembered but the store and the file.
        startOver();
        // notFoundReads covers one read and then runs out, while failReads holds until it is
        // cleared below.
        if (notFound)
            store->notFoundReads = 1;
        else
            store->failReads = true;
        // The type matters: an error from the database itself would mean that the file had been
        // tried with some other passphrase.
        QCOMPARE(failureOf(chartNames(*databases, QStringLiteral("app.db"))), u"SecureStorageException"_qs);
        QCOMPARE(store->writes, writes);
        QCOMPARE(store->values.value(SecureKeys::dbPass), pass);

        store->failReads = false;
        // Uses the same `databases` as the failed try, so the failure must not be remembered
        // either.
        QCOMPARE(runTask(chartNames(*databases, QStringLiteral("app.db"))), QStringList{u"Autumn Leaves"_qs});
        QCOMPARE(store->values.value(SecureKeys::dbPass), pass);
        QCOMPARE(store->writes, writes);
    }

    void onlyEmptyOrForeignFilesStillLetAFirstPassphraseBeMade()
    {
        // A file of zero bytes has nothing encrypted in it that a new passphrase could lock away,
        // even under a database's name.
        QFile empty(dir->filePath(u"app.db"_qs));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QFile other(dir->filePath(u"notes.txt"_qs));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("x");
        other.close();
        QVERIFY(SecureStorage::isValidPassphrase(runTask(storage.getOrCreateDbPass(dir->path()))));
        QCOMPARE(store->writes, 1);
    }
};

// Runs without a GUI application; the core event loop is enough for the coroutines and
// QTRY_VERIFY.
QTEST_GUILESS_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
