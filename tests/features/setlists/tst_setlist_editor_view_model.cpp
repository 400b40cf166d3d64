// The setlist editor's view model over a real encrypted database: loading,
// the sources, and every write with the order it leaves stored.
#include "features/setlists/viewmodels/setlist_editor_view_model.h"

#include "core/diagnostics/app_log.h"
#include "support/home_library.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using testsupport::await;
using testsupport::names;

namespace {
// The stored order indexes of a setlist, in running order.
QList<qint64> storedIndexes(const testsupport::HomeLibrary &lib, qint64 setlistId)
{
    auto db = await(lib.files.db()->_init());
    QList<qint64> out;
    // Reads the column directly, because the tests care about the numbers themselves, with their
    // gaps, and not just about the order that results from them.
    for (const DbRow &row : await(db->select(
             QStringLiteral("SELECT order_index FROM setlist_items WHERE setlist_id = ? ORDER BY order_index"), {setlistId})))
        out << row.value(QStringLiteral("order_index")).toLongLong();
    return out;
}
} // namespace

// Drives the view model by direct calls with no page around it. Each test gets a new library of
// four charts from init(), adds the setlists it needs and then opens an editor on one of them.
class TestSetlistEditorViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::HomeLibrary> lib;

    // Returns once loading has ended, in content or in error. A name that was not added falls back
    // to id 999, which no setlist here has; that is how the missing setlist is tested. The view
    // model works on the repositories of `lib`, so it must be gone before cleanup() resets them,
    // as a local of the test is.
    std::unique_ptr<SetlistEditorViewModel> editorOf(const QString &setlist)
    {
        auto vm = std::make_unique<SetlistEditorViewModel>(lib->setlistIds.value(setlist, 999), lib->setlists.get(),
                                                           lib->music.get());
        await(vm->load());
        return vm;
    }

    QStringList stored(const QString &setlist) { return names(await(lib->setlists->getFiles(lib->setlistIds[setlist]))); }

