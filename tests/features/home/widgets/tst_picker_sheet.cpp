// The picker sheet on real QML: where it opens, what a search keeps, which
// index a tap reports, and the library mode's sort and opening of charts.
#include "app/app_services.h"
#include "core/exceptions/app_exception.h"
#include "core/secure/secure_store_backend.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/viewmodels/home_view_model.h"
#include "features/home/widgets/picker_sheet/unified_picker_controller.h"
#include "support/home_library.h"
#include "support/quick_items.h"
#include "support/quick_harness.h"

#include <QAbstractItemModelTester>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using testsupport::findVisual;

namespace {

// The window for the plain list of names. `reported` starts at -2, which is neither a row index
// nor the -1 that stands for no selection, so a test can tell "nothing was reported" from any
// reported index.
const QByteArray kListQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 800; height: 800
    property var names: []
    property var icons: []
    property int selectedIndex: -1
    property int reported: -2
    UnifiedPickerSheet {
        objectName: "sheet"
        names: root.names
        icons: root.icons
        selectedIndex: root.selectedIndex
        onSelected: (index) => root.reported = index
    }
}
)";

// The window for the library mode. It has no onSelected handler: what a tap does is read from the
// view model, which the test hands in along with the id of the chart to mark.
const QByteArray kLibraryQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 800; height: 800
    property HomeViewModel viewModel: null
    property int selectedId: -1
    UnifiedPickerSheet {
        objectName: "sheet"
        viewModel: root.viewModel
        selectedId: root.selectedId
    }
}
)";

// The reader's view model over a real library, loaded.
struct LoadedLibrary {
    // Member order matters. `services` takes its databases from `library`, so `library` comes
    // first. At the end `vm` goes before `page`, its QObject parent, and so takes itself off the
    // parent's children. Were `page` destroyed first, it would delete the view model and the
    // unique_ptr would delete it again.
    testsupport::HomeLibrary library;
    // The root that serves the view model, as the home page's would.
    AppServices services{AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>(),
                                              .databases = library.files.databases()}};
    QObject page;
    std::unique_ptr<HomeViewModel> vm;
    // Call this after the charts are added and before properties(), which would otherwise pass a
    // null view model. The sort is set here so that each test starts from name order, whatever the
    // default is.
    void load()
    {
        // It reads its reading mode as it is made: under an object the root serves.
        services.serve(&page);
        vm = std::make_unique<HomeViewModel>(library.music.get(), library.setlists.get(), &page);
        testsupport::await(vm->load());
        vm->setLibrarySort(ItemSort::nameAsc);
    }
    // The window gets a bare pointer to the view model, so a LoadedLibrary must outlive the
    // harness. The tests declare it first for that reason. A selectedId of -1 marks no chart.
    QVariantMap properties(qint64 selectedId) const
    {
        return {{"viewModel", QVariant::fromValue(vm.get())}, {"selectedId", selectedId}};
    }
};

// Numbers are padded to two digits ("Chart 00", "Chart 01"), so the names have equal length up to
// a count of 100.
QStringList numberedNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("Chart %1").arg(i, 2, 10, QLatin1Char('0')));
    return names;
}

} // namespace

// Each test builds its own harness, and its own library where it needs one, so no state passes
// between tests. The helpers take the harness as an argument for the same reason.
class TestPickerSheet : public QObject {
    Q_OBJECT

