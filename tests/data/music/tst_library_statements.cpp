// The personal library's statements (MusicDbService, SetlistDbService) on a
// real encrypted file: charts, setlists and setlist entries, and a library
// of the release that kept the bytes in the chart rows.
#include "core/db/migrations.h"
#include "core/db/sqlite_encrypted_db.h"
#include "data/music/services/music_db_service.h"
#include "data/music/services/setlist_db_service.h"
#include "support/db_test_env.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

using namespace testsupport;

namespace {
// Lowercase hex SHA-256, the form the sha column holds. Empty input has a digest too, so an empty
// chart is not the same as a chart without a digest.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs a statement past the services, so a test can set times and digests that the services
// otherwise choose themselves. The handle, the SQL and the parameters are taken by value: they
// then live in the coroutine frame and survive each suspension, even when the caller passed
// temporaries.
QCoro::Task<> setColumn(std::shared_ptr<SqliteEncryptedDb> h, QString sql, QVariantList params)
{
    auto db = co_await h->_init();
    co_await db->execute(sql, params);
}

// Reads the stored columns without the services' conversions, so a test can tell what was written
// from what a service reports.
QCoro::Task<DbRow> rawChart(std::shared_ptr<SqliteEncryptedDb> h, qint64 id)
{
    auto db = co_await h->_init();
    co_return co_await db->selectOne(QStringLiteral("SELECT mime, sha, created_at FROM files WHERE id = ?"), {id});
}

QCoro::Task<DbRows> query(std::shared_ptr<SqliteEncryptedDb> h, QString sql)
{
    auto db = co_await h->_init();
    co_return co_await db->select(sql);
}

// Sends an INSERT through select(), the call meant for reads, to learn whether the connection
// behind it refuses to write.
QCoro::Task<> writeOnReader(std::shared_ptr<SqliteEncryptedDb> h)
{
    auto db = co_await h->_init();
    co_await db->select(QStringLiteral("INSERT INTO setlists (name, created_at) VALUES ('x', 1)"));
}

QCoro::Task<> setOrder(std::shared_ptr<SqliteEncryptedDb> h, qint64 itemId, qint64 order)
{
    co_await setColumn(h, QStringLiteral("UPDATE setlist_items SET order_index = ? WHERE id = ?"), {order, itemId});
}

// Keeps the order of the list, so comparing the result checks sorting as well as content. Works
// for records with a name(); setlist entries have fileName() instead and need the function below.
template <typename Record>
QStringList names(const QList<Record> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.name();
    return out;
}

QStringList fileNames(const QList<SetlistFileItem> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.fileName();
    return out;
}

// The same seed gives the same bytes on each run. The generator fills whole 32-bit words, so size
// must be a multiple of four: with 10, size / 4 is 2 and the last two bytes would stay
// uninitialized.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A library as the release before the bytes moved out of the chart rows left
// it, written with that release's statements: a chart spanning many pages,
// an empty one, one without its digest, a deleted one (its id must stay
// used), a chart opened once, and a setlist holding two of them.
struct VersionElevenLibrary {
    // Kept so that a test can compare what it reads back after the migration with what was written
    // before it.
    QByteArray big;
    qint64 bigId = 0, emptyId = 0, noShaId = 0, deletedId = 0, setlistId = 0;
};

// Leaves a closed file at schema version 11, so that the next open through the environment's
// handle has to migrate it. Call it before anything opens the library through env.db(), or the
// path already holds a database of the current schema.
QCoro::Task<VersionElevenLibrary> makeVersionElevenLibrary(QString path, int bigSize)
{
    VersionElevenLibrary lib;
    lib.big = QByteArray("%PDF-1.4\n") + randomBytes(bigSize, 11);
    // The environment's own passphrase, since its handle opens the same file later.
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, QString::fromLatin1(DbTestEnv::passphrase)));
    // The lambda works on its own copy of lib, mutable so that the ids can be filled in. That copy
    // reaches the coroutine only through the return value; without the assignment the ids would
    // all stay 0.
    lib = co_await db->writeTransaction([lib](SqliteConnection &c) mutable {
        // Stops the schema at step 11, where files still has the content column that the INSERT
        // below writes.
        migrations::applyUpTo(c, 11);
        const QString insert =
            QStringLiteral("INSERT INTO files (name, mime, created_at, content, sha) VALUES (?, ?, ?, ?, ?) RETURNING id");
        // The digest is a QVariant and not a QString so that a row can go in with none at all,
        // passed as an invalid QVariant.
        auto add = [&](const QString &name, const QByteArray &bytes, const QVariant &sha) {
            return c.selectOne(insert, {name, QStringLiteral("application/pdf"), 1000, bytes, sha}).value("id").toLongLong();
        };
        const auto hex = [](const QByteArray &b) {
            return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
        };
        lib.bigId = add(QStringLiteral("Big"), lib.big, hex(lib.big));
        // QByteArray("") is empty but not null, whereas QByteArray() is null; both hash to the
        // same digest.
        lib.emptyId = add(QStringLiteral("Empty"), QByteArray(""), hex(QByteArray()));
        lib.noShaId = add(QStringLiteral("No digest"), QByteArray("%PDF-1.7 old"), QVariant());
        // Added last, so it holds the highest id when it is deleted. A table that numbered new
        // rows from the highest id still present would hand exactly this id out again.
        lib.deletedId = add(QStringLiteral("Deleted"), QByteArray("%PDF gone"), QVariant());
        c.execute(QStringLiteral("DELETE FROM files WHERE id = ?"), {lib.deletedId});
        c.execute(QStringLiteral("UPDATE files SET last_opened_at = 5000 WHERE id = ?"), {lib.bigId});
        lib.setlistId = c.selectOne(QStringLiteral("INSERT INTO setlists (name, created_at) VALUES ('Gig', 1) RETURNING id"))
                            .value("id")
                            .toLongLong();
        // The entries run against the order of the chart ids: the chart without a digest at index
        // 0, the big one, added earlier, at index 1. A listing sorted by chart id would therefore
        // show up as wrong.
        c.execute(QStringLiteral("INSERT INTO setlist_items (setlist_id, file_id, order_index) VALUES (?, ?, 0), (?, ?, 1)"),
                  {lib.setlistId, lib.noShaId, lib.setlistId, lib.bigId});
        return lib;
    });
    co_await db->close();
    co_return lib;
}

