// The encrypted database files: registry, lazy shared open, close and reopen,
// deletions, names, encryption at rest, and the migration run. The library's
// and the ensemble cache's statements stand for any statement that opens a
// file.
#include "core/db/migrations.h"
#include "core/db/sqlite_encrypted_db.h"
#include "data/ensemble_cache/ensemble_cache.h"
#include "data/music/services/music_db_service.h"
#include "data/music/services/setlist_db_service.h"
#include "support/db_test_env.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace testsupport;

namespace {
// Puts encrypted files on disk in chosen states and checks what opening, sharing, migrating,
// closing and deleting do to them. Two routes lead to a file: a registry handle, whose first
// statement opens and migrates it, and SqliteDatabase::open with an EncryptedOpenFactory, which
// opens a set of connections on a path without a handle. Helpers that overlap work start their
// tasks before awaiting the first, because QCoro tasks run at once up to their first suspension.
// Helpers that open a set themselves also close it, so the next step can open, rename or read the
// file.
QCoro::Task<QStringList> tableNames(std::shared_ptr<SqliteEncryptedDb> h)
{
    auto db = co_await h->_init();
    const DbRows rows = co_await db->select(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name"),
        {QStringLiteral("table")});
    QStringList names;
    for (const auto &r : rows)
        names << r.value(QStringLiteral("name")).toString();
    co_return names;
}

QCoro::Task<DbRows> query(std::shared_ptr<SqliteEncryptedDb> h, QString sql)
{
    auto db = co_await h->_init();
    co_return co_await db->select(sql);
}

QCoro::Task<QStringList> columns(std::shared_ptr<SqliteEncryptedDb> h, QString table)
{
    auto db = co_await h->_init();
    const DbRows rows = co_await db->select(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    QStringList names;
    for (const auto &r : rows)
        names << r.value(QStringLiteral("name")).toString();
    co_return names;
}

// Writes a file the way an older release left it: migrated up to `version`.
QCoro::Task<> makeFileAtVersion(QString path, int version, QString chartName)
{
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, QString::fromLatin1(DbTestEnv::passphrase)));
    // The migrations and the chart are committed together. The insert names files.content, which
    // the schema of version 12 no longer has, so this helper serves versions up to 11. It leaves
    // out sha, since the oldest files made here don't count on that column.
    co_await db->writeTransaction([version, chartName](SqliteConnection &c) {
        migrations::applyUpTo(c, version);
        c.execute(QStringLiteral("INSERT INTO files (name, mime, created_at, content) VALUES (?, ?, ?, ?)"),
                  {chartName, QStringLiteral("application/pdf"), 1, QByteArray("%PDF-1.4")});
    });
    co_await db->close();
}

// Opening the handle first brings the file to the current version, then a record for a higher one
// is added. The close matters: the record is looked at when the file is opened again.
QCoro::Task<> bumpVersion(std::shared_ptr<SqliteEncryptedDb> h, int version)
{
    auto db = co_await h->_init();
    co_await db->execute(QStringLiteral("INSERT INTO _migrations(id, down_migrations) VALUES(?, NULL)"), {version});
    co_await h->closeDatabase();
}

QCoro::Task<> twoListsAtOnce(std::shared_ptr<SqliteEncryptedDb> h, int *done)
{
    MusicDbService music(h);
    // Both calls are made before either is awaited, so the second asks for the database while the
    // first is still opening it. Awaiting each in turn would test no overlap.
    auto a = music.list();
    auto b = music.list();
    co_await std::move(a);
    co_await std::move(b);
    *done = 2;
}

QCoro::Task<> twoClosesAtOnce(std::shared_ptr<SqliteEncryptedDb> h)
{
    // The second close is asked for before the first is awaited, and both have to complete.
    auto a = h->closeDatabase();
    auto b = h->closeDatabase();
    co_await std::move(a);
    co_await std::move(b);
}

// A read still running on an old handle while its file is deleted.
QCoro::Task<QString> readDuringDeletion(Databases databases, std::shared_ptr<SqliteEncryptedDb> h)
{
    MusicDbService music(h);
    // The read starts before the deletion does. Its outcome is left open: the result is an empty
    // text if it finished, or the error if the deletion got there first.
    auto read = music.list();
    auto deletion = databases.deleteFile(h->dbName());
    QString readError;
    try {
        co_await std::move(read);
    } catch (const std::exception &e) {
        readError = errorText(e);
    }
    // Awaited outside the try block, so a failed deletion reaches the test instead of passing for
    // a read error.
    co_await std::move(deletion);
    co_return readError;
}

// A connection keyed the plain way: the passphrase given to this one
// connection, which derives the page key itself.
std::unique_ptr<SqliteConnection> keyedConnection(const QString &path, bool readOnly, const QString &pass)
{
    auto c = SqliteConnection::open(path, readOnly);
    c->execute(QStringLiteral("PRAGMA key = '%1'").arg(pass));
    return c;
}

