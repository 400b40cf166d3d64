// The personal library's repositories over real encrypted database files.
#include "core/db/sqlite_encrypted_db.h"
#include "core/exceptions/app_exception.h"
#include "data/account/models/account_context.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "support/music_test_helpers.h"

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

using namespace std::chrono_literals;

// Opening runs the key derivation of six connections; under the sanitizers and a
// loaded machine that can pass the production limits, which are not under test here.
static const RepositoryOpenLimits kRoomyLimits{std::chrono::seconds(120), std::chrono::seconds(120)};

namespace {
// Gives the message of the RepositoryException that the opening ended with, or a fixed text when
// it succeeded, which matches none of the expected prefixes. Exceptions of other types are not
// caught, so they cannot pass for the expected failure. The task can only be moved, hence the
// std::move into await.
QString openFailure(QCoro::Task<std::unique_ptr<MusicRepository>> task)
{
    try {
        testsupport::await(std::move(task));
    } catch (const RepositoryException &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// The same for setlists; the type of the task passed in picks the overload.
QString openFailure(QCoro::Task<std::unique_ptr<SetlistRepository>> task)
{
    try {
        testsupport::await(std::move(task));
    } catch (const RepositoryException &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// Keeps the published order, so a comparison also checks the sorting.
QList<qint64> ids(const MusicFileList &files)
{
    QList<qint64> out;
    for (const auto &f : files)
        out << f.id();
    return out;
}

// Chart ids, not entry ids: a chart entered twice appears twice, in running order.
QList<qint64> fileIds(const QList<SetlistFileItem> &items)
{
    QList<qint64> out;
    for (const auto &i : items)
        out << i.fileId();
    return out;
}
} // namespace

// Tests the repositories as the application opens them: created through an awaited factory for a
// context or a file name, used through awaited calls, and ended with dispose(). Each repository
// keeps a published list and a model that must follow its writes, while raw SQL on the same file
// arranges times, gaps and failures that the repositories do not offer. Both repositories work on
// one file, so charts deleted through one must vanish from the setlists of the other.
class TestMusicRepositories : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contextsUseTheirOwnFile_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::addColumn<QString>("dbName");
        QTest::newRow("personal") << false << "app.db";
        // The file name is built from the ensemble's id, e42, and not from its display name.
        QTest::newRow("ensemble") << true << "ensemble_e42.db";
    }

    void contextsUseTheirOwnFile()
    {
        QFETCH(bool, ensemble);
        QFETCH(QString, dbName);
        testsupport::DbTestEnv library;
        const AccountContext context = ensemble ? AccountContext::forEnsemble(Ensemble(QStringLiteral("e42"), QStringLiteral("Band")))
                                                : AccountContext::personal();

        auto music = testsupport::await(MusicRepository::createForContext(library.databases(), context, kRoomyLimits));
        auto setlists = testsupport::await(SetlistRepository::initializeForContext(library.databases(), context, kRoomyLimits));

        QCOMPARE(music->dbName(), dbName);
        // Charts and setlists of one context share a file, which lets a setlist entry refer to a
        // chart by its id.
        QCOMPARE(setlists->dbName(), dbName);
        QVERIFY(QFile::exists(library.path(dbName)));
        music->dispose();
        setlists->dispose();
    }

    void chartsArePublishedNewestFirstOnEveryWrite()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        // Watches the model for the rest of the test and reports a failure if its signals and its
        // row counts ever disagree.
        QAbstractItemModelTester tester(music->filesModel());
        // Created after the repository, so anything published while opening is not part of the
        // count below.
        QSignalSpy published(music.get(), &MusicRepository::filesChanged);

        const qint64 first = testsupport::await(music->addPdf(testsupport::chartBytes("a"), QStringLiteral("Autumn.pdf")));
        // Moves the first import back by a second, so that newest first is decided even if both
        // imports fall into one millisecond. The repository learns of this change when the next
        // import reads the list again.
        testsupport::exec(library.db(), "UPDATE files SET created_at = created_at - 1000 WHERE id = ?", {first});
        const qint64 second = testsupport::await(music->addPdf(testsupport::chartBytes("b"), QStringLiteral("Blue.pdf")));
        QCOMPARE(ids(music->files()), (QList<qint64>{second, first}));
        QCOMPARE(music->files().first().mime(), QStringLiteral("application/pdf"));
        QCOMPARE(music->filesModel()->count(), 2);

        testsupport::await(music->rename(first, QStringLiteral("Autumn Leaves.pdf")));
        // With the newest first, the older chart is the last one; the rename must not move it.
        QCOMPARE(music->files().last().name(), QStringLiteral("Autumn Leaves.pdf"));
        testsupport::await(music->refresh());
        QCOMPARE(published.count(), 4); // two imports, a rename and a plain refresh

        QCOMPARE(testsupport::await(music->getContent(first)), testsupport::chartBytes("a"));
        testsupport::await(music->remove(first));
        QCOMPARE(ids(music->files()), QList<qint64>{second});
        // The content is asked for by id and not looked up in the published list, so a removed
        // chart ends in an exception and not in empty bytes.
        QVERIFY_THROWS_EXCEPTION(std::exception, testsupport::await(music->getContent(first)));
        music->dispose();
    }

    void aChartsDigestIsReadOnceAndForgottenWithIt()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        const QByteArray bytes = testsupport::chartBytes("a");
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        const qint64 id = testsupport::await(music->addPdf(bytes, QStringLiteral("Autumn.pdf")));

        // The reader and its controls ask at the same time; all hear the stored digest.
        auto first = music->sourceSha(id);
        // Asked before the first task is awaited, so the two requests overlap.
        auto second = music->sourceSha(id);
        QCOMPARE(testsupport::await(std::move(first)), std::optional<QString>(digest));
        QCOMPARE(testsupport::await(std::move(second)), std::optional<QString>(digest));
        // Later askers are answered without reading the file again.
        testsupport::exec(library.db(), "UPDATE files SET sha = 'cafe' WHERE id = ?", {id});
        // The row now says cafe, so getting the original digest proves that it comes from the
        // repository's memory and not from the file.
        QCOMPARE(testsupport::await(music->sourceSha(id)), std::optional<QString>(digest));

        // An unknown chart has no digest, which is an empty optional and not an error.
        QCOMPARE(testsupport::await(music->sourceSha(id + 1)), std::optional<QString>());
        testsupport::await(music->remove(id));
        // Removing the chart must also drop its remembered digest, or this would still answer for
        // a chart that is gone.
        QCOMPARE(testsupport::await(music->sourceSha(id)), std::optional<QString>());
        music->dispose();
        // After dispose the call is refused outright, even though the same question was answered
        // with an empty optional just before.
        QVERIFY_THROWS_EXCEPTION(StateError, testsupport::await(music->sourceSha(id)));
    }