    static QObject *sheetOf(QuickHarness &ui) { return ui.findAnywhere(QStringLiteral("sheet")); }
    static QQuickItem *list(QuickHarness &ui) { return ui.findItem(QStringLiteral("pickerList")); }
    // The controller is looked up by type and object name below the sheet. The result is null if
    // either stops matching, and the callers use it unchecked.
    static UnifiedPickerController *controller(QuickHarness &ui)
    {
        return sheetOf(ui)->findChild<UnifiedPickerController *>(QStringLiteral("unifiedPickerController"));
    }
    // Waits for `opened` rather than `visible`, because a popup is visible already while it is
    // still moving in. The settle lets the layout finish before offsets are read or rows clicked.
    // It returns false on a timeout, so callers wrap it in QVERIFY.
    static bool openSheet(QuickHarness &ui)
    {
        QMetaObject::invokeMethod(sheetOf(ui), "open");
        if (!QTest::qWaitFor([&] { return sheetOf(ui)->property("opened").toBool(); }))
            return false;
        ui.settle();
        return true;
    }
    // The furthest the list can scroll: content height less the list's own height, or 0 when all
    // rows fit.
    static qreal maxOffset(QuickHarness &ui)
    {
        QQuickItem *l = list(ui);
        return std::max(0.0, l->property("contentHeight").toReal() - l->height());
    }
    // Reads the labels from the model and not from the row items, since a ListView only creates
    // items near its visible part. Rows scrolled out of view are therefore included, in list
    // order.
    static QStringList shownLabels(QuickHarness &ui)
    {
        QStringList out;
        auto *rows = controller(ui)->rows();
        for (int i = 0; i < rows->count(); ++i)
            out.append(rows->rows().at(i).label);
        return out;
    }
    // Scrolls the row to the top first (mode 0 is ListView.Beginning), because a row far outside
    // the view has no item to find. This moves contentY, so read any offset that matters before
    // calling it. `row` counts the rows now shown, after search and sort.
    static QQuickItem *rowItem(QuickHarness &ui, int row)
    {
        QMetaObject::invokeMethod(list(ui), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
        ui.settle();
        return findVisual(ui.window()->contentItem(), QStringLiteral("pickerRow%1").arg(row));
    }

private Q_SLOTS:

    void opensWithThreeRowsAboveTheSelectedOne_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<int>("expected"); // -1: as far down as the list goes
        // Three rows stay above the selected one: 20 * 57 - 3 * 57 = 969. Row 2 would give 114 -
        // 171 = -57, which is held at 0. Index 40 is one past the last of 40 names and counts as
        // no selection. Row 15 of 16 would give 684, more than the list can scroll, so it stops at
        // its end.
        QTest::newRow("40 names, 20") << 40 << 20 << 969;
        QTest::newRow("near the top") << 40 << 2 << 0;
        QTest::newRow("none") << 40 << -1 << 0;
        QTest::newRow("beyond the list") << 40 << 40 << 0;
        QTest::newRow("near the end") << 16 << 15 << -1;
    }
    void opensWithThreeRowsAboveTheSelectedOne()
    {
        QFETCH(int, count);
        QFETCH(int, selectedIndex);
        QFETCH(int, expected);
        QuickHarness ui;
        QVERIFY(ui.load(kListQml, {{"names", numberedNames(count)}, {"selectedIndex", selectedIndex}}));
        QVERIFY(openSheet(ui));
        const qreal offset = list(ui)->property("contentY").toReal();
        // The end of the list depends on the height the layout gives it, so the -1 case is worked
        // out here instead of being a number in the table.
        QCOMPARE(offset, expected < 0 ? maxOffset(ui) : qreal(expected));
        // The list must really be scrollable. If all rows fitted, an offset of 0 would satisfy the
        // cases without showing anything.
        QVERIFY(maxOffset(ui) > 0);
        bool anyMarked = false;
        for (const auto &row : controller(ui)->rows()->rows())
            anyMarked |= row.selected;
        QCOMPARE(anyMarked, selectedIndex >= 0 && selectedIndex < count);
        // Every row is exactly 57 pixels high.
        QCOMPARE(list(ui)->property("contentHeight").toReal(), qreal(count * 57));
    }

