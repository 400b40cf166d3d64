// The setlists page's view model over a real encrypted database.
#include "features/setlists/viewmodels/setlists_view_model.h"

#include "data/music/repositories/setlist_repository.h"
#include "support/home_library.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using testsupport::await;
using testsupport::names;

// Checks the setlists view model without any window, on a repository over a database made anew for
// each run. Tests store setlists, build a view model on the repository, load it, and then compare
// its state, its filtered list and its selection after each operation. Operations that return a
// task are awaited, while those a page would call directly are followed through signals or
// polling. Failures are provoked with SQL triggers that abort a statement, so they travel the
// whole way from the engine to the error state.
class TestSetlistsViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::HomeLibrary> lib;

private Q_SLOTS:
    void init() { lib = std::make_unique<testsupport::HomeLibrary>(); }
    void cleanup() { lib.reset(); }

    void createRenameAndDelete()
    {
        SetlistsViewModel vm(lib->setlists.get());
        // Watches the model for as long as it lives and fails the test if rows are inserted,
        // removed or changed without matching signals. Declared after the view model, it is
        // destroyed before it.
        QAbstractItemModelTester tester(vm.filteredModel());
        QCOMPARE(vm.state(), ScreenKind::Initial);
        await(vm.load());
        QCOMPARE(vm.state(), ScreenKind::Content);
        // An empty library is ordinary content after loading, not a state of its own;
        // hasSetlists() is what tells the two apart.
        QVERIFY(!vm.hasSetlists());
        QVERIFY(vm.filteredSetlists().isEmpty());

        // A blank name creates nothing; a padded one is stored trimmed.
        QSignalSpy created(&vm, &SetlistsViewModel::created);
        QVERIFY(!vm.create(QStringLiteral("   ")));
        // The result only says that the name was accepted. The setlist is stored afterwards, so
        // the signal is waited for, and its first argument is the new id.
        QVERIFY(vm.create(QStringLiteral("  Friday gig ")));
        QTRY_COMPARE(created.size(), 1);
        const qint64 gig = created.first().first().toLongLong();
        QCOMPARE(names(vm.filteredSetlists()), QStringList{"Friday gig"});
        QVERIFY(vm.hasSetlists());
        await(vm.createSetlist(QStringLiteral("Rehearsal")));
        QCOMPARE(names(vm.filteredSetlists()), (QStringList{"Rehearsal", "Friday gig"}));

        // Blank or unchanged names are no rename.
        vm.rename(gig, QStringLiteral("Friday gig"), QStringLiteral("  "));
        // The second argument is the present name and the third the typed one, compared after
        // trimming: " Friday gig " equals "Friday gig" and is dropped, while " Saturday gig " goes
        // through.
        vm.rename(gig, QStringLiteral("Friday gig"), QStringLiteral(" Friday gig "));
        vm.rename(gig, QStringLiteral("Friday gig"), QStringLiteral(" Saturday gig "));
        QTRY_COMPARE(names(vm.filteredSetlists()), (QStringList{"Rehearsal", "Saturday gig"}));

        // Selected first, so that deleting a single setlist has to take its id out of the
        // selection too.
        vm.toggleSelection(gig);
        await(vm.deleteSetlist(gig));
        QCOMPARE(names(vm.filteredSetlists()), QStringList{"Rehearsal"});
        QVERIFY(vm.selectedIds().isEmpty()); // the deleted id left the selection
    }

    void searchAndSort_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        // Created in this order: banana, Apple, cherry pie, apple crumble.
        QTest::newRow("newest first") << "" << int(ItemSort::addedNewest)
                                      << QStringList{"apple crumble", "cherry pie", "Apple", "banana"};
        QTest::newRow("oldest first") << "" << int(ItemSort::addedOldest)
                                      << QStringList{"banana", "Apple", "cherry pie", "apple crumble"};
        QTest::newRow("a-z ignores case") << "" << int(ItemSort::nameAsc)
                                          << QStringList{"Apple", "apple crumble", "banana", "cherry pie"};
        QTest::newRow("z-a") << "" << int(ItemSort::nameDesc)
                             << QStringList{"cherry pie", "banana", "apple crumble", "Apple"};
        // The query is trimmed and compared without regard to case, so "  APPLE " finds both
        // apples. The crumble was created later and comes first.
        QTest::newRow("trimmed, any case") << "  APPLE " << int(ItemSort::addedNewest)
                                           << QStringList{"apple crumble", "Apple"};
        // Spaces alone trim to an empty query, which filters nothing, so all four remain.
        QTest::newRow("spaces only") << "   " << int(ItemSort::nameAsc)
                                     << QStringList{"Apple", "apple crumble", "banana", "cherry pie"};
        QTest::newRow("no match") << "polka" << int(ItemSort::nameAsc) << QStringList{};
        // A match may lie anywhere in the name, not only at its start.
        QTest::newRow("inner text") << "pie" << int(ItemSort::nameAsc) << QStringList{"cherry pie"};
    }
    void searchAndSort()
    {
        QFETCH(QString, query);
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        // Raised by 1000 before each use, so banana gets 1'001'000 and apple crumble 1'004'000.
        // With no two times alike, the orders by date have a single right answer.
        qint64 t = 1'000'000;
        for (const char *name : {"banana", "Apple", "cherry pie", "apple crumble"})
            lib->addSetlist(QString::fromLatin1(name), {}, t += 1000);
        SetlistsViewModel vm(lib->setlists.get());
        QAbstractItemModelTester tester(vm.filteredModel());
        await(vm.load());
        QCOMPARE(vm.sort(), ItemSort::addedNewest);
        // Query and sort order take effect at once on the loaded list, with nothing to await
        // before the comparison.
        vm.setQuery(query);
        vm.setSort(ItemSort(sort));
        QCOMPARE(names(vm.filteredSetlists()), expected);
        QCOMPARE(vm.filteredModel()->count(), int(expected.size()));
    }

    void deletingTheSelection()
    {
        // The letter's character code is added to the time, from 1097 for "a" to 1100 for "d", so
        // "d" is the newest and heads the lists below.
        for (const char *name : {"a", "b", "c", "d"})
            lib->addSetlist(QString::fromLatin1(name), {}, 1000 + name[0]);
        SetlistsViewModel vm(lib->setlists.get());
        await(vm.load());
        QSignalSpy done(&vm, &SetlistsViewModel::removedSelection);
        QSignalSpy selection(&vm, &SetlistsViewModel::selectedIdsChanged);
        vm.clearSelection();
        QCOMPARE(selection.size(), 0); // nothing to clear, nobody told

        // The second of three fails: the first stays deleted, the selection stays.
        const qint64 a = lib->setlistIds["a"], b = lib->setlistIds["b"], c = lib->setlistIds["c"];
        // The trigger aborts the deletion of this one id and lets the others pass, which stops the
        // run in its middle.
        testsupport::exec(lib->files.db(), QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON setlists WHEN OLD.id = %1 "
                                                   "BEGIN SELECT RAISE(ABORT, 'kept on purpose'); END")
                                        .arg(b));
        for (qint64 id : {c, a, b})
            vm.toggleSelection(id);
        vm.toggleSelection(a); // toggled off again
        vm.toggleSelection(a);
        // The selection keeps the order of choosing. Chosen as c, a, b, with "a" taken out and put
        // back at the end, it reads c, b, a, and the deletion follows that order.
        QCOMPARE(vm.selectedIds(), (QList<qint64>{c, b, a}));
        QSignalSpy reads(lib->setlists.get(), &SetlistRepository::setlistsChanged);
        QVERIFY(!await(vm.deleteSelected()));
        // The list is read again once even though the run failed, since "c" is already gone from
        // the database.
        QCOMPARE(reads.size(), 1);
        QCOMPARE(vm.state(), ScreenKind::Error);
        // A sentence for the user; the engine's words are in the log.
        QVERIFY2(vm.errorMessage().contains("could not be read or saved"), qPrintable(vm.errorMessage()));
        QCOMPARE(vm.selectedIds(), (QList<qint64>{c, b, a}));
        // "c" was deleted, "b" was refused, and "a" was not tried any more because the run ends at
        // the first failure.
        QCOMPARE(names(lib->setlists->setlists()), (QStringList{"d", "b", "a"}));
        QCOMPARE(vm.filteredSetlists(), QList<Setlist>{}); // the error replaces the list

        testsupport::exec(lib->files.db(), "DROP TRIGGER keep");
        reads.clear();
        // The kept selection still names "c", whose row no longer exists. Deleting it again must
        // not count as a failure, or the second attempt could not succeed.
        vm.removeSelected();
        // The spy has counted since before the failed attempt, so a total of one also means that
        // the failure did not announce a removal.
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(reads.size(), 1); // read again once for the whole selection
        QCOMPARE(vm.state(), ScreenKind::Content);
        QCOMPARE(names(vm.filteredSetlists()), QStringList{"d"});
        QVERIFY(vm.selectedIds().isEmpty());
    }

    void failuresBecomeTheErrorState()
    {
        SetlistsViewModel vm(lib->setlists.get());
        await(vm.load());
        // Aborts every insert into the table, so loading still works while creating fails.
        testsupport::exec(lib->files.db(), "CREATE TRIGGER nope BEFORE INSERT ON setlists "
                                    "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        QSignalSpy created(&vm, &SetlistsViewModel::created);
        QVERIFY(!await(vm.createSetlist(QStringLiteral("Gig"))));
        QCOMPARE(vm.state(), ScreenKind::Error);
        QVERIFY2(vm.errorMessage().contains("could not be read or saved"), qPrintable(vm.errorMessage()));
        // The signal stands for a stored setlist, so a failed creation must not send it.
        QCOMPARE(created.size(), 0);
        // The next successful operation replaces the error.
        testsupport::exec(lib->files.db(), "DROP TRIGGER nope");
        await(vm.load());
        QCOMPARE(vm.state(), ScreenKind::Content);

        // Opening records the time the reader goes by.
        const qint64 id = lib->addSetlist(QStringLiteral("Gig"), {}, 5000);
        await(vm.openSetlist(id));
        // The repository's list shows the opening without another refresh by the caller. The
        // refused insert left no row, so first() is the setlist added here.
        QVERIFY(lib->setlists->setlists().first().wasOpened());
    }
};

QTEST_MAIN(TestSetlistsViewModel)
#include "tst_setlists_view_model.moc"