    void lastOpenedMetaPrefersTheLatestOpening()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        QVERIFY(!testsupport::await(music->lastOpenedMeta()));

        const qint64 older = testsupport::await(music->addPdf(testsupport::chartBytes("o"), QStringLiteral("old.pdf")));
        // An import time of 1000 ms after the epoch lies far behind the next import, so which
        // chart is newer does not depend on the clock's resolution.
        testsupport::exec(library.db(), "UPDATE files SET created_at = 1000 WHERE id = ?", {older});
        const qint64 newer = testsupport::await(music->addPdf(testsupport::chartBytes("n"), QStringLiteral("new.pdf")));
        auto never = testsupport::await(music->lastOpenedMeta());
        // Nothing has been opened yet, so the newest import stands in, and wasOpened() tells the
        // caller that it is only a substitute.
        QCOMPARE(never->id(), newer);
        QVERIFY(!never->wasOpened());

        testsupport::await(music->markOpened(older));
        auto opened = testsupport::await(music->lastOpenedMeta());
        // A single opening is enough to put the older chart ahead of the newer import.
        QCOMPARE(opened->id(), older);
        QVERIFY(opened->wasOpened());
        QVERIFY(music->files().last().wasOpened()); // markOpened refreshed the list
        music->dispose();
    }

    void setlistEntriesKeepTheirRunningOrder()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        auto setlists = testsupport::await(SetlistRepository::initializeForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        QAbstractItemModelTester tester(setlists->setlistsModel());
        QList<qint64> charts;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
            charts << testsupport::await(music->addPdf(testsupport::chartBytes(name), QString::fromLatin1(name)));
        const qint64 gig = testsupport::await(setlists->create(QStringLiteral("Gig")));
        QCOMPARE(setlists->setlists().size(), 1);

        const qint64 e0 = testsupport::await(setlists->addFile(gig, charts[0]));
        // The entry's own id is kept for the removal below; charts[1] is the chart and would be
        // the wrong kind of id there.
        const qint64 e1 = testsupport::await(setlists->addFile(gig, charts[1]));
        testsupport::await(setlists->addFile(gig, charts[2]));
        testsupport::await(setlists->addFile(gig, charts[2])); // the same chart twice is allowed
        QCOMPARE(fileIds(testsupport::await(setlists->getFiles(gig))), (QList<qint64>{charts[0], charts[1], charts[2], charts[2]}));

        // After a removal in the middle, a new entry still goes to the end.
        testsupport::await(setlists->removeFile(e1));
        // The entries left hold the indexes 0, 2 and 3. Using their number, 3, as the next index
        // would collide with the last entry; one past the highest gives 4.
        testsupport::await(setlists->addFile(gig, charts[3]));
        QList<SetlistFileItem> entries = testsupport::await(setlists->getFiles(gig));
        QCOMPARE(fileIds(entries), (QList<qint64>{charts[0], charts[2], charts[2], charts[3]}));

        // reorderFiles takes the entries in the wanted order. They are told apart by entry id,
        // which is what keeps the two entries of charts[2] distinct.
        std::reverse(entries.begin(), entries.end());
        testsupport::await(setlists->reorderFiles(entries));
        QCOMPARE(fileIds(testsupport::await(setlists->getFiles(gig))), (QList<qint64>{charts[3], charts[2], charts[2], charts[0]}));

        // A deleted chart's entries are never listed again.
        testsupport::await(music->remove(charts[2]));
        auto withFiles = testsupport::await(setlists->getWithFiles(gig));
        QCOMPARE(withFiles->setlist().name(), QStringLiteral("Gig"));
        // Both entries of the deleted chart are gone from the listing, and the other two keep
        // their order around the gap.
        QCOMPARE(fileIds(withFiles->files()), (QList<qint64>{charts[3], charts[0]}));
        // The first entry is now the last but has kept its id, so reordering moves entries and
        // does not create them anew.
        QCOMPARE(withFiles->files().last().itemId(), e0);

        const qint64 empty = testsupport::await(setlists->create(QStringLiteral("Empty")));
        QVERIFY(testsupport::await(setlists->getWithFiles(empty))->files().isEmpty());
        testsupport::await(setlists->update(empty, QStringLiteral("Rehearsal")));
        // The published list already shows the new name, without a call to refresh.
        QCOMPARE(setlists->setlists().first().name(), QStringLiteral("Rehearsal"));
        testsupport::await(setlists->remove(gig));
        QVERIFY(!testsupport::await(setlists->getWithFiles(gig)));
        QCOMPARE(setlists->setlists().size(), 1);
        music->dispose();
        setlists->dispose();
    }

    void firstEntryOfAnEmptySetlistHasOrderZero()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        auto setlists = testsupport::await(SetlistRepository::initializeForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        const qint64 chart = testsupport::await(music->addPdf(testsupport::chartBytes("x"), QStringLiteral("x.pdf")));
        const qint64 set = testsupport::await(setlists->create(QStringLiteral("S")));
        // One chart is enough here, since a setlist may hold it repeatedly and only the indexes
        // matter.
        for (int i = 0; i < 4; ++i)
            testsupport::await(setlists->addFile(set, chart));
        QList<qint64> orders;
        // The repository returns entries already sorted, which would hide the numbers, so the
        // column is read directly from the file.
        auto db = testsupport::await(library.db(QStringLiteral("app.db"))->_init());
        // Sorted by id, that is by creation, so the comparison ties each index to the append that
        // took it.
        for (const DbRow &row : testsupport::await(db->select(QStringLiteral("SELECT order_index FROM setlist_items ORDER BY id"))))
            orders << row.value(QStringLiteral("order_index")).toLongLong();
        QCOMPARE(orders, (QList<qint64>{0, 1, 2, 3}));
        music->dispose();
        setlists->dispose();
    }

    // Appends that overlap read and write the next index in one transaction:
    // none of them takes an index another already holds.
    void overlappingAppendsTakeDistinctIndexes()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        auto setlists = testsupport::await(SetlistRepository::initializeForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        const qint64 chart = testsupport::await(music->addPdf(testsupport::chartBytes("x"), QStringLiteral("x.pdf")));
        const qint64 set = testsupport::await(setlists->create(QStringLiteral("S")));
        testsupport::await(setlists->addFile(set, chart));
        testsupport::await(setlists->addFile(set, chart));
        // A gap below the highest index, as a removal leaves it.
        testsupport::exec(library.db(), "UPDATE setlist_items SET order_index = 5 WHERE order_index = 1");

        // Repository and ids come in as parameters and not as captures: parameters are copied into
        // the coroutine frame, whereas captures belong to the lambda object and are not kept alive
        // by the coroutine.
        auto all = [](SetlistRepository *repo, qint64 set, qint64 chart) -> QCoro::Task<> {
            // All six appends are created before the first is awaited. Awaiting each one inside
            // the first loop would run them one after another and test nothing about overlap.
            std::vector<QCoro::Task<qint64>> adds;
            for (int i = 0; i < 6; ++i)
                adds.push_back(repo->addFile(set, chart));
            for (auto &add : adds)
                co_await std::move(add);
        };
        testsupport::await(all(setlists.get(), set, chart));

        QList<qint64> orders;
        auto db = testsupport::await(library.db(QStringLiteral("app.db"))->_init());
        // Sorted by index and not by id, because which append gets which number is left open; what
        // counts is that no number appears twice.
        for (const DbRow &row : testsupport::await(db->select(QStringLiteral("SELECT order_index FROM setlist_items ORDER BY order_index"))))
            orders << row.value(QStringLiteral("order_index")).toLongLong();
        // The two entries made first hold 0 and 5, and the six appends take 6 to 11. Counting
        // entries would have started at 2 and run into the 5.
        QCOMPARE(orders, (QList<qint64>{0, 5, 6, 7, 8, 9, 10, 11}));
        music->dispose();
        setlists->dispose();
    }

    // A reorder that fails midway leaves the stored order as it was, never
    // half rewritten with two entries on one index.
    void failedReorderLeavesTheStoredOrderWhole()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        auto setlists = testsupport::await(SetlistRepository::initializeForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        QList<qint64> charts;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            charts << testsupport::await(music->addPdf(testsupport::chartBytes(name), QString::fromLatin1(name)));
        const qint64 set = testsupport::await(setlists->create(QStringLiteral("S")));
        for (qint64 chart : charts)
            testsupport::await(setlists->addFile(set, chart));
        // Read before the trigger is made, because the trigger needs the id of the last entry, the
        // one for c.pdf.
        QList<SetlistFileItem> entries = testsupport::await(setlists->getFiles(set));
        // Makes SQLite refuse any update of that one entry, which stands in for a write error. The
        // id is put into the text because a trigger body cannot hold bound parameters.
        testsupport::exec(library.db(), QStringLiteral("CREATE TRIGGER stuck BEFORE UPDATE ON setlist_items WHEN OLD.id = %1 "
                                                   "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END")
                                        .arg(entries.last().itemId()));

        std::rotate(entries.begin(), entries.begin() + 1, entries.end()); // b, c, a: the last write fails
        // The error must reach the caller with its text, or the failed reorder would look like a
        // success.
        QVERIFY(testsupport::failureText(setlists->reorderFiles(entries)).contains("disk trouble"));
        // The stored order is still a, b, c. Had b kept a new index 0 from the failed attempt, it
        // would share that index with a.
        QCOMPARE(fileIds(testsupport::await(setlists->getFiles(set))), charts);
        music->dispose();
        setlists->dispose();
    }

    void rememberedIndexes_data()
    {
        QTest::addColumn<QList<int>>("writes");
        // The tests turn a missing value into -1 with value_or, which cannot hide a real result
        // because negative indexes are never kept.
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("never shown") << QList<int>{} << -1;
        QTest::newRow("remembered") << QList<int>{2} << 2;
        // Zero is the first position and a real value, so it must replace the 3 and must not be
        // taken for nothing remembered.
        QTest::newRow("zero counts") << QList<int>{3, 0} << 0;
        // A negative write is dropped and leaves the earlier 4 in place; it does not clear it.
        QTest::newRow("negative ignored") << QList<int>{4, -1} << 4;
        QTest::newRow("only negative") << QList<int>{-3} << -1;
    }

    void rememberedIndexes()
    {
        QFETCH(QList<int>, writes);
        QFETCH(int, expected);
        testsupport::DbTestEnv library;
        auto setlists = testsupport::await(SetlistRepository::initializeForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        // The database has no setlist 7, so the index is remembered under the bare id, without a
        // stored row behind it.
        for (int index : writes)
            setlists->setLastOpenedIndex(7, index);
        QCOMPARE(setlists->getLastOpenedIndex(7).value_or(-1), expected);
        // What was written for 7 must not leak to another id.
        QVERIFY(!setlists->getLastOpenedIndex(8));
        setlists->dispose();
    }

    void openingFailuresHaveTheirTexts_data()
    {
        QTest::addColumn<bool>("garbageFile");
        QTest::addColumn<QString>("musicPrefix");
        // The two repositories word their failures differently: the setlist texts carry no file
        // name, so each needs a prefix of its own.
        QTest::addColumn<QString>("setlistPrefix");
        QTest::newRow("first read too slow")
            << false << "Database initialization timed out (app.db): " << "Database initialization timed out: ";
        QTest::newRow("not a database")
            << true << "Failed to create music repository (app.db): " << "Failed to initialize setlist repository: ";
    }

    void openingFailuresHaveTheirTexts()
    {
        QFETCH(bool, garbageFile);
        QFETCH(QString, musicPrefix);
        QFETCH(QString, setlistPrefix);
        testsupport::DbTestEnv library;
        // Begins with the default limits; the garbage case keeps them, since it has to fail on the
        // content and not on time.
        RepositoryOpenLimits limits;
        if (garbageFile) {
            QFile file(library.path(QStringLiteral("app.db")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Long enough to be read as database pages, but not something the passphrase can open.
            file.write(QByteArray(8192, 'x'));
        } else {
            limits.firstRead = 0ms; // the open of a new file takes longer than that
        }

        const QString music = openFailure(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), limits));
        QVERIFY2(music.startsWith(musicPrefix), qPrintable(music));
        // The text must go on after the prefix, so the message carries a detail and does not stop
        // at the colon.
        QVERIFY2(music.size() > musicPrefix.size(), qPrintable(music));
        // Opens the same file name after the music repository has failed on it, so the second
        // failure must be reported just as cleanly as the first.
        const QString setlists = openFailure(SetlistRepository::initializeForDbName(library.databases(), QStringLiteral("app.db"), limits));
        QVERIFY2(setlists.startsWith(setlistPrefix), qPrintable(setlists));

        // What was made for a failed opening is disposed: the file ends up closed.
        QTRY_VERIFY(!library.db(QStringLiteral("app.db"))->isOpen());
    }

    void disposedRepositoryNeverReopensItsFile()
    {
        testsupport::DbTestEnv library;
        auto music = testsupport::await(MusicRepository::createForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        auto setlists = testsupport::await(SetlistRepository::initializeForDbName(library.databases(), QStringLiteral("app.db"), kRoomyLimits));
        // The environment hands out the handle that the repositories use, as the check on isOpen()
        // shows, so their effect on the file can be watched after they are disposed.
        auto handle = library.db(QStringLiteral("app.db"));
        QVERIFY(handle->isOpen());

        music->dispose();
        setlists->dispose();
        // dispose() returns before the file is closed, so the check waits for it.
        QTRY_VERIFY(!handle->isOpen());

        // A call on a disposed repository has to fail before it reaches the handle, because using
        // the handle would open the file again.
        QVERIFY_THROWS_EXCEPTION(StateError, testsupport::await(music->refresh()));
        QVERIFY_THROWS_EXCEPTION(StateError, testsupport::await(setlists->markOpened(1)));
        // Checked after both refused calls: the exceptions alone would not show whether the file
        // had been opened on the way.
        QVERIFY(!handle->isOpen());
    }
};

QTEST_GUILESS_MAIN(TestMusicRepositories)
#include "tst_music_repositories.moc"
