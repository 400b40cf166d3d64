// The personal library's statements on a real encrypted file: charts,
// setlists, setlist entries and ensemble parts.
#include "core/db/sqlite_encrypted_db.h"
#include "support/db_test_env.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace testsupport;

namespace {
// Checks one handle's library calls against a real database, comparing what the calls return with
// what the rows hold. The helpers go round those calls: they take the database from _init() and
// run SQL directly, so a test can read columns the listing leaves out, or set times and digests to
// chosen values. Tests wait for each step with await() before the next, since later checks depend
// on ids and rows made earlier. Expected digests are worked out here as lowercase hex SHA-256,
// apart from the code under test.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The parameters are taken by value, so they live in the coroutine's own frame while it is
// suspended in _init() or execute().
QCoro::Task<> setColumn(std::shared_ptr<SqliteEncryptedDb> h, QString sql, QVariantList params)
{
    auto db = co_await h->_init();
    co_await db->execute(sql, params);
}

QCoro::Task<DbRow> rawChart(std::shared_ptr<SqliteEncryptedDb> h, qint64 id)
{
    auto db = co_await h->_init();
    co_return co_await db->selectOne(QStringLiteral("SELECT mime, sha, created_at FROM files WHERE id = ?"), {id});
}

// Sends an INSERT through select(), so its failure shows what kind of connection serves reads.
QCoro::Task<> writeOnReader(std::shared_ptr<SqliteEncryptedDb> h)
{
    auto db = co_await h->_init();
    co_await db->select(QStringLiteral("INSERT INTO setlists (name, created_at) VALUES ('x', 1)"));
}

// Keeps the order of the rows, so comparing the result also checks the statement's sorting.
QStringList names(const DbRows &rows, const char *column = "name")
{
    QStringList out;
    for (const auto &r : rows)
        out << r.value(QLatin1String(column)).toString();
    return out;
}
} // namespace