// Flips one byte inside the last page of a closed file.
void damageLastPage(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Whole pages less one give the start of the last page, and 1000 lands inside it. For a file
    // of three pages, 12288 bytes, that is 2 * 4096 + 1000 = 9192. A file shorter than one page
    // gives a negative offset, which the seek refuses.
    const qint64 at = (file.size() / 4096 - 1) * 4096 + 1000;
    QVERIFY(file.seek(at));
    const char original = file.read(1).at(0);
    // The read moved the position on by one, so without this second seek the write would hit the
    // next byte. The XOR flips a single bit, so the new value differs from the old one whatever it
    // was.
    QVERIFY(file.seek(at));
    file.write(QByteArray(1, char(original ^ 0x20)));
}

// Copies the write-ahead log into the main file and cuts the log to zero bytes, so its size
// afterwards counts only what later statements wrote.
QCoro::Task<> truncateLog(std::shared_ptr<SqliteEncryptedDb> h)
{
    auto db = co_await h->_init();
    co_await db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}
} // namespace

// Runs both services against a fresh encrypted database in each test and reads the raw rows where
// the services' own answers would not prove enough. The last two tests begin with a file at schema
// version 11 instead, which is migrated when the environment's handle opens it. Helpers that run
// plain SQL set times, digests and order indexes to fixed values, so that sorting never hangs on
// how fast the clock moves.
class TestLibraryStatements : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chartsAreStoredAsPdfWithTheirDigest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("pdf") << QByteArray("%PDF-1.4 some chart");
        // Six bytes that are no PDF, with the length given explicitly. They are stored unchanged
        // and still listed as application/pdf: neither the content nor the type passed to add()
        // decides the stored type.
        QTest::newRow("not a pdf") << QByteArray("\x89PNG\r\n", 6);
        QTest::newRow("empty") << QByteArray();
    }
    void chartsAreStoredAsPdfWithTheirDigest()
    {
        QFETCH(QByteArray, bytes);
        DbTestEnv env;
        auto h = env.db();
        MusicDbService music(h);
        // Taken before the insertion, so the check on created_at holds even when both fall into
        // the same millisecond.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 id = await(music.add(QStringLiteral("Chart"), QStringLiteral("image/png"), bytes));
        const DbRow row = await(rawChart(h, id));
        QCOMPARE(row.value("mime").toString(), QStringLiteral("application/pdf"));
        QCOMPARE(row.value("sha").toString(), sha(bytes));
        QVERIFY(row.value("created_at").toLongLong() >= before);
        QCOMPARE(await(music.getContent(id)), bytes);
        QCOMPARE(await(music.getSha(id)).value(), sha(bytes));

        const MusicFileMeta listed = await(music.list()).first();
        QCOMPARE(listed.id(), id);
        QCOMPARE(listed.name(), QStringLiteral("Chart"));
        QCOMPARE(listed.mime(), QStringLiteral("application/pdf"));
        // The record must carry the stored time to the millisecond, without rounding on its way
        // through QDateTime.
        QCOMPARE(listed.createdAt().toMSecsSinceEpoch(), row.value("created_at").toLongLong());
        QVERIFY(!listed.wasOpened());
    }

    void missingChartsAndUnknownIds()
    {
        DbTestEnv env;
        MusicDbService music(env.db());
        QVERIFY(!await(music.getLastOpenedMeta()).has_value());
        QVERIFY(!await(music.getSha(99)).has_value());
        // A missing chart is an error only for its content; its digest, like the last opened chart
        // of an empty library, comes back as an empty optional.
        QVERIFY(failureText(music.getContent(99)).startsWith(QLatin1String("NoRowException")));
        // Writes to an unknown id match no row and pass without an exception. The empty list at
        // the end shows that none of them created one.
        await(music.remove(99));
        await(music.rename(99, QStringLiteral("x")));
        await(music.setLastOpened(99));
        QVERIFY(await(music.list()).isEmpty());
    }

    void lastOpenedIsTheMostRecentlyOpenedElseTheNewestImport()
    {
        DbTestEnv env;
        auto h = env.db();
        MusicDbService music(h);
        const qint64 a = await(music.add(QStringLiteral("A"), QString(), "a"));
        const qint64 b = await(music.add(QStringLiteral("B"), QString(), "b"));
        // Fixed import times, 100 for A and 200 for B, because two quick imports could share a
        // millisecond and leave the order open.
        await(setColumn(h, QStringLiteral("UPDATE files SET created_at = ? WHERE id = ?"), {100, a}));
        await(setColumn(h, QStringLiteral("UPDATE files SET created_at = ? WHERE id = ?"), {200, b}));
        QCOMPARE(await(music.getLastOpenedMeta())->id(), b);
        QCOMPARE(names(await(music.list())), (QStringList{"B", "A"}));

        // B is still the newer import, so A can only win because an opening outranks any import
        // time.
        await(music.setLastOpened(a));
        QCOMPARE(await(music.getLastOpenedMeta())->id(), a);
        // Now both have been opened, B at 50 and A at 60. A wins by the later opening although its
        // import time, 100, is below B's 200.
        await(setColumn(h, QStringLiteral("UPDATE files SET last_opened_at = ? WHERE id = ?"), {50, b}));
        await(setColumn(h, QStringLiteral("UPDATE files SET last_opened_at = ? WHERE id = ?"), {60, a}));
        QCOMPARE(await(music.getLastOpenedMeta())->id(), a);
        await(music.rename(a, QStringLiteral("Renamed")));
        QCOMPARE(await(music.getLastOpenedMeta())->name(), QStringLiteral("Renamed"));
    }

    void missingDigestIsComputedOnceAndStored_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("null") << QVariant();
        // An empty text is not NULL in SQLite, so a check for NULL alone would return it as the
        // digest; both have to count as missing.
        QTest::newRow("empty") << QVariant(QString(""));
    }
    void missingDigestIsComputedOnceAndStored()
    {
        QFETCH(QVariant, stored);
        DbTestEnv env;
        auto h = env.db();
        MusicDbService music(h);
        const qint64 id = await(music.add(QStringLiteral("Old"), QString(), "old chart"));
        // add() has already stored a digest, so it must be wiped before there is one to compute.
        await(setColumn(h, QStringLiteral("UPDATE files SET sha = ? WHERE id = ?"), {stored, id}));
        QCOMPARE(await(music.getSha(id)).value(), sha("old chart"));
        // Read past the service, to prove that getSha wrote the digest back and did not merely
        // return it.
        QCOMPARE(await(rawChart(h, id)).value("sha").toString(), sha("old chart"));
        // A stored digest is returned as it stands, without hashing again.
        await(setColumn(h, QStringLiteral("UPDATE files SET sha = ? WHERE id = ?"), {QStringLiteral("cafe"), id}));
        QCOMPARE(await(music.getSha(id)).value(), QStringLiteral("cafe"));
    }

    void setlistsAndTheirEntries()
    {
        DbTestEnv env;
        auto h = env.db();
        MusicDbService music(h);
        SetlistDbService setlists(h);
        QVERIFY(!await(setlists.getWithFiles(1)).has_value());
        const qint64 s = await(setlists.create(QStringLiteral("Friday")));
        const qint64 c1 = await(music.add(QStringLiteral("One"), QString(), "1"));
        const qint64 c2 = await(music.add(QStringLiteral("Two"), QString(), "2"));
        const qint64 c3 = await(music.add(QStringLiteral("Three"), QString(), "3"));

        // A setlist without entries is present with an empty list, unlike the unknown id above,
        // which gives no value at all.
        auto empty = await(setlists.getWithFiles(s));
        QVERIFY(empty.has_value());
        QCOMPARE(empty->setlist().name(), QStringLiteral("Friday"));
        QVERIFY(empty->files().isEmpty());

        // Entries are listed by their order index, whatever order they were made in.
        const qint64 i1 = await(setlists.appendFile(s, c1));
        const qint64 i2 = await(setlists.appendFile(s, c2));
        const qint64 i3 = await(setlists.appendFile(s, c3));
        // One gets 2, Two gets 0 and Three gets 1, which sorts to Two, Three, One. Neither
        // creation order nor entry id gives that sequence.
        await(setOrder(h, i1, 2));
        await(setOrder(h, i2, 0));
        await(setOrder(h, i3, 1));
        QCOMPARE(fileNames(await(setlists.getFiles(s))), (QStringList{"Two", "Three", "One"}));
        const SetlistFileItem entry = await(setlists.getFiles(s)).last();
        QCOMPARE(entry.itemId(), i1);
        QCOMPARE(entry.fileId(), c1);

        // A negative index is sorted like any other number: -1 comes before 0, so One moves to the
        // front.
        await(setOrder(h, i1, -1));
        QCOMPARE(fileNames(await(setlists.getFiles(s))), (QStringList{"One", "Two", "Three"}));
        // Takes the id of the entry, not of the chart, since a setlist may hold one chart several
        // times. Chart Three itself stays in the library.
        await(setlists.removeFile(i3));
        await(music.remove(c2)); // its entry stays, but is never listed
        QCOMPARE(fileNames(await(setlists.getWithFiles(s))->files()), QStringList{"One"});

        await(setlists.update(s, QStringLiteral("Saturday")));
        await(setlists.setLastOpened(s));
        const Setlist row = await(setlists.list()).first();
        QCOMPARE(row.name(), QStringLiteral("Saturday"));
        QVERIFY(row.wasOpened());
        await(setlists.remove(s));
        QVERIFY(await(setlists.list()).isEmpty());
        QVERIFY(!await(setlists.getWithFiles(s)).has_value());
        // The only setlist has just been deleted, so numbering from the rows still present would
        // give s a second time.
        QCOMPARE(await(setlists.create(QStringLiteral("Next"))), s + 1); // ids are never reused
    }

    void namesAreBoundNotPasted()
    {
        DbTestEnv env;
        auto h = env.db();
        MusicDbService music(h);
        SetlistDbService setlists(h);
        // Pasted into a statement, the quote would end the text literal and the rest would run as
        // SQL. Bound as a parameter it is only a name, so the table survives and the lists give it
        // back whole.
        const QString hostile = QStringLiteral("x'); DROP TABLE files; --");
        const qint64 id = await(music.add(hostile, QString(), "b"));
        await(setlists.create(hostile));
        QCOMPARE(await(music.list()).first().id(), id);
        QCOMPARE(names(await(music.list())), QStringList{hostile});
        QCOMPARE(names(await(setlists.list())), QStringList{hostile});
    }

    void readsRunOnReadOnlyConnections()
    {
        DbTestEnv env;
        auto h = env.db();
        QVERIFY(failureText(writeOnReader(h)).contains(QLatin1String("readonly")));
        // The empty list shows that the refused INSERT left no row behind.
        QVERIFY(await(SetlistDbService(h).list()).isEmpty());
    }

    // A library of the release that kept the bytes in the chart rows reads
    // back whole after the bytes move out: every chart, digest, time, id and
    // setlist entry, and a deleted chart's id is still never handed out.
    void versionElevenLibraryKeepsEverything()
    {
        DbTestEnv env;
        // Must come before the first use of env.db(), which would otherwise create the file with
        // the current schema.
        const VersionElevenLibrary lib = await(makeVersionElevenLibrary(env.path(), 200 * 1024));
        auto h = env.db();
        MusicDbService music(h);
        const MusicFileList files = await(music.list());
        // Four charts were inserted and one deleted before the migration.
        QCOMPARE(files.size(), 3);
        QCOMPARE(await(music.getContent(lib.bigId)), lib.big);
        QCOMPARE(await(music.getContent(lib.emptyId)), QByteArray());
        QCOMPARE(await(music.getContent(lib.noShaId)), QByteArray("%PDF-1.7 old"));
        QVERIFY(failureText(music.getContent(lib.deletedId)).startsWith(QLatin1String("NoRowException")));
        QCOMPARE(await(music.getSha(lib.bigId)), sha(lib.big));
        // This chart had no digest in the old file, so it is computed here from the bytes at their
        // new place.
        QCOMPARE(await(music.getSha(lib.noShaId)), sha("%PDF-1.7 old"));
        const std::optional<MusicFileMeta> last = await(music.getLastOpenedMeta());
        QVERIFY(last);
        QCOMPARE(last->id(), lib.bigId);
        QCOMPARE(last->lastOpenedAt().toMSecsSinceEpoch(), 5000);
        const QList<SetlistFileItem> entries = await(SetlistDbService(h).getFiles(lib.setlistId));
        QCOMPARE(fileNames(entries), (QStringList{"No digest", "Big"}));
        // SQLite answers with a single row reading ok when it finds no damage; otherwise the rows
        // describe the problems.
        QCOMPARE(await(query(h, QStringLiteral("PRAGMA integrity_check"))).first().first().toString(), QStringLiteral("ok"));

        QVERIFY(await(music.add(QStringLiteral("New"), QString(), QByteArray("%PDF new"))) > lib.deletedId);
        await(music.remove(lib.bigId));
        // Three charts came over, one was added and Big was removed: 3 + 1 - 1 = 3. A count of 4
        // would mean that removing a chart leaves its bytes behind.
        QCOMPARE(await(query(h, QStringLiteral("SELECT COUNT(*) AS n FROM file_contents"))).first().value("n").toLongLong(), 3);
    }

    // Opening a chart writes a small row and reading its digest reads one:
    // neither touches the chart's bytes. A damaged page among the bytes
    // shows which statements walk them.
    void openingAChartAndReadingItsDigestLeaveItsBytesAlone()
    {
        DbTestEnv env;
        const VersionElevenLibrary lib = await(makeVersionElevenLibrary(env.path(), 2 * 1024 * 1024));
        auto h = env.db();
        MusicDbService music(h);
        // By now the migration has moved two megabytes of chart bytes through the log. They must
        // be out of it before the measurement, or they would be counted as part of setLastOpened.
        await(truncateLog(h));
        await(music.setLastOpened(lib.bigId));
        const qint64 logged = QFileInfo(env.path() + QStringLiteral("-wal")).size();
        // 64 KiB is room for a few small pages, yet far below the 2 MiB chart, so a statement that
        // rewrote the bytes would pass the limit by a wide margin.
        QVERIFY2(logged < 64 * 1024, qPrintable(QStringLiteral("%1 bytes logged").arg(logged)));
        // The file is closed before it is damaged, so later reads come from disk and not from
        // pages a connection still holds in memory. The same handle opens it again on the next
        // call.
        await(h->closeDatabase());

        damageLastPage(env.path());
        // Guards the checks that follow: if the last page held something other than this chart's
        // bytes, their success would prove nothing.
        QVERIFY(!failureText(music.getContent(lib.bigId)).isEmpty()); // the damage is in the bytes
        QCOMPARE(await(music.list()).size(), 3);
        QCOMPARE(await(music.getLastOpenedMeta())->id(), lib.bigId);
        // An empty text means that no exception was thrown. The digest was already in the version
        // 11 row, so nothing has to be hashed.
        QCOMPARE(failureText(music.getSha(lib.bigId)), QString());
        QCOMPARE(failureText(music.setLastOpened(lib.bigId)), QString());
        QCOMPARE(failureText(music.rename(lib.bigId, QStringLiteral("Renamed"))), QString());
    }
};

QTEST_GUILESS_MAIN(TestLibraryStatements)
#include "tst_library_statements.moc"