QByteArray randomBytes(int size, quint32 seed)
{
    // The array starts uninitialised and is filled in whole 32-bit words, so size must be a
    // multiple of 4 or the last bytes stay undefined. The same seed gives the same bytes on each
    // run.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

QCoro::Task<QList<QVariant>> chartThroughTheSet(QString path, qint64 id)
{
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, QString::fromLatin1(DbTestEnv::passphrase)));
    QList<QVariant> out;
    // A coroutine can't await inside a catch block, so the exception is kept, the set is closed,
    // and only then is it thrown on.
    std::exception_ptr failure;
    try {
        const DbRow cipher = co_await db->selectOne(QStringLiteral("PRAGMA cipher"));
        const DbRow check = co_await db->selectOne(QStringLiteral("PRAGMA integrity_check"));
        const DbRow chart = co_await db->selectOne(QStringLiteral("SELECT name, content FROM files WHERE id = ?"), {id});
        // Callers pick answers by position: 0 is the cipher, 1 the integrity check, 2 the name and
        // 3 the content.
        out << cipher.first() << check.first() << chart.value("name") << chart.value("content");
    } catch (...) {
        failure = std::current_exception();
    }
    co_await db->close();
    if (failure)
        std::rethrow_exception(failure);
    co_return out;
}

QCoro::Task<QStringList> chartNamesOnEveryReader(QString path)
{
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, QString::fromLatin1(DbTestEnv::passphrase)));
    // Waits for the read-only connections before counting them; reads sent earlier could share the
    // few that were ready.
    const int ready = co_await db->readersSettled();
    // As many reads at once as there are readers: each lands on its own.
    std::vector<QCoro::Task<DbRows>> reads;
    // All reads are started before the first is awaited. Awaited one by one, they could all be
    // served by the same connection.
    for (int i = 0; i < ready; ++i)
        reads.push_back(db->select(QStringLiteral("SELECT name FROM files ORDER BY id")));
    QStringList names;
    for (auto &r : reads)
        for (const DbRow &row : co_await std::move(r))
            names << row.value("name").toString();
    co_await db->close();
    // The count goes in front as text, so one list comparison checks both the number of
    // connections and what each read.
    names.prepend(QString::number(ready));
    co_return names;
}

// "PRAGMA cipher" on the primary, then the number of read-only connections
// and the answer of each, all asked at once.
QCoro::Task<QStringList> cipherOfEveryConnection(QString path)
{
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, QString::fromLatin1(DbTestEnv::passphrase)));
    QStringList out;
    // onPrimary is needed to reach the writing connection, since select() and selectOne() go to
    // the read-only ones.
    out << co_await db->onPrimary([](SqliteConnection &c) { return c.selectOne(QStringLiteral("PRAGMA cipher")).first().toString(); });
    const int ready = co_await db->readersSettled();
    out << QString::number(ready);
    std::vector<QCoro::Task<DbRow>> reads;
    for (int i = 0; i < ready; ++i)
        reads.push_back(db->selectOne(QStringLiteral("PRAGMA cipher")));
    for (auto &r : reads)
        out << (co_await std::move(r)).first().toString();
    co_await db->close();
    co_return out;
}

// Reads asked for at once right after the open, while only the first
// read-only connection is keyed: each answer, then the number of connections
// ready once all are asked for.
QCoro::Task<QStringList> readsAtOnceAfterTheOpen(QString path, int reads)
{
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, QString::fromLatin1(DbTestEnv::passphrase)));
    std::vector<QCoro::Task<DbRow>> pending;
    // Where i is a multiple of 3 the query counts to 200000, otherwise to 1: of 12 reads, numbers
    // 0, 3, 6 and 9 are the long ones. The inner SELECT takes the chart's name from the file, so a
    // right answer needs a properly keyed connection.
    for (int i = 0; i < reads; ++i) {
        // Some long enough to keep a connection busy while the others wait.
        pending.push_back(db->selectOne(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "SELECT (SELECT name FROM files) AS name, count(*) AS c FROM n"),
            {i % 3 == 0 ? 200000 : 1}));
    }
    QStringList out;
    // Answers are gathered in the order they were asked for, whichever finishes first.
    for (auto &read : pending)
        out << (co_await std::move(read)).value("name").toString();
    out << QString::number(co_await db->readersSettled());
    co_await db->close();
    co_return out;
}

QCoro::Task<bool> openThenCloseAtOnce(QString path)
{
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, QString::fromLatin1(DbTestEnv::passphrase)));
    co_await db->close(); // readers are most likely still being keyed
    co_return db->isClosed();
}

// What the committed file written by an earlier release holds: one chart
// whose bytes span overflow pages, and a setlist with it.
const QString kEarlierChart = QStringLiteral("Earlier release chart");
const QString kEarlierSetlist = QStringLiteral("Earlier release set");
QByteArray earlierChartBytes()
{
    // The 9 bytes of the header and 24576 random ones make 24585, several pages' worth. Size and
    // seed are fixed because the committed files are compared with this result; changing either
    // would fail that comparison.
    return QByteArray("%PDF-1.4\n") + randomBytes(24 * 1024, 14);
}

