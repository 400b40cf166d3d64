// Storage figures, removing a context's file, optimised copies, and the wipe.
#include "core/storage/app_files.h"
#include "core/storage/app_reset_service.h"
#include "core/storage/optimised_copies_usage.h"
#include "core/storage/storage_usage.h"
#include "data/ensemble_cache/ensemble_cache.h"
#include "data/music/services/music_db_service.h"
#include "data/music/services/setlist_db_service.h"
#include "support/db_test_env.h"

#include <QtTest>

using namespace testsupport;

namespace {
// Adds one cached copy and one "optimised" choice per chart, under the hashes sha0, sha1 and so
// on. The handle is taken by value, so it lives until the coroutine ends. With zero charts the
// database is still opened but gets no rows.
QCoro::Task<> addCopies(std::shared_ptr<SqliteEncryptedDb> handle, int charts, int bytesEach)
{
    auto db = co_await handle->_init();
    for (int i = 0; i < charts; ++i) {
        // The size goes into a column of its own beside the bytes; both come from bytesEach, so
        // they agree.
        co_await db->execute(QStringLiteral("INSERT INTO enhanced_pdf_cache (source_sha, settings_hash, bytes, byte_size, page_count, "
                                            "created_at, last_used_at) VALUES (?, ?, ?, ?, 1, 1, 1)"),
                             {QStringLiteral("sha%1").arg(i), QStringLiteral("h"), QByteArray(bytesEach, 'x'), bytesEach});
        co_await db->execute(QStringLiteral("INSERT INTO chart_optimisation (source_sha, choice, updated_at) VALUES (?, ?, 1)"),
                             {QStringLiteral("sha%1").arg(i), QStringLiteral("optimised")});
    }
}

QCoro::Task<qint64> countRows(std::shared_ptr<SqliteEncryptedDb> handle, QString table)
{
    auto db = co_await handle->_init();
    // SQL can't bind a table name as a parameter, so it is joined to the text; callers pass fixed
    // names.
    co_return (co_await db->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table)).value("n").toLongLong();
}

// Global because countKeyWipe() is handed over as a plain function and has no object to count in.
// A test that uses it sets it back to 0 first.
int keyWipes = 0;
QCoro::Task<> countKeyWipe()
{
    ++keyWipes;
    co_return;
}
QCoro::Task<> failKeyWipe()
{
    throw AppException(QStringLiteral("store locked"));
    // Not reached, but it makes the function a coroutine. Without it the exception would leave at
    // the call itself, and not when the returned task is awaited.
    co_return;
}

// Keeps the order of the entries, so that comparing the result checks the sorting too.
QStringList labels(const QList<OptimisedCopiesEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.label;
    return out;
}
} // namespace

