// The reader's bottom bar: what the Setlist and Chart fields say and which
// picker they open, for every kind of state, and what a choice then does.
#include "app/app_services.h"
#include "core/secure/secure_store_backend.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/viewmodels/home_view_model.h"
#include "features/home/views/home_navigator.h"
#include "features/home/views/home_page_controller.h"
#include "support/home_library.h"

#include <QtTest>

namespace {
// Two layers are checked. A data table feeds HomeNavigatorFields::of, which turns a state, an
// index, the visible charts and the setlists into field texts, picker kind and marks. The other
// tests drive a live HomeNavigator over a HomeLibrary, attached to a view model directly or
// through a page controller, and watch both the fields and the view model after each choice. There
// the services serve the navigator before it is attached. The tests share only constants; each
// builds its own services and library.
MusicFileMeta chart(qint64 id, const QString &name)
{
    return MusicFileMeta(id, name, QStringLiteral("application/pdf"), QDateTime::fromMSecsSinceEpoch(id), QDateTime());
}

// The id doubles as the timestamp in milliseconds, so the values are the same on each run.
Setlist setlist(qint64 id, const QString &name)
{
    return Setlist(id, name, QDateTime::fromMSecsSinceEpoch(id), QDateTime());
}

// Gig (id 5) runs "01 - Intro.pdf", "Waltz.pdf", "Intro.pdf" again under another file.
SetlistWithFiles gig()
{
    // Entries 0 and 2 both display as "Intro", because the number prefix and the extension are
    // dropped. The label therefore cannot identify an entry; its index must.
    return SetlistWithFiles(setlist(5, QStringLiteral("Gig")),
                            {SetlistFileItem(SetlistItem(1, 11), QStringLiteral("01 - Intro.pdf")),
                             SetlistFileItem(SetlistItem(2, 12), QStringLiteral("Waltz.pdf")),
                             SetlistFileItem(SetlistItem(3, 13), QStringLiteral("Intro.pdf"))});
}

// The order matters: the source rows are "Library" 0, "Rehearsal" 1, "Gig" 2, and the expected
// indexes below count on it.
const SetlistList kSetlists{setlist(6, QStringLiteral("Rehearsal")), setlist(5, QStringLiteral("Gig"))};
// The root a page's QML would serve its view model, controller and navigator
// from (the reading mode's store, the notices).
AppServices::Options servingRoot()
{
    // Each call makes a new in-memory store, so nothing stored in one test reaches the next.
    return {.secureStore = std::make_shared<MemorySecureStoreBackend>(), .databases = testsupport::noDatabases()};
}

// Ids 7 and 8 only: the row with chart 9 tests a chart that this list does not hold.
const MusicFileList kAll{chart(7, QStringLiteral("Adagio.pdf")), chart(8, QStringLiteral("02 - Bolero.pdf"))};
} // namespace


class TestHomeNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldValuesFollowTheState_data()
    {
        // Rows must stream their values in this column order and with these exact types. That is
        // why ids are written as qint64(8): a plain 8 is an int and Qt Test would reject it.
        QTest::addColumn<HomeViewState>("state");
        QTest::addColumn<MusicFileList>("visible");
        QTest::addColumn<QString>("setlistValue");
        QTest::addColumn<int>("sourceSelected");
        QTest::addColumn<QString>("chartValue");
        QTest::addColumn<bool>("chartEnabled");
        QTest::addColumn<int>("picker");
        // The chart id marked in the library picker, -1 when no single chart is open.
        QTest::addColumn<qint64>("marked");
        // The entry index selected in the setlist picker, -1 when no setlist content is open.
        QTest::addColumn<int>("chartSelected");
        QTest::addColumn<int>("index"); // the reader's position

        // Plain ints match the "picker" column; the test casts the result the same way before
        // comparing.
        const auto library = int(HomeNavigatorFields::LibraryPicker);
        const auto list = int(HomeNavigatorFields::SetlistPicker);
        const auto none = int(HomeNavigatorFields::NoPicker);
        const HomeViewState bolero = HomeViewState::content(chart(8, QStringLiteral("02 - Bolero.pdf")), "%PDF");

        QTest::newRow("single chart") << bolero << kAll << "Library" << 0 << "Bolero" << true << library << qint64(8) << -1 << 0;
        // A search in the picker that hides the open chart leaves the field naming it.
        QTest::newRow("single chart hidden by the search")
            << bolero << MusicFileList{kAll[0]} << "Library" << 0 << "Bolero" << true << library << qint64(8) << -1 << 0;
        // Even with an empty list the mark stays 8: it comes from the open chart, not from a
        // lookup among the visible ones.
        QTest::newRow("single chart, nothing visible")
            << bolero << MusicFileList{} << "Library" << 0 << "Bolero" << true << library << qint64(8) << -1 << 0;
        // A null name gives the prompt text, yet the field stays enabled and chart 9 is still
        // marked.
        QTest::newRow("single chart without a stored name")
            << HomeViewState::content(chart(9, QString()), "%PDF") << kAll << "Library" << 0 << "Select a chart" << true
            << library << qint64(9) << -1 << 0;
        QTest::newRow("setlist at its second chart")
            << HomeViewState::setlistContent(gig(), {11, 12, 13}) << kAll << "Gig" << 2 << "Waltz" << true << list
            << qint64(-1) << 1 << 1;
        // With three entries, index 7 falls back to entry 0 for the text only; the selected index
        // is passed on as 7, not clamped.
        QTest::newRow("setlist index out of range shows the first")
            << HomeViewState::setlistContent(gig(), {11, 12, 13}) << kAll << "Gig" << 2 << "Intro" << true << list
            << qint64(-1) << 7 << 7;
        QTest::newRow("empty setlist")
            << HomeViewState::setlistEmpty(setlist(6, QStringLiteral("Rehearsal"))) << kAll << "Rehearsal" << 1
            << "This setlist has no charts" << false << none << qint64(-1) << -1 << 0;
        // Id 99 is not in the setlists, so the source falls back to "Library" at 0, while the
        // chart text still follows the empty-setlist state.
        QTest::newRow("empty setlist no longer listed")
            << HomeViewState::setlistEmpty(setlist(99, QStringLiteral("Gone"))) << kAll << "Library" << 0
            << "This setlist has no charts" << false << none << qint64(-1) << -1 << 0;
        QTest::newRow("welcome") << HomeViewState::empty() << kAll << "Library" << 0 << "Select a setlist" << false
                                 << none << qint64(-1) << -1 << 0;
        // The error's own text, "disk", does not show up in the bar.
        QTest::newRow("error") << HomeViewState::error(QStringLiteral("disk")) << kAll << "Library" << 0
                               << "Select a setlist" << false << none << qint64(-1) << -1 << 0;
        QTest::newRow("loading") << HomeViewState::loading() << kAll << "Library" << 0 << "Select a setlist" << false
                                 << none << qint64(-1) << -1 << 0;
    }

    void fieldValuesFollowTheState()
    {
        QFETCH(HomeViewState, state);
        QFETCH(MusicFileList, visible);
        QFETCH(int, index);
        const HomeNavigatorFields f = HomeNavigatorFields::of(state, index, visible, kSetlists);
        QTEST(f.setlistValue, "setlistValue");
        QTEST(f.sourceSelectedIndex, "sourceSelected");
        QTEST(f.chartValue, "chartValue");
        QTEST(f.chartEnabled, "chartEnabled");
        QTEST(int(f.chartPicker), "picker");
        QTEST(f.markedChartId, "marked");
        QTEST(f.chartSelectedIndex, "chartSelected");
        // Expected for each row alike: the source options follow the list of setlists, not the
        // state.
        QCOMPARE(f.sourceOptions, (QStringList{"Library", "Rehearsal", "Gig"}));
        QCOMPARE(f.sourceIcons, (QStringList{"library_music", "playlist_play", "playlist_play"}));
        // Duplicates are kept, so an option's row equals its index in the setlist.
        if (f.chartPicker == HomeNavigatorFields::SetlistPicker)
            QCOMPARE(f.chartOptions, (QStringList{"Intro", "Waltz", "Intro"}));
        else
            QVERIFY(f.chartOptions.isEmpty());
    }

    // The choices over a real library: "Library" opens the first visible
    // chart, a setlist opens at its chart, a chart of the setlist jumps.
    void choicesOpenWhatTheSheetsOffer()
    {
        AppServices services{servingRoot()};
        testsupport::HomeLibrary given;
        given.addChart(QStringLiteral("Adagio.pdf"), 1);
        given.addChart(QStringLiteral("Bolero.pdf"), 2);
        given.addChart(QStringLiteral("Csardas.pdf"), 3);
        given.addSetlist(QStringLiteral("Gig"), {"Csardas.pdf", "Adagio.pdf", "Csardas.pdf"}, 10);
        QObject page;
        services.serve(&page);
        // The view model gets raw pointers; the library keeps ownership. Locals are destroyed in
        // reverse order, so the navigator goes before the view model, and both before the page and
        // repositories.
        HomeViewModel vm(given.music.get(), given.setlists.get(), &page);
        testsupport::await(vm.openLibraryFileById(given.chartIds["Bolero.pdf"]));
        HomeNavigator nav;
        services.serve(&nav);
        // Bolero is already open here, so attaching must read the current state instead of waiting
        // for a change.
        nav.setViewModel(&vm);
        QCOMPARE(nav.chartValue(), QStringLiteral("Bolero"));

        // "Library" while a chart is open: the first visible chart, maybe another one.
        vm.setSearchQuery(QStringLiteral("DAG"));
        // "DAG" matches only "Adagio.pdf", ignoring case, so row 0 moves from Bolero to Adagio.
        nav.chooseSource(0);
        QTRY_COMPARE(vm.currentFileId().value_or(-1), given.chartIds["Adagio.pdf"]);
        QCOMPARE(nav.chartValue(), QStringLiteral("Adagio"));

        // Row 0 is "Library", so row 1 is the first setlist.
        nav.chooseSource(1);
        QTRY_COMPARE(vm.state().kind(), HomeViewState::SetlistContent);
        QCOMPARE(nav.setlistValue(), QStringLiteral("Gig"));
        QCOMPARE(nav.sourceSelectedIndex(), 1);
        QCOMPARE(nav.chartValue(), QStringLiteral("Csardas"));

        // The second Csardas is its own entry.
        nav.chooseChart(2);
        QCOMPARE(vm.position()->index(), 2);
        QCOMPARE(nav.chartSelectedIndex(), 2);
        // Only rows 0 to 2 exist; a choice outside them is ignored and the position stays at 2.
        nav.chooseChart(9);
        QCOMPARE(vm.position()->index(), 2);
    }

    // On the page: the view model the controller makes, and the reader's
    // place in an open setlist as its core tells it.
    void followsTheControllersViewModelAndTheReader()
    {
        AppServices services{servingRoot()};
        testsupport::HomeLibrary given;
        given.addChart(QStringLiteral("Adagio.pdf"), 1);
        given.addChart(QStringLiteral("Bolero.pdf"), 2);
        given.addSetlist(QStringLiteral("Gig"), {"Bolero.pdf", "Adagio.pdf"}, 10);
        HomePageController ctrl;
        services.serve(&ctrl);
        ctrl.setMusicRepository(given.music.get());
        ctrl.setSetlistRepository(given.setlists.get());
        HomeNavigator nav;
        services.serve(&nav);
        // Attached before start(), the navigator has no view model yet and must keep the chart
        // field disabled.
        nav.setController(&ctrl);
        QCOMPARE(nav.viewModel(), nullptr);
        QCOMPARE(nav.chartEnabled(), false);
        QSignalSpy library(&nav, &HomeNavigator::viewModelChanged);
        // The view model exists as soon as start() returns, and the navigator announces it exactly
        // once.
        ctrl.start();
        QCOMPARE(library.count(), 1);
        HomeViewModel *vm = ctrl.viewModel();
        QCOMPARE(nav.viewModel(), vm);
        // The reader is handed over separately and belongs to the view model, so this can only
        // come after start().
        nav.setReader(vm->reader());

        testsupport::await(vm->openSetlistAndIndex(given.setlistIds["Gig"]));
        QTRY_COMPARE(nav.setlistValue(), QStringLiteral("Gig"));
        QCOMPARE(nav.chartValue(), QStringLiteral("Bolero"));
        // A turn of the reader moves the field along.
        vm->reader()->position()->moveTo(1);
        QTRY_COMPARE(nav.chartSelectedIndex(), 1);
        QCOMPARE(nav.chartValue(), QStringLiteral("Adagio"));
        // The other direction: a picker choice moves the reader at once, while the field text may
        // follow later.
        nav.chooseChart(0);
        QCOMPARE(vm->reader()->index(), 0);
        QTRY_COMPARE(nav.chartValue(), QStringLiteral("Bolero"));
    }

    void aFailedChoiceIsANoticeAndALogLine()
    {
        AppServices services{servingRoot()};
        testsupport::HomeLibrary given;
        given.addChart(QStringLiteral("Adagio.pdf"), 1);
        given.addSetlist(QStringLiteral("Gig"), {"Adagio.pdf"}, 10);
        QObject page;
        services.serve(&page);
        HomeViewModel vm(given.music.get(), given.setlists.get(), &page);
        // Loading first puts "Gig" in the source list, so row 1 is still offered once the
        // repository is disposed.
        testsupport::await(vm.load());
        HomeNavigator nav;
        // The notice goes to the root's queue.
        services.serve(&nav);
        nav.setViewModel(&vm);
        given.setlists->dispose();
        // Must be registered before the choice; the test also fails if this warning is never
        // logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("home: could not open the setlist"));
        nav.chooseSource(1);
        QTRY_VERIFY(services.noticeCenter()->current().contains(QStringLiteral("disposed")));
    }
};

// The test class has Q_OBJECT in a .cpp file, so its generated moc code has to be included below.
QTEST_MAIN(TestHomeNavigator)
#include "tst_home_navigator.moc"