private Q_SLOTS:
    void init()
    {
        lib = std::make_unique<testsupport::HomeLibrary>();
        // The charts get times 1000 apart, A at 1,001,000 up to D at 1,004,000. No two are equal,
        // so "newest first" has one possible answer: D, C, B, A.
        qint64 t = 1'000'000;
        for (const char *name : {"A.pdf", "B.pdf", "C.pdf", "D.pdf"})
            lib->addChart(QString::fromLatin1(name), t += 1000);
    }
    void cleanup()
    {
        // One test installs a sink that refers to a local list. Clearing it here covers the case
        // where that test returned early on a failed check.
        AppLog::clearSink();
        lib.reset();
    }

    void loadingShowsTheSetlistAndTheLibrarysPdfs()
    {
        lib->addSetlist("Gig", {"B.pdf", "A.pdf"}, 10);
        // Neither an image type nor an empty one counts as a PDF, so C and D drop out of the
        // library source, leaving B and A.
        testsupport::exec(lib->files.db(), "UPDATE files SET mime = 'image/png' WHERE name = 'C.pdf'");
        testsupport::exec(lib->files.db(), "UPDATE files SET mime = '' WHERE name = 'D.pdf'");
        auto vm = editorOf("Gig");
        // The model testers watch the signals and indexes of the models from here on and fail the
        // test if a change breaks Qt's rules for item models.
        QAbstractItemModelTester entries(vm->entries());
        QAbstractItemModelTester library(vm->filteredLibraryModel());
        QCOMPARE(vm->state(), ScreenKind::Content);
        QCOMPARE(vm->setlistName(), QStringLiteral("Gig"));
        QCOMPARE(names(vm->items()), (QStringList{"B.pdf", "A.pdf"}));
        QCOMPARE(names(vm->filteredLibrary()), (QStringList{"B.pdf", "A.pdf"})); // newest first, PDFs only
        // -1 stands for the library as the source; any other value here is the id of a setlist.
        QCOMPARE(vm->leftSetlistId(), -1);

        // A setlist that is gone is the error frame's text.
        auto missing = editorOf("no such setlist");
        QCOMPARE(missing->state(), ScreenKind::Error);
        QCOMPARE(missing->errorMessage(), QStringLiteral("Setlist not found"));
        QVERIFY(missing->filteredLibrary().isEmpty());
        missing->addFile(lib->chartIds["A.pdf"]); // nothing while not ready
        QVERIFY(!missing->writing());
    }

    void reorderWritesTheShownOrder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first below the last") << 0 << 2 << QStringList{"B.pdf", "C.pdf", "A.pdf"};
        QTest::newRow("last above the first") << 2 << 0 << QStringList{"C.pdf", "A.pdf", "B.pdf"};
        QTest::newRow("one down") << 0 << 1 << QStringList{"B.pdf", "A.pdf", "C.pdf"};
        QTest::newRow("one up") << 2 << 1 << QStringList{"A.pdf", "C.pdf", "B.pdf"};
        QTest::newRow("where it was") << 1 << 1 << QStringList{"A.pdf", "B.pdf", "C.pdf"};
        // With three entries the last index is 2, so 3 names no entry and the call must change
        // nothing.
        QTest::newRow("out of range") << 3 << 0 << QStringList{"A.pdf", "B.pdf", "C.pdf"};
    }
    void reorderWritesTheShownOrder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        const qint64 gig = lib->addSetlist("Gig", {"A.pdf", "B.pdf", "C.pdf"}, 10);
        // Indexes with gaps, as removals leave them: a reorder makes them dense.
        testsupport::exec(lib->files.db(), "UPDATE setlist_items SET order_index = order_index * 10");
        auto vm = editorOf("Gig");
        QAbstractItemModelTester tester(vm->entries());
        vm->reorder(from, to);
        QCOMPARE(names(vm->items()), expected); // shown before anything is written
        // The indexes show whether a write took place. The setup stores 0, 10, 20; a real move
        // rewrites them as 0, 1, 2, while a move to the same place or from a bad index leaves the
        // gaps as they were.
        const bool writes = expected != QStringList{"A.pdf", "B.pdf", "C.pdf"};
        await(vm->settled());
        QCOMPARE(stored("Gig"), expected);
        QCOMPARE(names(vm->items()), expected);
        QCOMPARE(storedIndexes(*lib, gig), writes ? (QList<qint64>{0, 1, 2}) : (QList<qint64>{0, 10, 20}));
    }

    // A fast drag asks for many moves while the first is still written: they
    // are written in turn, and the stored order is the last one shown.
    void movesAskedForDuringAWriteAreQueued()
    {
        const qint64 gig = lib->addSetlist("Gig", {"A.pdf", "B.pdf", "C.pdf", "D.pdf"}, 10);
        auto vm = editorOf("Gig");
        QAbstractItemModelTester tester(vm->entries());
        // Each pair applies to the order left by the one before: A B C D becomes B C D A, B A C D,
        // C B A D, C A B D, A B D C and finally A B C D again.
        const QList<std::pair<int, int>> moves{{0, 3}, {3, 1}, {2, 0}, {1, 2}, {0, 3}, {3, 2}};
        for (const auto &[from, to] : moves)
            vm->reorder(from, to);
        // The add waits behind the moves, and its entry appears after it is written. The move that
        // follows therefore still sees four entries and turns A B C D into D A B C, with the new
        // A.pdf last.
        vm->addFile(lib->chartIds["A.pdf"]);
        vm->reorder(3, 0);
        const QStringList shown = names(vm->items()) << QStringLiteral("A.pdf"); // the new entry comes last
        await(vm->settled());
        QCOMPARE(stored("Gig"), shown);
        QCOMPARE(names(vm->items()), shown);
        QCOMPARE(storedIndexes(*lib, gig), (QList<qint64>{0, 1, 2, 3, 4}));
    }

    void addRemoveAndAddAgain()
    {
        const qint64 gig = lib->addSetlist("Gig", {}, 10);
        auto vm = editorOf("Gig");
        QVERIFY(vm->items().isEmpty());
        for (const char *chart : {"A.pdf", "B.pdf", "C.pdf", "A.pdf"}) // one chart twice
            vm->addFile(lib->chartIds[QString::fromLatin1(chart)]);
        await(vm->settled());
        QCOMPARE(names(vm->items()), (QStringList{"A.pdf", "B.pdf", "C.pdf", "A.pdf"}));
        // Two entries of one chart share the file id but have their own item ids. Removal goes by
        // item id, which is what lets one of them stay.
        QCOMPARE(vm->items().first().fileId(), vm->items().last().fileId());
        QVERIFY(vm->items().first().itemId() != vm->items().last().itemId());

        // Removing the first A leaves the second; the removed entry's index stays free.
        // Both ids first: a write may end, and the list be read again, before
        // the next call returns.
        const qint64 firstA = vm->items().first().itemId();
        const qint64 b = vm->items().at(1).itemId();
        vm->removeItem(firstA);
        vm->removeItem(b);
        await(vm->settled());
        QCOMPARE(names(vm->items()), (QStringList{"C.pdf", "A.pdf"}));
        // A chart added after removals goes after the highest index in use.
        vm->addFile(lib->chartIds["B.pdf"]);
        vm->addFile(lib->chartIds["D.pdf"]);
        await(vm->settled());
        // The removals left C and A at indexes 2 and 3. An index taken from the number of entries,
        // 2, would have collided with C, so the new ones must go above 3.
        QCOMPARE(names(vm->items()), (QStringList{"C.pdf", "A.pdf", "B.pdf", "D.pdf"}));
        const QList<qint64> indexes = storedIndexes(*lib, gig);
        // A set drops repeats, so equal sizes mean that no two entries share an index.
        QCOMPARE(QSet<qint64>(indexes.begin(), indexes.end()).size(), indexes.size());
        QCOMPARE(stored("Gig"), names(vm->items()));
    }

    void failedWritesAreReportedAndTheStoredOrderShown_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("notice");
        // Each trigger blocks one kind of statement, so of the three requests in the test exactly
        // one kind is refused: moving updates rows, adding inserts one and removing deletes one.
        QTest::newRow("reorder") << "BEFORE UPDATE ON setlist_items" << "Couldn't save the new order: ";
        QTest::newRow("add") << "BEFORE INSERT ON setlist_items" << "Couldn't add the chart: ";
        QTest::newRow("remove") << "BEFORE DELETE ON setlist_items" << "Couldn't remove the chart: ";
    }
    void failedWritesAreReportedAndTheStoredOrderShown()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, notice);
        lib->addSetlist("Gig", {"A.pdf", "B.pdf", "C.pdf"}, 10);
        auto vm = editorOf("Gig");
        QStringList logged;
        AppLog::setSink({{}, [&logged](AppLog::Level, const QString &m, const QString &, const QString &) { logged << m; }});
        QSignalSpy failed(vm.get(), &SetlistEditorViewModel::failed);
        // Created after the setlist is filled and loaded, as the insert trigger would otherwise
        // stop the setup itself.
        testsupport::exec(lib->files.db(), "CREATE TRIGGER broken " + trigger + " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");

        // All three requests are made without waiting, so they queue up behind one another. One of
        // them hits the trigger, and one report is expected whichever it is.
        vm->reorder(0, 2);
        vm->addFile(lib->chartIds["D.pdf"]);
        vm->removeItem(vm->items().first().itemId());
        await(vm->settled());
        QCOMPARE(failed.size(), 1);
        const QString message = failed.first().first().toString();
        // A sentence for the user; what the database said stays in the log.
        QCOMPARE(message, notice + "The data on this device could not be read or saved.");
        QVERIFY2(logged.join('\n').contains("setlist editor: "), qPrintable(logged.join('\n')));
        // What is shown is what is stored, whatever failed.
        QCOMPARE(names(vm->items()), stored("Gig"));
    }

    void otherSetlistsAsTheSource()
    {
        lib->addSetlist("Gig", {"A.pdf"}, 10);
        lib->addSetlist("Rehearsal", {"C.pdf", "D.pdf", "B.pdf"}, 20);
        lib->addSetlist("Empty", {}, 30);
        await(lib->setlists->refresh());
        auto vm = editorOf("Gig");
        QAbstractItemModelTester tester(vm->filteredLeftModel());
        QStringList labels;
        // The times 10, 20 and 30 put Empty before Rehearsal, newest first, behind the fixed
        // library choice. Gig is the setlist being edited and is left out.
        for (const QVariant &o : vm->sourceOptions())
            labels << o.toMap().value("label").toString();
        QCOMPARE(labels, (QStringList{"Library", "Setlist: Empty", "Setlist: Rehearsal"})); // never itself
        QVERIFY(vm->hasOtherSetlists());

        // The blank is trimmed and case is ignored, so " c" finds C.pdf. The list for another
        // setlist stays empty because none has been selected yet.
        vm->setQuery(QStringLiteral(" c"));
        QCOMPARE(names(vm->filteredLibrary()), QStringList{"C.pdf"});
        QVERIFY(vm->filteredLeftSetlistItems().isEmpty());
        vm->selectLeftSetlist(lib->setlistIds["Rehearsal"]);
        // The entries of the chosen setlist are read from the database after the call returns, so
        // they are waited for.
        QTRY_COMPARE(names(vm->leftSetlistItems()), (QStringList{"C.pdf", "D.pdf", "B.pdf"}));
        QCOMPARE(names(vm->filteredLeftSetlistItems()), QStringList{"C.pdf"}); // the search text stays
        vm->setQuery(QStringLiteral("   "));
        QCOMPARE(names(vm->filteredLeftSetlistItems()), (QStringList{"C.pdf", "D.pdf", "B.pdf"}));

        // Adding from another setlist adds that entry's chart.
        vm->addFile(vm->filteredLeftSetlistItems().at(1).fileId());
        await(vm->settled());
        QCOMPARE(names(vm->items()), (QStringList{"A.pdf", "D.pdf"}));
        QCOMPARE(stored("Rehearsal"), (QStringList{"C.pdf", "D.pdf", "B.pdf"}));

        vm->selectLeftSetlist(lib->setlistIds["Empty"]);
        await(vm->settled());
        QVERIFY(vm->leftSetlistItems().isEmpty());
        vm->selectLeftSetlist(-1);
        QCOMPARE(vm->leftSetlistId(), -1);
        QCOMPARE(vm->filteredLibrary().size(), 4);

        // With no other setlist there is nothing to choose from.
        await(lib->setlists->remove(lib->setlistIds["Rehearsal"]));
        await(lib->setlists->remove(lib->setlistIds["Empty"]));
        // The same view model is asked again without being reloaded, so its choices have to follow
        // removals made through the repository.
        QCOMPARE(vm->sourceOptions().size(), 1);
        QVERIFY(!vm->hasOtherSetlists());
    }

    // A chart deleted from the library leaves every running order that held
    // it; the others keep their order.
    void deletingAChartLeavesTheRunningOrders()
    {
        lib->addSetlist("Gig", {"A.pdf", "B.pdf", "A.pdf", "C.pdf"}, 10);
        lib->addSetlist("Rehearsal", {"B.pdf", "D.pdf"}, 20);
        // B.pdf is removed before any editor is opened, so the running orders are corrected in
        // storage and not by the view model. Gig keeps both entries of A.pdf, which are separate
        // from the one that went.
        await(lib->music->remove(lib->chartIds["B.pdf"]));
        QCOMPARE(stored("Gig"), (QStringList{"A.pdf", "A.pdf", "C.pdf"}));
        QCOMPARE(stored("Rehearsal"), QStringList{"D.pdf"});
        auto vm = editorOf("Gig");
        QCOMPARE(names(vm->items()), (QStringList{"A.pdf", "A.pdf", "C.pdf"}));
        QVERIFY(!names(vm->filteredLibrary()).contains("B.pdf"));
        // The order works as usual after the deletion: A, A, C becomes C, A, A, and D.pdf is then
        // added at the end.
        vm->reorder(2, 0);
        vm->addFile(lib->chartIds["D.pdf"]);
        await(vm->settled());
        QCOMPARE(stored("Gig"), (QStringList{"C.pdf", "A.pdf", "A.pdf", "D.pdf"}));
    }
};

QTEST_MAIN(TestSetlistEditorViewModel)
#include "tst_setlist_editor_view_model.moc"