// Writes what fileOfAnEarlierReleaseOpens expects to find: one chart and one setlist with a single
// entry. A change here has to go together with that test and its committed files.
QCoro::Task<> writeEarlierReleaseFile(std::shared_ptr<SqliteEncryptedDb> h)
{
    const qint64 chart = co_await MusicDbService(h).add(kEarlierChart, QString(), earlierChartBytes());
    SetlistDbService setlists(h);
    const qint64 setlist = co_await setlists.create(kEarlierSetlist);
    co_await setlists.appendFile(setlist, chart);
    co_await h->closeDatabase();
}

QCoro::Task<> writeThenFail(std::shared_ptr<SqliteEncryptedDb> h)
{
    auto db = co_await h->_init();
    co_await db->writeTransaction([](SqliteConnection &c) {
        c.execute(QStringLiteral("INSERT INTO setlists (name, created_at) VALUES (?, ?)"), {QStringLiteral("gone"), 1});
        // Thrown after an insert that succeeded, so the transaction has something to undo.
        throw RepositoryException(QStringLiteral("midway"));
    });
}
} // namespace

class TestSqliteEncryptedDb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void instanceIsOnePerName()
    {
        DbTestEnv env;
        QCOMPARE(env.db(), env.db(QStringLiteral("app.db")));
        QVERIFY(env.db() != env.db(QStringLiteral("ensemble_x.db")));
        // Asking for a handle only registers it. The file is made by the first statement.
        QVERIFY(!QFileInfo::exists(env.path()));
    }

    void firstStatementCreatesTheWholeSchema()
    {
        DbTestEnv env;
        auto h = env.db();
        QVERIFY(await(MusicDbService(h).list()).isEmpty());
        QVERIFY(QFileInfo::exists(env.path()));
        // An exact list, so a migration that adds a table has to add it here. The underscore sorts
        // before lowercase letters, which puts _migrations first.
        QCOMPARE(await(tableNames(h)),
                 (QStringList{"_migrations", "avatars", "chart_optimisation", "enhanced_pdf_cache", "ensemble_files",
                              "ensemble_parts", "ensemble_setlist_items", "ensemble_setlists", "ensemble_sync_state",
                              "ensemble_titles", "file_contents", "files", "setlist_items", "setlists"}));
        const DbRows record = await(query(h, QStringLiteral("SELECT id, down_migrations FROM _migrations ORDER BY id")));
        // One record for each migration. A new one changes this number, the same number in
        // versionSixFileIsMigrated, and the versions 13 and 12 in newerFileIsRefusedUnchanged.
        QCOMPARE(record.size(), 12);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(record[i].value("id").toInt(), i + 1);
            QVERIFY(record[i].value("down_migrations").isNull());
        }
        const DbRows indexes = await(query(h, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name")));
        QStringList indexNames;
        for (const auto &r : indexes)
            indexNames << r.value("name").toString();
        QCOMPARE(indexNames, (QStringList{"idx_ensemble_files_sha", "idx_ensemble_files_title",
                                          "idx_ensemble_setlist_items_order", "idx_files_created_at",
                                          "idx_files_last_opened", "idx_setlist_items_order",
                                          "idx_setlist_items_setlist_id", "idx_setlists_created_at",
                                          "idx_setlists_last_opened"}));
        // The chart's bytes are not in this table: they sit in file_contents under file_id.
        // Columns are compared in table order, so a new one has to be added at its place.
        QCOMPARE(await(columns(h, QStringLiteral("files"))),
                 (QStringList{"id", "name", "mime", "created_at", "last_opened_at", "sha"}));
        QCOMPARE(await(columns(h, QStringLiteral("file_contents"))), (QStringList{"file_id", "content"}));
        QCOMPARE(await(columns(h, QStringLiteral("ensemble_titles"))),
                 (QStringList{"id", "name", "composer", "arranger", "removed", "created_at"}));
        QCOMPARE(await(columns(h, QStringLiteral("enhanced_pdf_cache"))),
                 (QStringList{"source_sha", "settings_hash", "bytes", "byte_size", "page_count", "created_at",
                              "last_used_at", "transforms"}));
        // The journal mode decides which companions lie beside the file; other tests count on -wal
        // and -shm being there while it is open.
        const DbRows mode = await(query(h, QStringLiteral("PRAGMA journal_mode")));
        QCOMPARE(mode.first().value("journal_mode").toString(), QStringLiteral("wal"));
    }

    void concurrentFirstUsesShareOneOpen()
    {
        DbTestEnv env;
        auto h = env.db();
        int done = 0;
        await(twoListsAtOnce(h, &done));
        QCOMPARE(done, 2);
        // Each open reads the passphrase, so a single read shows that the second list joined the
        // open already under way.
        QCOMPARE(env.passphraseReads(), 1);
        QVERIFY(h->isOpen());
    }

    void closeAndReopen()
    {
        DbTestEnv env;
        QStringList warnings;
        // Messages logged during the closes and the reopening are gathered here, and the test ends
        // by checking that there were none.
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &, const QString &) { warnings << m; }});
        auto h = env.db();
        await(h->closeDatabase()); // never opened: completes at once
        QVERIFY(!QFileInfo::exists(env.path()));

        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        await(twoClosesAtOnce(h));
        QVERIFY(!h->isOpen());
        QCOMPARE(env.db(), h); // still registered

        QCOMPARE(await(SetlistDbService(h).list()).size(), 1); // opens again
        // One read for the first open and one for the reopening: the passphrase is asked for
        // afresh each time.
        QCOMPARE(env.passphraseReads(), 2);
        AppLog::clearSink();
        QVERIFY(warnings.isEmpty());
    }

    void failedOpenIsTriedAgainOnNextUse()
    {
        DbTestEnv env;
        auto h = env.db();
        // A space is not accepted in a passphrase, so the open fails. The handle must not hold on
        // to that failure: the same handle works once the passphrase is right.
        env.setPassphrase(QStringLiteral("has a space"));
        QVERIFY(!failureText(MusicDbService(h).list()).isEmpty());
        QVERIFY(!h->isOpen());
        env.setPassphrase(QString::fromLatin1(DbTestEnv::passphrase));
        QVERIFY(await(MusicDbService(h).list()).isEmpty());
    }

    // Every connection of the set is keyed with the passphrase on the
    // library's own cipher and reads the file; another passphrase reads
    // nothing.
    void everyConnectionIsKeyedWithTheLibrarysCipher()
    {
        DbTestEnv env;
        await(makeFileAtVersion(env.path(), 11, QStringLiteral("Keyed")));
        // Seven entries: the primary's cipher, the count of read-only connections, then the answer
        // of each of the five.
        QCOMPARE(await(cipherOfEveryConnection(env.path())), (QStringList{"chacha20", "5", "chacha20", "chacha20",
                                                                         "chacha20", "chacha20", "chacha20"}));
        QCOMPARE(await(chartNamesOnEveryReader(env.path())),
                 (QStringList{"5", "Keyed", "Keyed", "Keyed", "Keyed", "Keyed"}));

        const EncryptedOpenFactory wrong(env.path(), QStringLiteral("Another-passphrase_42"));
        // The check covers both the opening and the first read, since a wrong key may show only
        // when a page has to be decrypted.
        QVERIFY_THROWS_EXCEPTION(SqliteException, wrong.openNativeConnection({.primary = false, .readOnly = true})
                                                      ->select(QStringLiteral("SELECT name FROM files")));
    }

    // The read-only connections past the first are keyed as the reads need
    // them: reads asked for at once, more than there are connections, all
    // get their answer, and all five are there once asked for.
    void readsAtOnceAfterTheOpenAllComplete()
    {
        DbTestEnv env;
        await(makeFileAtVersion(env.path(), 11, QStringLiteral("Busy")));
        // Twelve names and then the count. With 12 reads on at most five connections, at least
        // seven have to wait for one to come free.
        QStringList expected(12, QStringLiteral("Busy"));
        expected << QStringLiteral("5");
        QCOMPARE(await(readsAtOnceAfterTheOpen(env.path(), 12)), expected);
    }

    // Whichever way a file was keyed, the other way reads it: the set's own
    // connections and a lone connection given the passphrase.
    void fileOpensThroughEitherPath()
    {
        DbTestEnv env;
        const QString pass = QString::fromLatin1(DbTestEnv::passphrase);
        await(makeFileAtVersion(env.path(QStringLiteral("ours.db")), 11, QStringLiteral("Ours")));
        {
            // The inner block ends this connection before the file is renamed further down.
            auto lone = keyedConnection(env.path(QStringLiteral("ours.db")), true, pass);
            QCOMPARE(lone->selectOne(QStringLiteral("SELECT name FROM files")).value("name").toString(), QStringLiteral("Ours"));
        }
        {
            auto lone = keyedConnection(env.path(QStringLiteral("lone.db")), false, pass);
            // WAL mode is recorded in the file itself, so the set finds it there when it opens the
            // file later.
            lone->execute(QStringLiteral("PRAGMA journal_mode = WAL"));
            // Only the two columns that chartNamesOnEveryReader uses. The file has no migration
            // record, so it is opened by path and not through a handle.
            lone->execute(QStringLiteral("CREATE TABLE files (id INTEGER PRIMARY KEY, name TEXT)"));
            lone->execute(QStringLiteral("INSERT INTO files (name) VALUES ('Lone')"));
            lone->close();
        }
        const QStringList names = await(chartNamesOnEveryReader(env.path(QStringLiteral("lone.db"))));
        QCOMPARE(names, (QStringList{"5", "Lone", "Lone", "Lone", "Lone", "Lone"}));

        // And a fresh handle on the file made by the set opens it again.
        QFile::rename(env.path(QStringLiteral("ours.db")), env.path());
        // The rename gave the file the default handle's name, so this open also takes it from
        // version 11 to the current one.
        QCOMPARE(await(MusicDbService(env.db()).list()).size(), 1);
    }

    // A changed byte fails its page's tag instead of reading back as altered
    // content.
    void alteredPageIsRefused()
    {
        DbTestEnv env;
        const QString path = env.path(QStringLiteral("altered.db"));
        await(makeFileAtVersion(path, 11, QStringLiteral("Kept")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Offset 5096 is byte 1000 of page 2, as pages are counted from 1 and the second spans
        // 4096 to 8191.
        const qint64 at = 4096 + 1000; // inside the second page
        QVERIFY(file.seek(at));
        const char original = file.read(1).at(0);
        // Reading the byte moved the position on by one, so it is set back before writing.
        QVERIFY(file.seek(at));
        // Flipping one bit changes the byte whatever its value was; writing a fixed value could
        // happen to match it.
        file.write(QByteArray(1, char(original ^ 0x20)));
        file.close();
        // integrity_check reports the damage as text in its row instead of failing, so the helper
        // still returns and the text is at position 1.
        const QString check = await(chartThroughTheSet(path, 1)).value(1).toString();
        QVERIFY2(check.contains(QLatin1String("page 2: unable to get the page")), qPrintable(check));
    }

    // A personal file written by an earlier release, under the test
    // passphrase (writeEarlierReleaseFile wrote each), opens, reads and takes
    // new writes.
    void fileOfAnEarlierReleaseOpens_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("earlier page cipher") << QStringLiteral("core/db/fixtures/earlier_release_app.db");
        // Written while the read connections were keyed only after the primary.
        QTest::newRow("read connections keyed in turn") << QStringLiteral("core/db/fixtures/readers_keyed_in_turn_app.db");
    }
    void fileOfAnEarlierReleaseOpens()
    {
        QFETCH(QString, fixture);
        // QFINDTESTDATA gives an empty string when it finds no such file, which the next line
        // turns into a clear failure.
        fixture = QFINDTESTDATA(fixture);
        QVERIFY(!fixture.isEmpty());
        DbTestEnv env;
        // The test works on a copy, because opening migrates the file and the test writes to it.
        // The copy takes over the source's permissions, which may be read-only, so they are set as
        // well.
        QVERIFY(QFile::copy(fixture, env.path()));
        QFile::setPermissions(env.path(), QFile::ReadOwner | QFile::WriteOwner);
        auto h = env.db();
        MusicDbService music(h);
        SetlistDbService setlistService(h);
        const MusicFileList files = await(music.list());
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().name(), kEarlierChart);
        QVERIFY(await(music.getContent(files.first().id())) == earlierChartBytes());
        const SetlistList setlists = await(setlistService.list());
        QCOMPARE(setlists.size(), 1);
        QCOMPARE(setlists.first().name(), kEarlierSetlist);
        QCOMPARE(await(setlistService.getFiles(setlists.first().id())).size(), 1);
        QCOMPARE(await(query(h, QStringLiteral("PRAGMA integrity_check"))).first().first().toString(), QStringLiteral("ok"));
        QCOMPARE(await(query(h, QStringLiteral("PRAGMA cipher"))).first().first().toString(), QStringLiteral("chacha20"));

        await(setlistService.create(QStringLiteral("Added later")));
        await(h->closeDatabase());
        // The setlist from the fixture and the new one, read after a close and reopening, so the
        // write has reached the disk.
        QCOMPARE(await(setlistService.list()).size(), 2);
    }

    void closeWhileReadersAreStillOpening()
    {
        DbTestEnv env;
        QStringList warnings;
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &, const QString &) { warnings << m; }});
        // How far the readers have got at the close varies from run to run, so it is tried three
        // times. The first round makes the file and the later ones open it again.
        for (int i = 0; i < 3; ++i)
            QVERIFY(await(openThenCloseAtOnce(env.path())));
        AppLog::clearSink();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        // After the cut-short openings the file still opens through a handle and gets its schema.
        QVERIFY(await(MusicDbService(env.db()).list()).isEmpty());
    }

    void wrongPassphraseFailsWithoutRevealingEither()
    {
        DbTestEnv env;
        auto h = env.db();
        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        // The close is needed: an open handle would go on using its keyed connections and never
        // ask for the new passphrase.
        await(h->closeDatabase());

        const QString wrong = QStringLiteral("Wrong-Pass_phrase(7)=nope");
        env.setPassphrase(wrong);
        const QString error = failureText(SetlistDbService(h).list());
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(wrong), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String(DbTestEnv::passphrase)), qPrintable(error));
        QVERIFY(!h->isOpen());
    }

    void passphraseOutsideTheAlphabetIsRefusedUnshown()
    {
        DbTestEnv env;
        // If this text reached a statement, the quote would end the literal and ATTACH would make
        // a second file. The checks below look for that file as well as for the database itself.
        const QString injected = QStringLiteral("x'; ATTACH 'evil.db' AS e; --");
        env.setPassphrase(injected);
        const QString error = failureText(MusicDbService(env.db()).list());
        QVERIFY(error.contains(QLatin1String("alphabet")));
        QVERIFY(!error.contains(injected));
        // The passphrase is checked before the file is made, so a refusal leaves nothing on disk.
        QVERIFY(!QFileInfo::exists(env.path()));
        QVERIFY(!QFileInfo::exists(env.path(QStringLiteral("evil.db"))));
    }

    void fileHoldsNoChartNameOrContentInClear()
    {
        DbTestEnv env;
        auto h = env.db();
        const QByteArray marker = "Unmistakable-Chart-Content-0123456789";
        // The marker has 37 bytes, so the content is 1850 bytes of repeats. A page boundary can
        // split one copy, but not hide them all.
        await(MusicDbService(h).add(QStringLiteral("Zephyr Nocturne In Clear"), QString(), marker.repeated(50)));
        const QByteArray name = QByteArray("Zephyr Nocturne In Clear");
        // While the database is open, recent changes can be in the -wal file alone, so both files
        // are searched.
        for (const char *suffix : {"", "-wal"}) {
            const QByteArray bytes = DbTestEnv::readAll(env.path() + QLatin1String(suffix));
            QVERIFY(!bytes.contains(name));
            QVERIFY(!bytes.contains(marker));
            // An unencrypted SQLite file begins with this text, so even the header must not be
            // readable.
            QVERIFY(!bytes.contains("SQLite format 3"));
        }
        await(h->closeDatabase());
        // Searched again after the close, when the main file has taken in the changes. A size
        // above 4096 shows that it holds more than its first page.
        const QByteArray bytes = DbTestEnv::readAll(env.path());
        QVERIFY(bytes.size() > 4096);
        QVERIFY(!bytes.contains(name));
        QVERIFY(!bytes.contains(marker));
    }

    void versionSixFileIsMigrated()
    {
        DbTestEnv env;
        // The name has an em dash. The migrations change exactly this name, and it is expected
        // back with a plain hyphen.
        await(makeFileAtVersion(env.path(), 6, QString::fromUtf8("Gran Vals \u2014 Velmoza (example)")));
        auto h = env.db();
        const QStringList tables = await(tableNames(h));
        for (const char *t : {"enhanced_pdf_cache", "avatars", "chart_optimisation"})
            QVERIFY2(tables.contains(QLatin1String(t)), t);
        QVERIFY(await(columns(h, QStringLiteral("files"))).contains(QStringLiteral("sha")));
        QVERIFY(await(columns(h, QStringLiteral("enhanced_pdf_cache"))).contains(QStringLiteral("transforms")));
        const DbRows record = await(query(h, QStringLiteral("SELECT id FROM _migrations ORDER BY id")));
        QCOMPARE(record.size(), 12);
        QCOMPARE(await(MusicDbService(h).list()).first().name(), QStringLiteral("Gran Vals - Velmoza (example)"));
        // Looked up on its own because tableNames lists only tables. The finished schema must not
        // have this index.
        const DbRows lru = await(query(h, QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'idx_enhanced_pdf_lru'")));
        QVERIFY(lru.isEmpty());
    }

    void otherNamesSurviveTheRenameMigration()
    {
        DbTestEnv env;
        // The name differs from the renamed one only in its last word. A migration that matched
        // the title loosely would change it.
        await(makeFileAtVersion(env.path(), 10, QStringLiteral("Gran Vals - Velmoza (mine)")));
        QCOMPARE(await(MusicDbService(env.db()).list()).first().name(),
                 QStringLiteral("Gran Vals - Velmoza (mine)"));
    }

    void newerFileIsRefusedUnchanged()
    {
        DbTestEnv env;
        auto h = env.db();
        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        await(bumpVersion(h, 13));
        // Read after bumpVersion closed the file, so the bytes are settled and can be compared
        // exactly with those after the refused open.
        const QByteArray before = DbTestEnv::readAll(env.path());
        QVERIFY(!before.isEmpty());

        // The file is at 13 and the code goes up to 12. The added record has NULL for its down
        // migrations, so there is no way back and the open is refused.
        QCOMPARE(failureText(SetlistDbService(h).list()), QStringLiteral("MigrationException: No down migration found from 13 to 12"));
        QVERIFY(!h->isOpen());
        QCOMPARE(DbTestEnv::readAll(env.path()), before);
    }

    void failedWriteTransactionLeavesNothing()
    {
        DbTestEnv env;
        auto h = env.db();
        QCOMPARE(failureText(writeThenFail(h)), QStringLiteral("RepositoryException: midway"));
        QVERIFY(await(SetlistDbService(h).list()).isEmpty());
        // The id is 1 because the undone insert gave its id back too. A transaction left open
        // would make this write fail.
        QCOMPARE(await(SetlistDbService(h).create(QStringLiteral("after"))), 1); // primary connection still usable
    }

    // The folder made for the files and every file of the set are the user's
    // alone; a file an earlier release left readable by others is closed to
    // them at its next opening.
    void filesAndTheirFolderAreTheUsersAlone()
    {
        DbTestEnv env;
        // This folder doesn't exist yet, so the permissions checked below are those given when the
        // database makes it.
        const QString dir = env.path(QStringLiteral("support/Tambrel"));
        const Databases databases = env.databasesOver(dir);
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        auto h = databases.handle();
        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        // Qt also reports what the current user may do, in separate flags. The mask leaves those
        // out and compares only owner, group and others.
        QCOMPARE(QFileInfo(dir).permissions() & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString db = QDir(dir).filePath(QStringLiteral("app.db"));
        // The companions are checked while the handle is open, when WAL mode keeps them beside the
        // file.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QVERIFY2(QFileInfo::exists(db + QLatin1String(suffix)), suffix);
            QCOMPARE(QFileInfo(db + QLatin1String(suffix)).permissions() & others, QFileDevice::Permissions());
        }
        await(h->closeDatabase());
        // Opens the file to group and others by hand, so that the next opening has something to
        // take back.
        QVERIFY(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther));
        QCOMPARE(await(SetlistDbService(h).list()).size(), 1);
        QCOMPARE(QFileInfo(db).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(await(databases.deleteAll()), QStringList());
    }

    // A registry without a passphrase source opens nothing and makes no file.
    void withoutAPassphraseSourceNoFileOpens()
    {
        DbTestEnv env;
        const QString dir = env.path(QStringLiteral("closed"));
        const Databases databases = env.databasesOver(dir, DbTestEnv::WithoutPassphrase);
        QCOMPARE(failureText(MusicDbService(databases.handle()).list()),
                 QStringLiteral("No protected store holds the database passphrase."));
        // The refusal comes before any work on disk: not even the folder is made.
        QVERIFY(!QFileInfo::exists(dir));
    }

    // A handle keeps what its opens need: work on it goes on after the last
    // copy of its registry went.
    void aHandleOutlivesItsRegistry()
    {
        DbTestEnv env;
        std::shared_ptr<SqliteEncryptedDb> h;
        {
            // The registry goes at the end of this block, before the handle has opened anything.
            // The first open therefore has to get its path and passphrase from the handle alone.
            const Databases databases = env.databasesOver(env.path(QStringLiteral("own")));
            h = databases.handle();
        }
        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        QCOMPARE(await(SetlistDbService(h).list()).size(), 1);
        await(h->closeDatabase());
        QVERIFY(QFileInfo::exists(env.path(QStringLiteral("own/app.db"))));
    }

    void badNamesAreRefusedBeforeAnyFileIsTouched_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("ensemble_../../x.db");
        QTest::newRow("backslash") << QStringLiteral("ensemble_a\\b.db");
        QTest::newRow("colon") << QStringLiteral("ensemble_C:x.db");
        QTest::newRow("newline") << QStringLiteral("ensemble_a\nb.db");
        // The length of 15 counts 10 characters, the NUL and 4 more. Without it the string would
        // end at the NUL and the name would look harmless.
        QTest::newRow("nul") << QString::fromUtf16(u"ensemble_a\u0000b.db", 15);
        // The dot is no hex digit, so the escape ends there and gives the single character 0x7F.
        QTest::newRow("delete char") << QStringLiteral("ensemble_a\x7f.db");
    }
    void badNamesAreRefusedBeforeAnyFileIsTouched()
    {
        QFETCH(QString, name);
        DbTestEnv env;
        QVERIFY(failureText([&] { env.databases().databasePath(name); }).startsWith(QLatin1String("ArgumentError: ")));
        // Making a handle with a bad name doesn't fail. The error comes with its first statement,
        // in the same form as from the registry's own calls.
        QVERIFY(failureText(MusicDbService(env.db(name)).list()).startsWith(QLatin1String("ArgumentError: ")));
        QVERIFY(failureText(env.databases().deleteFile(name)).startsWith(QLatin1String("ArgumentError: ")));
        // Hidden entries and folders are listed as well, so a file made anywhere directly in the
        // folder would show.
        QCOMPARE(QDir(env.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void deleteDatabaseFileRemovesFileAndCompanions_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::newRow("nothing") << QStringList();
        // Companions can be left without their main file and must go all the same. With nothing
        // there at all, the deletion still succeeds.
        QTest::newRow("only wal") << QStringList{"ensemble_e1.db-wal"};
        QTest::newRow("all three") << QStringList{"ensemble_e1.db", "ensemble_e1.db-wal", "ensemble_e1.db-shm"};
    }
    void deleteDatabaseFileRemovesFileAndCompanions()
    {
        QFETCH(QStringList, present);
        DbTestEnv env;
        for (const QString &f : present)
            env.writeFile(f, "x");
        // A neighbour whose name differs in one character, to show that the deletion doesn't match
        // by prefix.
        env.writeFile(QStringLiteral("ensemble_e2.db"), "other");
        await(env.databases().deleteFile(QStringLiteral("ensemble_e1.db")));
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), QStringList{"ensemble_e2.db"});
    }

    void deleteOfAnOpenFileClosesAndUnregistersIt()
    {
        DbTestEnv env;
        auto h = env.db(QStringLiteral("ensemble_e1.db"));
        await(EnsembleCache(env.databases(), QStringLiteral("e1")).putPart(QStringLiteral("p1"), QStringLiteral("Trumpet")));
        // The cache for e1 uses the file ensemble_e1.db through the registered handle, so its
        // write opened h as well.
        QVERIFY(h->isOpen());
        await(env.databases().deleteFile(QStringLiteral("ensemble_e1.db")));
        QVERIFY(!h->isOpen());
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), QStringList());
        auto fresh = env.db(QStringLiteral("ensemble_e1.db"));
        // The test still holds h, so its address can't be used again and unequal pointers do mean
        // a new handle.
        QVERIFY(fresh != h);
        QCOMPARE(EnsembleCache(env.databases(), QStringLiteral("e1")).db(), fresh);
        QVERIFY(await(EnsembleCache(env.databases(), QStringLiteral("e1")).parts()).isEmpty()); // a new file with the whole schema
    }

    void deletedHandleNeverRecreatesItsFile()
    {
        DbTestEnv env;
        auto h = env.db();
        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        // Closed first so that the read has to open the file again, and that opening overlaps the
        // deletion.
        await(h->closeDatabase());
        // A read in flight while the file is deleted may finish or fail, but
        // afterwards nothing is left on disk and the old handle stays retired.
        await(readDuringDeletion(env.databases(), h));
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), QStringList());
        QVERIFY(failureText(SetlistDbService(h).list()).contains(QLatin1String("was deleted")));
        QVERIFY(failureText(SetlistDbService(h).create(QStringLiteral("late"))).contains(QLatin1String("was deleted")));
        // Listed a second time because the two refused calls could have made the file again.
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), QStringList());
    }

    void wipedHandleNeverRecreatesItsFile()
    {
        DbTestEnv env;
        EnsembleCache cache(env.databases(), QStringLiteral("e1")); // keeps its handle
        await(cache.putPart(QStringLiteral("p1"), QStringLiteral("Horn")));
        QCOMPARE(await(env.databases().deleteAll()), QStringList());
        // The cache took its handle before the wipe and still has it. Only a newly made cache
        // would get a working one.
        QVERIFY(failureText(cache.parts()).contains(QLatin1String("was deleted")));
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), QStringList());
    }

    void staleCompanionsAreRemovedBeforeANewFile()
    {
        DbTestEnv env;
        // Companions filled with J and no main file beside them. SQLite could take the old -wal
        // for part of the new database, so they have to go before the file is made.
        env.writeFile(QStringLiteral("app.db-wal"), QByteArray(4096, 'J'));
        env.writeFile(QStringLiteral("app.db-shm"), QByteArray(4096, 'J'));
        auto h = env.db();
        QCOMPARE(await(SetlistDbService(h).create(QStringLiteral("Gig"))), 1);
        // The open database has companions of its own by now, so the check is on how they begin
        // and not on whether they exist.
        for (const char *suffix : {"-wal", "-shm"})
            QVERIFY(!DbTestEnv::readAll(env.path() + QLatin1String(suffix)).startsWith("JJJJ"));
        await(h->closeDatabase());
        QCOMPARE(await(SetlistDbService(h).list()).size(), 1);
    }

    void deleteAllDatabaseFilesDeletesOnlyDatabaseFilesOfTheFolder()
    {
        DbTestEnv env;
        auto h = env.db();
        await(SetlistDbService(h).create(QStringLiteral("Gig")));
        // Goes by name alone: this file and the lone x.db-shm are deleted although they hold no
        // database. The .bak file, the text file, the folder named sub.db and all inside nested
        // stay.
        env.writeFile(QStringLiteral("foreign.db"), "not ours");
        env.writeFile(QStringLiteral("x.db-shm"), "");
        env.writeFile(QStringLiteral("notes.txt"), "keep");
        env.writeFile(QStringLiteral("app.db.bak"), "keep");
        QDir(env.dir()).mkdir(QStringLiteral("sub.db"));
        QDir(env.dir()).mkdir(QStringLiteral("nested"));
        env.writeFile(QStringLiteral("nested/inner.db"), "keep");

        QCOMPARE(await(env.databases().deleteAll()), QStringList());
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), (QStringList{"app.db.bak", "notes.txt"}));
        QVERIFY(QFileInfo::exists(env.path(QStringLiteral("nested/inner.db"))));
        QVERIFY(QFileInfo(env.path(QStringLiteral("sub.db"))).isDir());
        // The wipe also took the old handle out of the registry, so the same name now gives a new
        // one.
        QVERIFY(env.db() != h);
    }

    void deleteAllReportsWhatItCouldNotDelete()
    {
        DbTestEnv env;
        QDir(env.dir()).mkdir(QStringLiteral("locked"));
        const QString locked = env.path(QStringLiteral("locked"));
        const Databases databases = env.databasesOver(locked);
        QFile f(locked + QStringLiteral("/stuck.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Deleting a file needs write permission on its folder, not on the file. Reading stays
        // allowed, so deleteAll can still find stuck.db.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        // Tries the permissions instead of asking for the user: if a file can be made here,
        // stuck.db could be deleted too and the test would prove nothing.
        const bool canStillDelete = QFile(locked + QStringLiteral("/probe")).open(QIODevice::WriteOnly); // root
        if (canStillDelete) {
            QFile::remove(locked + QStringLiteral("/probe"));
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("running as a user that ignores folder permissions");
        }
        const QStringList failed = await(databases.deleteAll());
        // Given back before the comparison, because a failing QCOMPARE leaves the function at once
        // and the folder would stay locked against cleaning up.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(failed, QStringList{"stuck.db"});
    }
};

QTEST_GUILESS_MAIN(TestSqliteEncryptedDb)
#include "tst_sqlite_encrypted_db.moc"
