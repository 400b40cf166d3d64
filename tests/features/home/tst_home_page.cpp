// The home page on real QML over a real account scope: what each state shows,
// the welcome entries, the reader's identity per chart or setlist, the
// reading-mode menu, and full screen across rebuilds of the reader.
#include "app/app_services.h"
#include "app/router.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/account/models/account_flags.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/pdf/reader_load_controller.h"
#include "features/home/viewmodels/home_view_model.h"
#include "features/home/views/home_page_controller.h"
#include "support/fake_timer_source.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"
#include "support/quick_items.h"
#include "support/quick_harness.h"
#include "support/slow_mode_store.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtTest>

using namespace Qt::StringLiterals;

using testsupport::findVisual;
using testsupport::SlowModeStore;

namespace {
const QByteArray kPageQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 720; height: 900
    property var setlist: null
    property bool shown: true
    Loader {
        objectName: "pageLoader"
        anchors.fill: parent
        active: root.shown
        sourceComponent: Component { HomePage { setlist: root.setlist } }
    }
}
)";

// The personal library of the scope on screen, in the root the page is shown by.
struct Scope {
    // `store`: the protected store of the root (an empty one in memory unless a test hands its own).
    explicit Scope(std::shared_ptr<SecureStoreBackend> store = std::make_shared<MemorySecureStoreBackend>())
        // Opening derives the keys of six connections, slow in a sanitizer build.
        : services(AppServices::Options{.secureStore = std::move(store),
                                        .databases = files.databases(),
                                        .openLimits = {std::chrono::seconds(120), std::chrono::seconds(120)}})
    {
    }

    testsupport::DbTestEnv files;
    AppServices services;
    QPointer<AccountScopeState> state = services.accountScope()->open(AccountContext::personal());

    bool open() { return QTest::qWaitFor([&] { return state && state->status() == AccountScopeState::Open; }, 60000); }
    ~Scope()
    {
        if (state)
            services.accountScope()->release(state);
    }
    qint64 addChart(const QString &name, int pages = 2)
    {
        return testsupport::await(state->musicRepository()->addPdf(makeTestPdf(pages), name));
    }
    qint64 addSetlist(const QString &name, const QList<qint64> &charts)
    {
        const qint64 id = testsupport::await(state->setlistRepository()->create(name));
        for (qint64 chart : charts)
            testsupport::await(state->setlistRepository()->addFile(id, chart));
        return id;
    }
};
} // namespace

class TestHomePage : public QObject {
    Q_OBJECT

    static QQuickItem *find(QuickHarness &ui, const QString &name) { return findVisual(ui.window()->contentItem(), name); }
    static HomePageController *controller(QuickHarness &ui)
    {
        QQuickItem *page = find(ui, u"homePage"_s);
        return page ? page->property("controller").value<HomePageController *>() : nullptr;
    }
    static bool settledOn(QuickHarness &ui, HomeViewState::Kind kind)
    {
        return QTest::qWaitFor([&] { return controller(ui) && controller(ui)->stateKind() == kind; }, 60000);
    }