// Qt Test runs these slots one after another. Each makes its own DbTestEnv before asking for a
// handle, and expects to find no rows from the test before.
class TestLibraryStatements : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chartsAreStoredAsPdfWithTheirDigest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("pdf") << QByteArray("%PDF-1.4 some chart");
        // The length of 6 covers 0x89, P, N, G, CR and LF. These bytes are no PDF, yet the same
        // type is expected: it is not worked out from the content.
        QTest::newRow("not a pdf") << QByteArray("\x89PNG\r\n", 6);
        QTest::newRow("empty") << QByteArray();
    }
    void chartsAreStoredAsPdfWithTheirDigest()
    {
        QFETCH(QByteArray, bytes);
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance();
        // Taken before the insert, so the comparison below shows that created_at is stamped in
        // milliseconds when the chart is stored.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 id = await(h->insertFile(bytes, QStringLiteral("Chart")));
        const DbRow row = await(rawChart(h, id));
        QCOMPARE(row.value("mime").toString(), QStringLiteral("application/pdf"));
        QCOMPARE(row.value("sha").toString(), sha(bytes));
        QVERIFY(row.value("created_at").toLongLong() >= before);
        QCOMPARE(await(h->getFileContent(id)), bytes);
        QCOMPARE(await(h->getFileSha(id)).value(), sha(bytes));

        const DbRow listed = await(h->listFiles()).first();
        // An exact list in alphabetical order: neither the digest nor the content comes with a
        // listing.
        QCOMPARE(listed.keys(), (QStringList{"created_at", "id", "last_opened_at", "mime", "name"}));
        QVERIFY(listed.value("last_opened_at").isNull());
    }

    void missingChartsAndUnknownIds()
    {
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance();
        QVERIFY(!await(h->getLastOpenedMeta()).has_value());
        QVERIFY(!await(h->getFileSha(99)).has_value());
        // Content of an unknown id is an error, while a digest or a last opened chart that isn't
        // there is an empty optional.
        QVERIFY(failureText(h->getFileContent(99)).startsWith(QLatin1String("NoRowException")));
        // Changes to an unknown id complete without an error and make no row.
        await(h->deleteFile(99));
        await(h->updateFileName(99, QStringLiteral("x")));
        await(h->setLastOpened(99));
        QVERIFY(await(h->listFiles()).isEmpty());
    }

    void lastOpenedIsTheMostRecentlyOpenedElseTheNewestImport()
    {
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance();
        const qint64 a = await(h->insertFile("a", QStringLiteral("A")));
        const qint64 b = await(h->insertFile("b", QStringLiteral("B")));
        // Two inserts can fall in the same millisecond, so fixed times of 100 and 200 make the
        // order certain.
        await(setColumn(h, QStringLiteral("UPDATE files SET created_at = ? WHERE id = ?"), {100, a}));
        await(setColumn(h, QStringLiteral("UPDATE files SET created_at = ? WHERE id = ?"), {200, b}));
        QCOMPARE(await(h->getLastOpenedMeta())->value("id").toLongLong(), b);
        QCOMPARE(names(await(h->listFiles())), (QStringList{"B", "A"}));

        // Before this no chart was opened and the newer import won. Now A wins, though its
        // created_at of 100 is the older one.
        await(h->setLastOpened(a));
        QCOMPARE(await(h->getLastOpenedMeta())->value("id").toLongLong(), a);
        // With both charts opened, 60 beats 50: A stays first although B was imported later.
        await(setColumn(h, QStringLiteral("UPDATE files SET last_opened_at = ? WHERE id = ?"), {50, b}));
        await(setColumn(h, QStringLiteral("UPDATE files SET last_opened_at = ? WHERE id = ?"), {60, a}));
        QCOMPARE(await(h->getLastOpenedMeta())->value("id").toLongLong(), a);
        await(h->updateFileName(a, QStringLiteral("Renamed")));
        QCOMPARE(await(h->getLastOpenedMeta())->value("name").toString(), QStringLiteral("Renamed"));
    }

    void missingDigestIsComputedOnceAndStored_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("null") << QVariant();
        QTest::newRow("empty") << QVariant(QString(""));
    }
    void missingDigestIsComputedOnceAndStored()
    {
        QFETCH(QVariant, stored);
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance();
        const qint64 id = await(h->insertFile("old chart", QStringLiteral("Old")));
        // insertFile stores a digest itself, so it has to be taken out again to get a chart
        // without one.
        await(setColumn(h, QStringLiteral("UPDATE files SET sha = ? WHERE id = ?"), {stored, id}));
        QCOMPARE(await(h->getFileSha(id)).value(), sha("old chart"));
        // Reads the column directly, which shows that the digest was written back and not just
        // returned.
        QCOMPARE(await(rawChart(h, id)).value("sha").toString(), sha("old chart"));
        // A stored digest is returned as it stands, without hashing again.
        await(setColumn(h, QStringLiteral("UPDATE files SET sha = ? WHERE id = ?"), {QStringLiteral("cafe"), id}));
        QCOMPARE(await(h->getFileSha(id)).value(), QStringLiteral("cafe"));
    }

    void setlistsAndTheirEntries()
    {
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance();
        QVERIFY(!await(h->getSetlistWithFiles(1)).has_value());
        const qint64 s = await(h->insertSetlist(QStringLiteral("Friday")));
        const qint64 c1 = await(h->insertFile("1", QStringLiteral("One")));
        const qint64 c2 = await(h->insertFile("2", QStringLiteral("Two")));
        const qint64 c3 = await(h->insertFile("3", QStringLiteral("Three")));

        auto empty = await(h->getSetlistWithFiles(s));
        QVERIFY(empty.has_value());
        QCOMPARE(empty->setlist.value("name").toString(), QStringLiteral("Friday"));
        QVERIFY(empty->files.isEmpty());

        // Positions 2, 0 and 1 differ from the order of insertion, so Two, Three, One can come
        // only from order_index.
        const qint64 i1 = await(h->addFileToSetlist(s, c1, 2));
        await(h->addFileToSetlist(s, c2, 0));
        const qint64 i3 = await(h->addFileToSetlist(s, c3, 1));
        QCOMPARE(names(await(h->getSetlistFiles(s)), "file_name"), (QStringList{"Two", "Three", "One"}));
        const DbRow entry = await(h->getSetlistFiles(s)).last();
        QCOMPARE(entry.keys(), (QStringList{"file_id", "file_name", "item_id", "mime", "order_index", "setlist_id"}));
        QCOMPARE(entry.value("item_id").toLongLong(), i1);
        QCOMPARE(entry.value("setlist_id").toLongLong(), s);

        // A negative position is accepted and sorts before 0, giving One (-1), Two (0), Three (1).
        await(h->updateSetlistItemOrder(i1, -1));
        QCOMPARE(names(await(h->getSetlistFiles(s)), "file_name"), (QStringList{"One", "Two", "Three"}));
        // Removal takes the entry's id, not the chart's. Three goes this way and Two goes with its
        // chart, which leaves One.
        await(h->removeFileFromSetlist(i3));
        await(h->deleteFile(c2)); // its entry stays, but is never listed
        QCOMPARE(names(await(h->getSetlistWithFiles(s))->files, "file_name"), QStringList{"One"});

        await(h->updateSetlist(s, QStringLiteral("Saturday")));
        await(h->setSetlistLastOpened(s));
        const DbRow row = await(h->listSetlists()).first();
        QCOMPARE(row.value("name").toString(), QStringLiteral("Saturday"));
        QVERIFY(!row.value("last_opened_at").isNull());
        await(h->deleteSetlist(s));
        QVERIFY(await(h->listSetlists()).isEmpty());
        QVERIFY(!await(h->getSetlistWithFiles(s)).has_value());
        // The table is empty here, and a plain SQLite rowid would start again at 1.
        QCOMPARE(await(h->insertSetlist(QStringLiteral("Next"))), s + 1); // ids are never reused
    }

    void replacingAPartMovesItToTheEnd()
    {
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance(QStringLiteral("ensemble_e1.db"));
        await(h->insertEnsemblePart(QStringLiteral("p1"), QStringLiteral("Flute")));
        await(h->insertEnsemblePart(QStringLiteral("p2"), QStringLiteral("Oboe")));
        // The repeated id leaves one row with the new name, listed after p2. An update in place
        // would have kept it first.
        await(h->insertEnsemblePart(QStringLiteral("p1"), QStringLiteral("Piccolo")));
        const DbRows parts = await(h->listEnsembleParts());
        QCOMPARE(names(parts), (QStringList{"Oboe", "Piccolo"}));
        QCOMPARE(names(parts, "id"), (QStringList{"p2", "p1"}));
    }

    void namesAreBoundNotPasted()
    {
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance();
        // Pasted into a statement, the quote would end the text literal and the rest would run as
        // SQL. Bound, it comes back unchanged and both tables still answer.
        const QString hostile = QStringLiteral("x'); DROP TABLE files; --");
        const qint64 id = await(h->insertFile("b", hostile));
        await(h->insertSetlist(hostile));
        QCOMPARE(await(h->listFiles()).first().value("id").toLongLong(), id);
        QCOMPARE(names(await(h->listFiles())), QStringList{hostile});
        QCOMPARE(names(await(h->listSetlists())), QStringList{hostile});
    }

    void readsRunOnReadOnlyConnections()
    {
        DbTestEnv env;
        auto h = SqliteEncryptedDb::instance();
        // SQLite itself refuses the write, and the empty list afterwards confirms that no row got
        // in.
        QVERIFY(failureText(writeOnReader(h)).contains(QLatin1String("readonly")));
        QVERIFY(await(h->listSetlists()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLibraryStatements)
#include "tst_library_statements.moc"