class TestStorageUsage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatsSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 KB";
        QTest::newRow("negative") << qint64(-5) << "0 KB";
        QTest::newRow("one byte") << qint64(1) << "0 KB";
        // Below a megabyte, sizes are rounded to whole KB: 512 / 1024 = 0.5 becomes 1, while a
        // single byte becomes 0.
        QTest::newRow("half a KB") << qint64(512) << "1 KB";
        // The unit is chosen from the byte count before rounding: 1048575 is still under 1048576,
        // so it stays in KB and rounds up to 1024.
        QTest::newRow("just below a MB") << qint64(1048575) << "1024 KB";
        QTest::newRow("a MB") << qint64(1048576) << "1.0 MB";
        // 1310720 / 1048576 = 1.25, shown with one decimal as 1.3.
        QTest::newRow("1.25 MB") << qint64(1310720) << "1.3 MB";
        QTest::newRow("a GB") << qint64(1073741824) << "1.0 GB";
        QTest::newRow("2.5 GB") << qint64(2684354560) << "2.5 GB";
    }
    void formatsSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(StorageUsage::format(bytes), text);
    }

    void measuresEveryContextFileWithItsCompanions()
    {
        DbTestEnv env;
        env.writeFile(QStringLiteral("app.db"), QByteArray(100, 'a'));
        env.writeFile(QStringLiteral("app.db-wal"), QByteArray(20, 'a'));
        env.writeFile(QStringLiteral("app.db-shm"), QByteArray(3, 'a'));
        env.writeFile(QStringLiteral("ensemble_e1.db"), QByteArray(10, 'a'));
        env.writeFile(QStringLiteral("ensemble_gone.db"), QByteArray(7, 'a'));
        // Nothing stands between prefix and ending, yet the file counts as an ensemble whose id is
        // the empty string.
        env.writeFile(QStringLiteral("ensemble_.db"), QByteArray(1, 'a'));
        // A companion without its main file must give no entry, nor may a database with another
        // name.
        env.writeFile(QStringLiteral("ensemble_lone.db-wal"), QByteArray(5, 'a'));
        env.writeFile(QStringLiteral("other.db"), QByteArray(5, 'a'));
        // A folder with a fitting name must not be taken for a database file.
        QDir(env.dir()).mkdir(QStringLiteral("ensemble_dir.db"));

        const auto entries = await(StorageUsage::measure(env.databases(), {{QStringLiteral("e1"), QStringLiteral("Brass Band")}}));
        // The personal library and the ensembles "e1", "gone" and "".
        QCOMPARE(entries.size(), 4);
        // The companions count towards the file they belong to: 100 + 20 + 3 = 123 bytes.
        QCOMPARE(entries.first(), (StorageEntry{StorageKind::localLibrary, "Personal library", std::nullopt, 123, "app.db"}));
        // Looked up by id, since this test doesn't fix the order of the ensembles.
        QHash<QString, StorageEntry> byId;
        for (const auto &e : entries.mid(1)) {
            QCOMPARE(e.kind, StorageKind::ensemble);
            byId.insert(*e.ensembleId, e);
        }
        QCOMPARE(byId.keys().size(), 3);
        QCOMPARE(byId.value("e1").label, QStringLiteral("Brass Band"));
        QCOMPARE(byId.value("e1").bytes, 10);
        // Its id is missing from the names passed in, so a general label takes the place of the
        // name.
        QCOMPARE(byId.value("gone").label, QStringLiteral("Ensemble (no longer joined)"));
        QVERIFY(byId.contains(QString("")));
    }

    void missingFolderGivesOnlyAnEmptyPersonalEntry()
    {
        DbTestEnv env;
        // This folder is not created. Measuring reports the personal library with 0 bytes, while
        // the optimised copies give no entry and deleting finds nothing to delete.
        const Databases notYet = env.databasesOver(env.path(QStringLiteral("not-yet")));
        const auto entries = await(StorageUsage::measure(notYet, {}));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().bytes, 0);
        QVERIFY(await(OptimisedCopiesUsage::measure(notYet, {})).isEmpty());
        QCOMPARE(await(notYet.deleteAll()), QStringList());
    }

    void removeDeletesTheEntrysFile()
    {
        DbTestEnv env;
        await(EnsembleCache(env.databases(), QStringLiteral("e1")).putPart(QStringLiteral("p"), QStringLiteral("Tuba")));
        await(SetlistDbService(env.db()).create(QStringLiteral("Gig")));
        // Label and size are left blank: kind and ensemble id are enough to find the file.
        await(StorageUsage::remove(env.databases(), StorageEntry{StorageKind::ensemble, {}, QStringLiteral("e1"), 0}));
        QVERIFY(!QFileInfo::exists(env.path(QStringLiteral("ensemble_e1.db"))));
        QVERIFY(QFileInfo::exists(env.path()));
        await(StorageUsage::remove(env.databases(), StorageEntry{StorageKind::ensemble, {}, std::nullopt, 0})); // nothing
        await(StorageUsage::remove(env.databases(), StorageEntry{StorageKind::localLibrary, {}, std::nullopt, 0}));
        // An empty folder also means that no -wal or -shm companion was left behind.
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), QStringList());
    }

    void optimisedCopiesAreMeasuredPerDatabaseAndSortedByLabel()
    {
        DbTestEnv env;
        await(addCopies(env.db(), 2, 1000));
        await(addCopies(env.db(QStringLiteral("ensemble_a.db")), 1, 10));
        await(addCopies(env.db(QStringLiteral("ensemble_z.db")), 3, 10));
        // Has no copies and therefore must not appear in the result, although its name is known.
        await(addCopies(env.db(QStringLiteral("ensemble_none.db")), 0, 0));
        // A file that can't be read as a database is left out and must not stop the others from
        // being measured.
        env.writeFile(QStringLiteral("ensemble_broken.db"), "not a database at all, just text");
        const QHash<QString, QString> names{{"a", "alto group"}, {"z", "Zither club"}, {"none", "Nothing"}, {"broken", "Broken"}};

        const auto entries = await(OptimisedCopiesUsage::measure(env.databases(), names));
        // Sorting tells capitals from small letters: 'Z' comes before 'a' by character code, so
        // "Zither club" precedes "alto group".
        QCOMPARE(labels(entries), (QStringList{"Personal library", "Zither club", "alto group"}));
        // Two copies of 1000 bytes each.
        QCOMPARE(entries[0].bytes, 2000);
        QCOMPARE(entries[0].charts, 2);
        QCOMPARE(entries[0].dbName, QStringLiteral("app.db"));
        QVERIFY(!entries[0].ensembleId.has_value());
        QCOMPARE(entries[1].charts, 3);
        QCOMPARE(entries[1].ensembleId.value(), QStringLiteral("z"));

        // Clearing empties both tables, the copies and the choices, in this one database; the two
        // copies in the personal library must survive.
        await(OptimisedCopiesUsage::clear(env.databases(), entries[1]));
        QCOMPARE(await(countRows(env.db(QStringLiteral("ensemble_z.db")), "enhanced_pdf_cache")), 0);
        QCOMPARE(await(countRows(env.db(QStringLiteral("ensemble_z.db")), "chart_optimisation")), 0);
        QCOMPARE(await(countRows(env.db(), "enhanced_pdf_cache")), 2);
    }

    void wipeDeletesFilesThenKeys()
    {
        DbTestEnv env;
        keyWipes = 0;
        const AppResetService reset(env.databases(), WorkFence(), SecureStorage(std::make_shared<MemorySecureStoreBackend>()), countKeyWipe);
        // Held until the test ends, so the wipe has to cope with a database handle that is still
        // in use.
        auto h = env.db();
        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        await(MusicDbService(env.db(QStringLiteral("ensemble_e1.db"))).list());
        // Not a database, so the wipe must leave it where it is.
        env.writeFile(QStringLiteral("keep.txt"), "x");
        await(reset.resetAll());
        QCOMPARE(keyWipes, 1);
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), QStringList{"keep.txt"});
        // Asks for the database again after the wipe: the new file opens and no longer knows the
        // setlist "Gig".
        QVERIFY(await(SetlistDbService(env.db()).list()).isEmpty()); // a fresh file
    }

    void failedKeyWipeIsReportedAsFailed()
    {
        DbTestEnv env;
        const AppResetService reset(env.databases(), WorkFence(), SecureStorage(std::make_shared<MemorySecureStoreBackend>()), failKeyWipe);
        // The error from the key wipe must come out of resetAll() with its own message, so that a
        // reset with keys left over isn't taken for a complete one.
        QCOMPARE(failureText(reset.resetAll()), QStringLiteral("AppException: store locked"));
    }

    void deleteIfExistsNeverFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("legacy.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        await(AppFiles::deleteIfExists(path));
        QVERIFY(!QFileInfo::exists(path));
        // The file is already gone by now; a missing file, like the empty path after it, counts as
        // done.
        await(AppFiles::deleteIfExists(path));
        await(AppFiles::deleteIfExists(QString()));
        await(AppFiles::deleteIfExists(dir.path())); // a folder is left alone
        QVERIFY(QFileInfo(dir.path()).isDir());
    }
};

QTEST_GUILESS_MAIN(TestStorageUsage)
#include "tst_storage_usage.moc"