    void aSearchKeepsNamesInAnyCaseAndIgnoresSurroundingSpaces_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        // "gran" stands at the start of one name and inside the other, so the match is on any part
        // of the name. The order of the list is kept.
        QTest::newRow("capitals and spaces") << QStringLiteral("  GRAN ")
                                             << QStringList{"Gran Vals", "La gran fuga"};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
    }
    void aSearchKeepsNamesInAnyCaseAndIgnoresSurroundingSpaces()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QuickHarness ui;
        QVERIFY(ui.load(kListQml, {{"names", QStringList{"Gran Vals", "Adagio", "La gran fuga"}}}));
        QVERIFY(openSheet(ui));
        // The keys go to the window, not to a field, so this also needs the search field to have
        // the focus as soon as the sheet is open. toLatin1() limits the typed text to Latin-1
        // characters.
        for (QChar c : typed)
            QTest::keyClick(ui.window(), c.toLatin1());
        ui.settle();
        QCOMPARE(shownLabels(ui), shown);
        // The "no results" item must show exactly when the list is empty, so both cases check it.
        QCOMPARE(ui.findItem(QStringLiteral("pickerNoResults"))->isVisible(), shown.isEmpty());
    }

    void aTapReportsTheRowsOwnIndexAlsoForRepeatedNames_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("reported");
        QTest::newRow("first Gran Vals") << 0 << 0;
        QTest::newRow("Adagio") << 1 << 1;
        QTest::newRow("second Gran Vals") << 2 << 2;
    }
    void aTapReportsTheRowsOwnIndexAlsoForRepeatedNames()
    {
        QFETCH(int, row);
        QFETCH(int, reported);
        QuickHarness ui;
        // Entries 0 and 2 have the same name and differ only in icon and position. A sheet that
        // looked up its choice by name would mark or report the wrong one of them.
        QVERIFY(ui.load(kListQml, {{"names", QStringList{"Gran Vals", "Adagio", "Gran Vals"}},
                                   {"icons", QStringList{"library_music", "queue_music", "playlist_play"}},
                                   {"selectedIndex", 2}}));
        // Attached before the sheet opens, so it watches the model's changes from then on and
        // fails the test when the model breaks the rules of QAbstractItemModel.
        QAbstractItemModelTester tester(controller(ui)->rows());
        QVERIFY(openSheet(ui));
        // Only the chosen entry is marked; each row has its own icon.
        const auto rows = controller(ui)->rows()->rows();
        QCOMPARE(rows[0].selected, false);
        QCOMPARE(rows[2].selected, true);
        QCOMPARE(rows[0].icon, QStringLiteral("library_music"));
        QCOMPARE(rows[2].icon, QStringLiteral("playlist_play"));

        ui.click(rowItem(ui, row));
        QCOMPARE(ui.root()->property("reported").toInt(), reported);
        QTRY_VERIFY(!sheetOf(ui)->property("visible").toBool());
    }

    void theBackButtonClosesWithoutAChoice()
    {
        QuickHarness ui;
        QVERIFY(ui.load(kListQml, {{"names", QStringList{"Gran Vals"}}}));
        QVERIFY(openSheet(ui));
        ui.click(ui.findItem(QStringLiteral("picker-sheet-dismiss")));
        QTRY_VERIFY(!sheetOf(ui)->property("visible").toBool());
        // Still the starting value: closing this way sends no selection at all, not even -1.
        QCOMPARE(ui.root()->property("reported").toInt(), -2);
    }

    void libraryRowsOpenChartsAndTheOpenOneJustCloses()
    {
        LoadedLibrary given;
        // The creation times 3, 1, 2 follow neither the stored names nor the display names, so the
        // order checked below can only come from the sort by name.
        given.library.addChart(QStringLiteral("03 - Csardas.pdf"), 3);
        given.library.addChart(QStringLiteral("Adagio.pdf"), 1);
        given.library.addChart(QStringLiteral("Bolero.pdf"), 2);
        given.load();
        const qint64 bolero = given.library.chartIds["Bolero.pdf"];
        QuickHarness ui;
        QVERIFY(ui.load(kLibraryQml, given.properties(bolero)));
        QVERIFY(openSheet(ui));
        // Sorted by the stored names, shown by the display names.
        QCOMPARE(shownLabels(ui), (QStringList{"Csardas", "Adagio", "Bolero"}));
        QCOMPARE(controller(ui)->rows()->rows().at(2).selected, true);

        // The open chart: the sheet closes and nothing is opened again.
        const qint64 shownBefore = given.vm->currentFileId().value_or(-1);
        // Made only after the sheet has opened, so that changes published while opening are not
        // counted.
        QSignalSpy published(given.vm.get(), &HomeViewModel::stateChanged);
        ui.click(rowItem(ui, 2));
        QTRY_VERIFY(!sheetOf(ui)->property("visible").toBool());
        QCOMPARE(published.count(), 0);
        QCOMPARE(given.vm->currentFileId().value_or(-1), shownBefore);

        // The same sheet is opened a second time, now to tap a chart that is not the open one,
        // which must change the current file.
        QVERIFY(openSheet(ui));
        ui.click(rowItem(ui, 0));
        QTRY_VERIFY(!sheetOf(ui)->property("visible").toBool());
        QCOMPARE(given.vm->currentFileId().value_or(-1), given.library.chartIds["03 - Csardas.pdf"]);
    }

    // The search outlives the sheet in the view model; the sheet opened again
    // shows it in its field, so the field and the list always agree.
    void aLibrarySearchStaysAndTheReopenedFieldShowsIt()
    {
        LoadedLibrary given;
        for (const char *name : {"Adagio.pdf", "Gran Vals.pdf", "La gran fuga.pdf"})
            given.library.addChart(QString::fromLatin1(name), 1);
        given.load();
        QuickHarness ui;
        QVERIFY(ui.load(kLibraryQml, given.properties(-1)));
        QVERIFY(openSheet(ui));
        for (QChar c : QStringLiteral("GRAN"))
            QTest::keyClick(ui.window(), c.toLatin1());
        // Polled, because in this mode the search goes through the view model and the rows may
        // follow later than the keys.
        QTRY_COMPARE(shownLabels(ui), (QStringList{"Gran Vals", "La gran fuga"}));
        QCOMPARE(given.vm->searchQuery(), QStringLiteral("GRAN"));
        ui.click(ui.findItem(QStringLiteral("picker-sheet-dismiss")));
        QTRY_VERIFY(!sheetOf(ui)->property("visible").toBool());
        // Dismissing the sheet must leave the query alone. The reopened field below depends on it.
        QCOMPARE(given.vm->searchQuery(), QStringLiteral("GRAN"));

        QVERIFY(openSheet(ui));
        QQuickItem *field = ui.findItem(QStringLiteral("pickerSearchField"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("GRAN"));
        QCOMPARE(shownLabels(ui), (QStringList{"Gran Vals", "La gran fuga"}));
        // Selected: what is typed next starts a new search.
        QTRY_VERIFY(field->hasActiveFocus());
        // If the old text were not selected, the field would now hold "GRANadagio" and the list
        // would be empty.
        for (QChar c : QStringLiteral("adagio"))
            QTest::keyClick(ui.window(), c.toLatin1());
        QTRY_COMPARE(shownLabels(ui), QStringList{"Adagio"});
        QCOMPARE(field->property("text").toString(), QStringLiteral("adagio"));
        // Cleared, the whole library is listed again.
        ui.click(ui.findItem(QStringLiteral("searchFieldClear")));
        QTRY_COMPARE(shownLabels(ui), (QStringList{"Adagio", "Gran Vals", "La gran fuga"}));
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(given.vm->searchQuery(), QString());
    }

    void aChartThatCannotBeOpenedKeepsTheSheetAndSaysSo()
    {
        LoadedLibrary given;
        given.library.addChart(QStringLiteral("Adagio.pdf"), 1);
        given.library.addChart(QStringLiteral("Bolero.pdf"), 2);
        given.load();
        QuickHarness ui;
        // Adagio is the open chart, so the tap on Bolero has to load something. A tap on the open
        // chart would just close the sheet and never reach the failure.
        QVERIFY(ui.load(kLibraryQml, given.properties(given.library.chartIds["Adagio.pdf"])));
        QVERIFY(openSheet(ui));
        // The database goes away behind the sheet's back.
        given.library.music->dispose();
        // Must be set before the tap. It keeps the expected warning out of the output and also
        // fails the test if that warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("picker: could not open the chart"));
        ui.click(rowItem(ui, 1));
        QTRY_VERIFY(ui.services().noticeCenter()->current().contains(QStringLiteral("disposed")));
        QVERIFY(sheetOf(ui)->property("visible").toBool());
        // The row can be tapped again after the failure; it must not stay disabled from the
        // attempt.
        QVERIFY(rowItem(ui, 1)->isEnabled());
    }

    // The open chart should stay at the same distance from the top of the list while the rows
    // around it are reordered.
    void changingTheSortKeepsTheOpenChartAtItsHeight()
    {
        LoadedLibrary given;
        // Names scrambled against the creation times, so the two orders place
        // the open chart differently.
        for (int i = 0; i < 60; ++i)
            given.library.addChart(QStringLiteral("Chart %1.pdf").arg((i * 7) % 60, 2, 10, QLatin1Char('0')), 1000 + i);
        given.load();
        given.vm->setLibrarySort(ItemSort::addedNewest);
        const qint64 open = given.library.chartIds["Chart 40.pdf"]; // created 40th: row 19 of the newest first
        QuickHarness ui;
        QVERIFY(ui.load(kLibraryQml, given.properties(open)));
        QVERIFY(openSheet(ui));
        // The distance in pixels from the top of the list's view to the open chart's row, found by
        // id in the current order. It gives -1 when the chart is not listed, which cannot pass for
        // the expected 171.
        auto rowTop = [&] {
            const auto rows = controller(ui)->rows()->rows();
            for (int i = 0; i < rows.size(); ++i) {
                if (rows[i].chartId == open)
                    return i * 57 - list(ui)->property("contentY").toReal();
            }
            return -1.0;
        };
        // 19 * 57 - 171 = 912, three rows of 57 pixels above the open chart.
        QCOMPARE(list(ui)->property("contentY").toReal(), qreal(19 * 57 - 171));
        QCOMPARE(rowTop(), 171.0);

        ui.click(ui.findItem(QStringLiteral("pickerSortMenu")));
        QQuickItem *byName = findVisual(ui.window()->contentItem(), QStringLiteral("sortItem0"));
        QVERIFY(byName);
        // The menu needs time to appear, and a click before that would miss the entry.
        QTRY_VERIFY(byName->isVisible());
        ui.click(byName);
        QTRY_COMPARE(given.vm->librarySort(), ItemSort::nameAsc);
        // The rows are sorted again after the setting changes, so the offset is polled until it
        // reaches 40 * 57 - 171 = 2109. rowTop() then confirms that the chart itself, and not just
        // the scroll position, is where it was.
        QTRY_COMPARE(list(ui)->property("contentY").toReal(), qreal(40 * 57 - 171));
        QCOMPARE(rowTop(), 171.0);
    }
};

QTEST_MAIN(TestPickerSheet)
#include "tst_picker_sheet.moc"