    // Clicks an item once it is laid out on screen.
    static bool clickWhenShown(QuickHarness &ui, const QString &name) { return ui.clickWhenShown(name); }

private Q_SLOTS:
    void eachStateShowsItsPage_data()
    {
        QTest::addColumn<QString>("library"); // "empty", "chart", "empty setlist", "missing setlist", "broken"
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("overlayTitle");
        QTest::addColumn<bool>("appBar");
        QTest::addColumn<bool>("controls");
        QTest::newRow("welcome") << "empty" << int(HomeViewState::Empty) << "emptyHome" << "" << true << false;
        QTest::newRow("one chart") << "chart" << int(HomeViewState::Content) << "homeReaderView" << "Waltz" << false
                                   << true;
        QTest::newRow("setlist without charts") << "empty setlist" << int(HomeViewState::SetlistEmpty)
                                                << "emptySetlistHome" << "Gig" << false << false;
        QTest::newRow("setlist that does not exist") << "missing setlist" << int(HomeViewState::Empty) << "emptyHome"
                                                     << "" << true << false;
        QTest::newRow("library that cannot be read") << "broken" << int(HomeViewState::Error) << "homeErrorText"
                                                     << "Error" << false << false;
    }
    void eachStateShowsItsPage()
    {
        QFETCH(QString, library);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QFETCH(QString, overlayTitle);
        QFETCH(bool, appBar);
        QFETCH(bool, controls);
        Scope scope;
        QVERIFY(scope.open());
        QVariant setlist;
        qint64 chart = -1;
        if (library == u"chart"_s)
            chart = scope.addChart(u"01 - Waltz.pdf"_s);
        if (library == u"empty setlist"_s)
            setlist = scope.addSetlist(u"Gig"_s, {});
        if (library == u"missing setlist"_s)
            setlist = 12;
        if (library == u"broken"_s)
            testsupport::exec(scope.files.db(), u"DROP TABLE files"_s);

        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml, {{"setlist", setlist}}));
        QVERIFY(settledOn(ui, HomeViewState::Kind(kind)));
        QTRY_VERIFY(find(ui, shown) && find(ui, shown)->isVisible());

        QQuickItem *bar = find(ui, u"appBar"_s);
        QCOMPARE(bar && bar->isVisible(), appBar);
        HomePageController *page = controller(ui);
        QCOMPARE(page->pageTitle(), appBar ? u"Tambrel"_s : u"Home"_s);
        if (!appBar) {
            QCOMPARE(find(ui, u"readerTitle"_s)->property("text").toString(), overlayTitle);
            QCOMPARE(find(ui, u"homePdfVariantMenu"_s)->isEnabled(), controls);
            QCOMPARE(find(ui, u"setlistField"_s)->isEnabled(), true);
        }
        QCOMPARE(page->viewModel()->reader()->chartKey(), chart >= 0 ? u"local-"_s + QString::number(chart) : u"local-none"_s);
        if (library == u"empty setlist"_s)
            QCOMPARE(find(ui, u"emptySetlistText"_s)->property("text").toString(),
                     u"Add PDFs to the setlist \"Gig\" to start reading."_s);
        if (library == u"broken"_s)
            QVERIFY(find(ui, u"homeErrorText"_s)->property("text").toString().startsWith(u"Error: "_s));
    }

    void welcomeEntriesLeadOn()
    {
        Scope scope;
        QVERIFY(scope.open());
        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml));
        QVERIFY(settledOn(ui, HomeViewState::Empty));

        QVERIFY(clickWhenShown(ui, u"welcomeLibrary"_s));
        QTRY_COMPARE(ui.services().router()->location(), u"/library"_s);

        // Joining remembers the wish before it sends a new user to register.
        ui.services().router()->go(u"/"_s);
        QVERIFY(clickWhenShown(ui, u"welcomeJoin"_s));
        QTRY_COMPARE(ui.services().router()->location(), u"/register"_s);
        QVERIFY(ui.services().accountFlags()->pendingJoinAfterAuth());

        QVERIFY(clickWhenShown(ui, u"welcomeExample"_s));
        QVERIFY(settledOn(ui, HomeViewState::Content));
        QTRY_COMPARE(find(ui, u"chartField"_s)->property("value").toString(), u"Gran Vals - Velmoza (example)"_s);
    }

    void aFailedWelcomeActionIsANotice()
    {
        Scope scope;
        QVERIFY(scope.open());
        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml));
        QVERIFY(settledOn(ui, HomeViewState::Empty));
        testsupport::exec(scope.files.db(), u"DROP TABLE files"_s);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"home: could not open the example chart"_s));
        QVERIFY(clickWhenShown(ui, u"welcomeExample"_s));
        QTRY_VERIFY(!ui.services().noticeCenter()->current().isEmpty());
        QCOMPARE(controller(ui)->stateKind(), int(HomeViewState::Empty));
        QTRY_VERIFY(find(ui, u"welcomeExample"_s)->isEnabled());
    }

    // Another chart gets a fresh reader; moving within a setlist keeps it.
    void theReaderIsKeyedByChartOrSetlist()
    {
        Scope scope;
        QVERIFY(scope.open());
        const qint64 a = scope.addChart(u"Adagio.pdf"_s);
        const qint64 b = scope.addChart(u"Bolero.pdf"_s);
        const qint64 gig = scope.addSetlist(u"Gig"_s, {a, b});
        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml));
        QVERIFY(settledOn(ui, HomeViewState::Content));
        HomeViewModel *vm = controller(ui)->viewModel();

        testsupport::await(vm->openLibraryFileById(a));
        QTRY_VERIFY(find(ui, u"homeReaderView"_s));
        QPointer<QQuickItem> first = find(ui, u"homeReaderView"_s);
        QCOMPARE(controller(ui)->viewModel()->reader()->viewKey(), u"lib-"_s + QString::number(a));
        // Each page view reads through the loader made for it.
        const auto loaderOf = [](QQuickItem *view) { return view->property("loader").value<ChartLoader *>(); };
        QPointer<ChartLoader> firstLoader = loaderOf(first);
        QVERIFY(firstLoader);
        QCOMPARE(firstLoader.data(), vm->reader()->loader());

        testsupport::await(vm->openLibraryFileById(b));
        QTRY_VERIFY(!first);
        QPointer<QQuickItem> second = find(ui, u"homeReaderView"_s);
        QVERIFY(second);
        QCOMPARE(loaderOf(second), vm->reader()->loader());
        QVERIFY(loaderOf(second) != firstLoader.data());
        QTRY_VERIFY(!firstLoader); // the old view's loader goes with it

        testsupport::await(vm->openSetlistAndIndex(gig));
        QTRY_VERIFY(!second);
        QCOMPARE(controller(ui)->viewModel()->reader()->viewKey(), u"setlist-"_s + QString::number(gig));
        QPointer<QQuickItem> setlistReader = find(ui, u"homeReaderView"_s);
        QVERIFY(setlistReader);
        vm->jumpToPdf(1);
        ui.settle();
        QCOMPARE(find(ui, u"homeReaderView"_s), setlistReader.data());
        QTRY_COMPARE(setlistReader->property("currentIndex").toInt(), 1);
        QCOMPARE(find(ui, u"chartField"_s)->property("value").toString(), u"Bolero"_s);
        QCOMPARE(find(ui, u"setlistField"_s)->property("value").toString(), u"Gig"_s);
    }

    // The reader owns the chart index: its own moves are remembered by the
    // page and the setlist but not sent back to it (which showed the chart a
    // second time); a jump from the picker still reaches it.
    void theReaderOwnsTheChartIndex()
    {
        Scope scope;
        QVERIFY(scope.open());
        const qint64 a = scope.addChart(u"Adagio.pdf"_s, 1);
        const qint64 b = scope.addChart(u"Bolero.pdf"_s, 1);
        const qint64 c = scope.addChart(u"Csardas.pdf"_s, 1);
        const qint64 gig = scope.addSetlist(u"Gig"_s, {a, b, c});
        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml));
        QVERIFY(settledOn(ui, HomeViewState::Content));
        HomeViewModel *vm = controller(ui)->viewModel();
        testsupport::await(vm->openSetlistAndIndex(gig));
        QTRY_VERIFY(find(ui, u"homeReaderView"_s));
        QQuickItem *reader = find(ui, u"homeReaderView"_s);
        auto *load = findVisual(reader, u"setlistHorizontalPdfView"_s)->property("controller").value<ReaderLoadController *>();
        QVERIFY(load);
        QTRY_COMPARE(load->status(), ReaderLoadController::Ready);
        QTRY_VERIFY(load->cachedIndexes().contains(1)); // the next chart is ready
        QSignalSpy shown(load, &ReaderLoadController::statusChanged);

        QTest::keyClick(ui.window(), Qt::Key_Right);
        QTRY_COMPARE(vm->position()->index(), 1);
        ui.settle();
        QCOMPARE(load->currentIndex(), 1);
        QCOMPARE(shown.count(), 1); // shown once, not again through the page
        QCOMPARE(reader->property("initialIndex").toInt(), 0);
        QCOMPARE(scope.state->setlistRepository()->getLastOpenedIndex(gig), std::optional<int>(1));
        QCOMPARE(find(ui, u"chartField"_s)->property("value").toString(), u"Bolero"_s);

        // The picker: also back to the index the reader started from.
        vm->jumpToPdf(2);
        QTRY_COMPARE(load->currentIndex(), 2);
        vm->jumpToPdf(0);
        QTRY_COMPARE(load->currentIndex(), 0);
        QTRY_COMPARE(load->status(), ReaderLoadController::Ready);
        QCOMPARE(find(ui, u"homeReaderView"_s), reader);
        QCOMPARE(scope.state->setlistRepository()->getLastOpenedIndex(gig), std::optional<int>(0));

        // Another reading mode starts at the chart on screen, not where the reader began.
        QTRY_VERIFY(load->document() && load->document()->status() == PdfDocumentRef::Ready);
        ui.settle();
        QTest::keyClick(ui.window(), Qt::Key_Right);
        QTRY_COMPARE(vm->position()->index(), 1);
        vm->setVariant(PdfViewVariant::HalfPageTurn);
        QTRY_VERIFY(findVisual(reader, u"setlistHalfPagePdfView"_s));
        QCOMPARE(reader->property("currentIndex").toInt(), 1);
        vm->setVariant(PdfViewVariant::VerticalPaged);
        QTRY_VERIFY(findVisual(reader, u"setlistVerticalPdfView"_s));
        QCOMPARE(reader->property("currentIndex").toInt(), 1);
        QCOMPARE(vm->position()->index(), 1);
    }

    // The reading-mode menu of the example chart, driven by the mouse: the
    // choice takes when the user lingers in the menu past the bars' wait, and
    // when the stored mode is read only after it.
    void aReadingModeChosenFromTheMenuTakes_data()
    {
        QTest::addColumn<int>("lingerMs"); // on the bars' clock, with the menu open
        QTest::addColumn<bool>("slowRead"); // the stored mode ("Half page") is read after the choice
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("past the bars' wait") << 3000 << false;
        QTest::newRow("long past the bars' wait") << 60000 << false;
        QTest::newRow("before the stored mode was read") << 0 << true;
        QTest::newRow("past the wait, before the stored mode was read") << 3000 << true;
    }
    void aReadingModeChosenFromTheMenuTakes()
    {
        QFETCH(int, lingerMs);
        QFETCH(bool, slowRead);
        auto store = std::make_shared<SlowModeStore>();
        store->values.insert(SecureKeys::pdfViewVariant, slowRead ? u"halfPageTurn"_s : u"horizontalSwipe"_s);
        if (!slowRead)
            store->answer->finish();
        // A read still held at the end is answered, so that nothing waits on it.
        const auto release = qScopeGuard([store] { store->answer->finish(); });

        Scope scope(store);
        QVERIFY(scope.open());
        FakeTimerSource clock;
        scope.services.registry().provide<TimerSource>(&clock);
        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml));
        QVERIFY(settledOn(ui, HomeViewState::Empty));
        QVERIFY(clickWhenShown(ui, u"welcomeExample"_s));
        QVERIFY(settledOn(ui, HomeViewState::Content));
        HomeViewModel *vm = controller(ui)->viewModel();
        QTRY_VERIFY(find(ui, u"homeReaderView"_s));
        QCOMPARE(vm->reader()->variant(), PdfViewVariant::HorizontalSwipe);

        QVERIFY(clickWhenShown(ui, u"homePdfVariantMenu"_s));
        QObject *menu = ui.findAnywhere(u"pdfVariantMenu"_s);
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        clock.advance(lingerMs);
        QVERIFY2(menu->property("opened").toBool(), "the menu went away under the pointer");
        QVERIFY(clickWhenShown(ui, u"pdfVariant_verticalPaged"_s));
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(vm->reader()->variant(), PdfViewVariant::VerticalPaged);
        QTRY_VERIFY(findVisual(find(ui, u"homeReaderView"_s), u"setlistVerticalPdfView"_s));

        // The stored mode read late does not undo the choice, which is stored.
        store->answer->finish();
        testsupport::await(vm->waitForPdfVariantPreference());
        QCOMPARE(vm->reader()->variant(), PdfViewVariant::VerticalPaged);
        QTRY_COMPARE(store->values.value(SecureKeys::pdfViewVariant), u"verticalPaged"_s);
        QVERIFY(findVisual(find(ui, u"homeReaderView"_s), u"setlistVerticalPdfView"_s));
    }

    void fullScreenNeverStrandsTheWindowWithoutItsTitleBar()
    {
        Scope scope;
        QVERIFY(scope.open());
        const qint64 a = scope.addChart(u"Adagio.pdf"_s);
        const qint64 b = scope.addChart(u"Bolero.pdf"_s);
        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml));
        QVERIFY(settledOn(ui, HomeViewState::Content));
        HomeViewModel *vm = controller(ui)->viewModel();
        testsupport::await(vm->openLibraryFileById(a));
        QTRY_VERIFY(find(ui, u"readerFullScreenButton"_s));

        auto frameless = [&] { return bool(ui.window()->flags() & Qt::FramelessWindowHint); };
        QVERIFY(clickWhenShown(ui, u"readerFullScreenButton"_s));
        QTRY_VERIFY(frameless());

        // Rebuilding the reader keeps full screen and its hidden title bar...
        testsupport::await(vm->openLibraryFileById(b));
        QTRY_VERIFY(find(ui, u"homeReaderView"_s));
        ui.settle();
        QVERIFY(frameless());

        // ...and leaving the reader brings the title bar back.
        ui.root()->setProperty("shown", false);
        QTRY_VERIFY(!frameless());
    }

    // The bar's wand opens the dialog for the chart on screen; choosing the
    // cleaned-up copy builds it, the reader swaps to it and the badge says so.
    void optimisationControlsFollowTheChartOnScreen()
    {
        Scope scope;
        QVERIFY(scope.open());
        const QByteArray scan = makeTestPdf(1, QPageSize(QPageSize::A6));
        const qint64 chart = testsupport::await(scope.state->musicRepository()->addPdf(scan, u"Scan.pdf"_s));
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(scan, QCryptographicHash::Sha256).toHex());
        auto db = testsupport::await(scope.state->musicRepository()->contextDb());
        testsupport::await(ChartOptimisationStore(db).setVerdict(sha, OptimiseVerdict{1, 1, false}));
        QuickHarness ui(&scope.services);
        QVERIFY(ui.load(kPageQml));
        QVERIFY(settledOn(ui, HomeViewState::Content));

        const QString key = u"local-"_s + QString::number(chart);
        QTRY_COMPARE(find(ui, u"enhanceMenu"_s)->property("chartKey").toString(), key);
        QCOMPARE(find(ui, u"optimisingBadge"_s)->property("chartKey").toString(), key);
        QVERIFY(clickWhenShown(ui, u"enhanceWand"_s));
        QTRY_VERIFY(ui.findAnywhere(u"optimiseDialog"_s)->property("opened").toBool());
        QCOMPARE(ui.findItem(u"optimiseSentence"_s)->property("text").toString(), u"Cleaned up likely better"_s);
        QVERIFY(find(ui, u"readerTopBar"_s)->isVisible());

        ui.click(ui.findItem(u"tile-cleaned"_s));
        QTRY_COMPARE(testsupport::await(ChartOptimisationStore(db).load(sha)).choice, OptimiseChoice::optimised);
        ui.click(ui.findItem(u"optimiseDone"_s));
        QTRY_VERIFY(!ui.findAnywhere(u"optimiseDialog"_s)->property("visible").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(ui.services().enhanceStatus()->shownVersion(sha), ShownVersion::optimised, 60000);
        QTRY_COMPARE(find(ui, u"optimisingBadgeLabel"_s)->property("text").toString(), u"Cleaned up"_s);
        // The bars may have hidden meanwhile on a slow build: ask for the badge itself.
        QVERIFY(find(ui, u"enhanceMenu"_s)->property("menuState").value<QObject *>()->property("checkBadge").toBool());
    }
};

QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
