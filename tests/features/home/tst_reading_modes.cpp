// The scroll and half-page reader views on real QML and real PDFs, driven by
// real key, mouse, wheel and touch events: where each turn key, tap and
// gesture leads, the zoom the scroll view remembers, moving across charts,
// and the half-page positions with their clip geometry.
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/models/half_page_layout.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/pdf/reader_load_controller.h"
#include "features/home/views/setlist_half_page_pdf_view_state.h"
#include "features/home/views/setlist_horizontal_pdf_view_state.h"
#include "features/home/views/setlist_vertical_pdf_view_state.h"
#include "support/fake_chart_loader.h"
#include "support/pdf_fixtures.h"
#include "support/qml_window.h"
#include "support/run_queued.h"

#include <QPointingDevice>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Reader fills the placeholders in order: %1 the variant, %2 the chart count, %3 the first chart.
// The three counters are properties of the window's root object, where C++ reads them back. Four
// names are enough because the longest chart list in these tests has four entries; the band
// buttons show them.
const char *kHarness = R"(
property int toggles: 0
property int interactions: 0
property var moves: []
Item {
    objectName: "outer"
    anchors.fill: parent
    focus: true
    SetlistPdfViewProxy {
        objectName: "proxy"
        anchors.fill: parent
        variant: %1
        count: %2
        initialIndex: %3
        names: ["Adagio", "Bolero", "Csardas", "Danza"]
        onIndexChanged: (index) => moves.push(index)
        onReaderToggleControlsNotification: toggles++
        onReaderUserInteractionNotification: interactions++
    }
}
)";

// The device is created on first use and then shared by the whole process, so every touch sequence
// comes from the same registered screen.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// The enum's numbers travel through the data tables as int and are cast back with Mode(mode). They
// are not the QML variant numbers, which the Reader constructor maps separately.
enum class Mode { Scroll, HalfPage, FullPage };

// The protected store of every reader's root: the remembered zoom is kept there.
const std::shared_ptr<MemorySecureStoreBackend> &readerStore()
{
    // One backend for the process lets the test class see what a reader's settings write. It also
    // outlives each reader, which is why init() has to empty it.
    static const auto store = std::make_shared<MemorySecureStoreBackend>();
    return store;
}

// Opens one reader window on fake charts and gives typed access to its parts. The loader is
// declared before the window, so it is destroyed after it and the proxy does not outlive the
// loader it points to. The raw pointers are borrowed from the window's scene and must not be used
// once it is gone.
struct Reader {
    FakeChartLoader loader;
    std::unique_ptr<QmlWindow> w;
    Mode mode;
    // Stays null when the window fails to build, so a test must check w->ok() before it calls
    // ready() or touches the view states.
    ReaderLoadController *controller = nullptr;
    // Set in Scroll mode alone, together with flick. The helpers that use them, such as contentY()
    // and scrollPosition(), therefore need a scroll reader.
    SetlistVerticalPdfViewState *scroll = nullptr;
    SetlistHalfPagePdfViewState *half = nullptr;
    SetlistHorizontalPdfViewState *full = nullptr;
    QQuickItem *flick = nullptr;

    // `services`: the root of a reader opened before in the same application.
    Reader(Mode m, const QList<int> &pageCounts, int initialIndex = 0, QSize size = {600, 800},
           AppServices *services = nullptr)
        : mode(m)
    {
        // A negative page count leaves that chart without bytes, which is how a test makes an
        // unavailable chart. It still counts towards the number of charts given to the proxy.
        for (int i = 0; i < pageCounts.size(); ++i) {
            if (pageCounts[i] >= 0)
                loader.answerBytes(i, makeTestPdf(pageCounts[i]));
        }
        // Scroll is variant 0, the full page view 1 and the half-page view 2, so casting the enum
        // would swap the last two.
        const int variant = m == Mode::Scroll ? 0 : m == Mode::FullPage ? 1 : 2;
        // Each arg() call replaces the lowest-numbered placeholder left, so the order of the calls
        // must match %1, %2, %3.
        const QString body = QString::fromUtf8(kHarness).arg(variant).arg(pageCounts.size()).arg(initialIndex);
        // With services given, the new window shares the settings of that root, including the
        // remembered zoom. Otherwise it gets a root of its own on top of the common store.
        w = services ? std::make_unique<QmlWindow>(body, size, services)
                     : std::make_unique<QmlWindow>(body, size, AppServices::Options{.secureStore = readerStore()});
        if (!w->ok())
            return;
        // The answers are in the loader before the proxy receives it, so the first load already
        // finds its chart.
        w->find(QStringLiteral("proxy"))->setProperty("loader", QVariant::fromValue<QObject *>(&loader));
        QQuickItem *view = w->find(m == Mode::Scroll     ? QStringLiteral("setlistVerticalPdfView")
                                   : m == Mode::FullPage ? QStringLiteral("setlistHorizontalPdfView")
                                                         : QStringLiteral("setlistHalfPagePdfView"));
        controller = view->property("controller").value<ReaderLoadController *>();
        if (m == Mode::Scroll) {
            scroll = view->property("viewState").value<SetlistVerticalPdfViewState *>();
            flick = w->find(QStringLiteral("scrollFlickable"));
        } else {
            // The same property is read as both types; the conversion gives null for the one that
            // does not match, so exactly the state of the current mode is set.
            half = view->property("viewState").value<SetlistHalfPagePdfViewState *>();
            full = view->property("viewState").value<SetlistHorizontalPdfViewState *>();
        }
    }
    QQuickWindow *window() const { return w->window(); }
    int toggles() const { return window()->property("toggles").toInt(); }
    int interactions() const { return window()->property("interactions").toInt(); }
    QList<int> moves() const
    {
        QList<int> out;
        for (const QVariant &v : window()->property("moves").toList())
            out << v.toInt();
        return out;
    }
    // Turns fractions of the window into a pixel, cut to whole numbers: (0.5, 0.5) in a 600 x 800
    // window is (300, 400).
    QPoint at(qreal fx, qreal fy) const { return QPoint(int(window()->width() * fx), int(window()->height() * fy)); }

    // The controller's status alone is not enough: the view must also have its pages laid out, or
    // positions would be computed from an empty layout. Meant to be polled, since loading runs
    // through the event loop.
    bool ready(int chart) const
    {
        if (controller->currentIndex() != chart || controller->status() != ReaderLoadController::Ready)
            return false;
        if (mode == Mode::FullPage)
            return full->spreadCount() > 0;
        return mode == Mode::Scroll ? scroll->isLaidOut() : half->pageCount() > 0;
    }
    qreal contentY() const { return flick->property("contentY").toReal(); }
    // The layout is in document units and contentY in screen pixels, hence the factor zoom. A
    // document of 1864 units at zoom 1 in an 800 pixel view can scroll to 1064; one shorter than
    // the view gives 0.
    qreal maxContentY() const { return std::max(0.0, scroll->documentHeight() * scroll->zoom() - flick->height()); }
    // The half-page and full page views have no flickable here, so they count as settled at once.
    bool settled() const { return !scroll || !flick->property("moving").toBool(); }
    void scrollTo(qreal y) { flick->setProperty("contentY", y); }
};

// A scroll position by name, in content pixels, for a view on `chart`.
qreal scrollPosition(const Reader &r, const QString &name, qreal from)
{
    // A step is 70 % of the view's height, so some of the old content stays in sight: 560 pixels
    // in a view 800 high.
    const qreal step = 0.7 * r.flick->height();
    if (name == u"top")
        return 0;
    if (name == u"bottom")
        return r.maxContentY();
    if (name == u"middle")
        return r.maxContentY() / 2;
    if (name == u"down")
        return std::min(r.maxContentY(), from + step);
    if (name == u"up")
        return std::max(0.0, from - step);
    // The last page's top cannot reach the top of the view when too little content follows it; the
    // position is then the bottom of the document.
    if (name == u"last page")
        return std::min(r.maxContentY(), r.scroll->layout().pages.last().top() * r.scroll->zoom());
    // Any name not listed above ends up here too, so a misspelt position in a data row behaves
    // like "same".
    return from; // "same"
}

// The input is "key:<name>" or "tap:<x>,<y>" with x and y as fractions of the window. Both
// prefixes are four characters long, which is what mid(4) relies on.
void press(Reader &r, const QString &input)
{
    if (input.startsWith(u"key:")) {
        // "Enter" stands for Key_Return, the main keyboard's key. A name missing from this table
        // yields key 0 and not an error, so a new data row needs its entry here.
        static const QHash<QString, Qt::Key> keys{{u"Right"_s, Qt::Key_Right},   {u"Down"_s, Qt::Key_Down},
                                                  {u"PageDown"_s, Qt::Key_PageDown}, {u"Space"_s, Qt::Key_Space},
                                                  {u"Enter"_s, Qt::Key_Return},  {u"Left"_s, Qt::Key_Left},
                                                  {u"Up"_s, Qt::Key_Up},         {u"PageUp"_s, Qt::Key_PageUp},
                                                  {u"Backspace"_s, Qt::Key_Backspace}};
        QTest::keyClick(r.window(), keys.value(input.mid(4)));
        return;
    }
    const QStringList xy = input.mid(4).split(u',');
    QTest::mouseClick(r.window(), Qt::LeftButton, Qt::NoModifier, r.at(xy[0].toDouble(), xy[1].toDouble()));
}
} // namespace

class TestReadingModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Without it a zoom remembered
    // by one row would open the next reader at that zoom, and the checks on the number of writes
    // would not start from 0.
    void init()
    {
        m_store->values.clear();
        m_store->writes = 0;
    }

    void bandLayoutCentresPagesAndSizesTheBands();
    void zoomStopsDoubleUpToFitWidth_data();
    void zoomStopsDoubleUpToFitWidth();
    void halfPagePositions_data();
    void halfPagePositions();
    void halfPageGeometryFitsTheSlot_data();
    void halfPageGeometryFitsTheSlot();

    void turnsLeadToTheirPosition_data();
    void turnsLeadToTheirPosition();
    void heldKeysStepOnceAndOtherKeysPass();
    void bandButtonsCrossChartsAndKeepTheFocus();
    void theZoomFractionIsWrittenOnlyWhenTheUserZooms();
    void halfPageTurnsThroughAChartAndOnIntoTheNext();
    void oneGestureIsOneAction_data();
    void oneGestureIsOneAction();
    void aSwappedCopyKeepsThePlace();
    void anUnavailableChartStillLeadsOn();
    void pressesWhileAChartLoadsTurnOnceItIsThere();

private:
    // The same object that readerStore() hands to every reader's root, so the values and the write
    // count seen here are those of the readers.
    std::shared_ptr<MemorySecureStoreBackend> m_store = readerStore();
};

void TestReadingModes::bandLayoutCentresPagesAndSizesTheBands()
{
    // A narrower second page is centred in the widest page's width; the bands
    // are 64 pixels at the zoom where every page fits the view whole.
    const QList<QSizeF> pages{{600, 800}, {400, 800}};
    const BandLayout middle = SetlistVerticalPdfViewState::layoutWithBands(pages, QSizeF(600, 400), true, true);
    const qreal s = 0.5; // min(600/600, 400/800)
    // The bands are stored in document units: 64 / 0.5 = 128 units, which show as 64 pixels at
    // zoom 0.5 and grow with the pages at larger zooms.
    QCOMPARE(middle.header, 64 / s);
    QCOMPARE(middle.footer, 64 / s);
    QCOMPARE(middle.pages[0], QRectF(0, 128, 600, 800));
    // Centred at x = (600 - 400) / 2 = 100. Its top is the header of 128, the first page of 800
    // and a gap of 8, so 936.
    QCOMPARE(middle.pages[1], QRectF(100, 128 + 800 + 8, 400, 800));
    // The two pages and the one gap between them take 800 + 8 + 800 = 1608; no gap is added before
    // the first page or after the last.
    QCOMPARE(middle.size, QSizeF(600, 128 + 1608 + 128));

    const BandLayout only = SetlistVerticalPdfViewState::layoutWithBands(pages, QSizeF(600, 400), false, false);
    QCOMPARE(only.header, 0.0);
    QCOMPARE(only.footer, 0.0);
    QCOMPARE(only.size, QSizeF(600, 1608));
    // With no pages the height is the header band alone: no gap and no footer are counted, and
    // nothing is read from the empty list.
    const BandLayout none = SetlistVerticalPdfViewState::layoutWithBands({}, QSizeF(600, 400), true, false);
    QCOMPARE(none.size.height(), none.header);

    // Never beyond fit width; out to the whole page when that is smaller.
    const ZoomBounds bounds = SetlistVerticalPdfViewState::fitWidthBounds(QSizeF(600, 400), middle.size, pages[0]);
    // The widest page fills the width at 600 / 600 = 1. The whole page fits at min(600 / 600, 400
    // / 800) = 0.5, which is smaller and so becomes the lower bound.
    QCOMPARE(bounds.largest, 1.0);
    QCOMPARE(bounds.smallest, 0.5);
}

void TestReadingModes::zoomStopsDoubleUpToFitWidth_data()
{
    QTest::addColumn<qreal>("smallest");
    QTest::addColumn<qreal>("largest");
    QTest::addColumn<QList<qreal>>("stops");
    // Doubling gives 0.3, 0.6 and then 1.2, which is beyond the largest zoom and is replaced by
    // it.
    QTest::newRow("0.3 to 1") << 0.3 << 1.0 << QList<qreal>{0.3, 0.6, 1.0};
    // Here doubling lands on the largest zoom itself, which must not appear twice.
    QTest::newRow("0.5 to 1") << 0.5 << 1.0 << QList<qreal>{0.5, 1.0};
    // A smallest zoom this close to the largest would give a stop with no visible effect, so the
    // two merge into one.
    QTest::newRow("0.995 to 1") << 0.995 << 1.0 << QList<qreal>{1.0};
    // NaN and 0 never reach the largest zoom by doubling, so a loop that relied on that would not
    // end. Both must fall back to the single stop at fit width.
    QTest::newRow("not finite") << qQNaN() << 1.0 << QList<qreal>{1.0};
    QTest::newRow("zero") << 0.0 << 1.0 << QList<qreal>{1.0};
}

void TestReadingModes::zoomStopsDoubleUpToFitWidth()
{
    QFETCH(qreal, smallest);
    QFETCH(qreal, largest);
    QFETCH(QList<qreal>, stops);
    QCOMPARE(SetlistVerticalPdfViewState::zoomStops(smallest, largest), stops);
}

void TestReadingModes::halfPagePositions_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("layout");
    // Positions step half a page at a time. The upper half shows page (p + 1) / 2 and the lower
    // half page p / 2, in whole numbers: position 3 gives 2 above and 1 below. The divider marks
    // the odd positions, where the two halves belong to different pages.
    const auto row = [](int p, int n, int top, int bottom, bool divider) {
        QTest::addRow("position %d of %d pages", p, n)
            << p << n
            << QStringLiteral("HalfPageLayout(top: %1, bottom: %2, divider: %3)")
                   .arg(top)
                   .arg(bottom)
                   .arg(divider ? u"true"_s : u"false"_s);
    };
    // Three pages: the whole sequence.
    row(0, 3, 0, 0, false);
    row(1, 3, 1, 0, true);
    row(2, 3, 1, 1, false);
    row(3, 3, 2, 1, true);
    row(4, 3, 2, 2, false);
    // Clamped at both ends; one page has one position; no pages draw nothing.
    row(-3, 5, 0, 0, false);
    // Five pages end at position 2 * (5 - 1) = 8, so 9 is clamped to 8 and shows the last page in
    // both halves.
    row(9, 5, 4, 4, false);
    row(7, 5, 4, 3, true);
    row(1, 1, 0, 0, false);
    row(2, 0, 0, 0, false);
}

void TestReadingModes::halfPagePositions()
{
    QFETCH(int, position);
    QFETCH(int, pages);
    QFETCH(QString, layout);
    QCOMPARE(HalfPageLayout::forPos(position, pages).toString(), layout);
}

void TestReadingModes::halfPageGeometryFitsTheSlot_data()
{
    QTest::addColumn<qreal>("aspect");
    QTest::addColumn<qreal>("half");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QString>("geometry");
    // At full width the page is 600 * 1.294 = 776.4 high, which fits into two slots of 400, so the
    // width is kept.
    QTest::newRow("full width") << 1.294 << 400.0 << 600.0 << "HalfPageGeometry(600.0 x 776.4, half 388.2)";
    // At full width the page would be 900 high, but two slots offer 600. The height is capped
    // there and the width follows as 600 / 1.5 = 400.
    QTest::newRow("a tall page is narrower") << 1.5 << 300.0 << 600.0 << "HalfPageGeometry(400.0 x 600.0, half 300.0)";
    // A size that cannot be used gives an empty geometry in every field, so neither a negative
    // extent nor a division by a zero aspect reaches the view.
    QTest::newRow("no width") << 1.4 << 300.0 << 0.0 << "HalfPageGeometry(0.0 x 0.0, half 0.0)";
    QTest::newRow("negative slot") << 1.4 << -1.0 << 600.0 << "HalfPageGeometry(0.0 x 0.0, half 0.0)";
    QTest::newRow("no aspect") << 0.0 << 300.0 << 600.0 << "HalfPageGeometry(0.0 x 0.0, half 0.0)";
}

void TestReadingModes::halfPageGeometryFitsTheSlot()
{
    QFETCH(qreal, aspect);
    QFETCH(qreal, half);
    QFETCH(qreal, width);
    QFETCH(QString, geometry);
    QCOMPARE(HalfPageGeometry::fit(aspect, half, width).toString(), geometry);
}

void TestReadingModes::turnsLeadToTheirPosition_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("startChart");
    QTest::addColumn<QString>("start"); // scroll: a named position; half page: the position
    QTest::addColumn<int>("chart");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("toggles");
    const int scroll = int(Mode::Scroll);
    const int half = int(Mode::HalfPage);
    // Charts of 2, 2 and 2 pages; the view 600 x 800.
    for (const char *key : {"Right", "Down", "PageDown", "Space", "Enter"})
        QTest::addRow("scroll %s steps down", key) << scroll << QString("key:") + key << 1 << "top" << 1 << "down" << 0;
    // These rows start at the bottom because a step up needs room above it. Chart 1 is the middle
    // one, so a turn taken by mistake would show as a change of chart in either direction.
    for (const char *key : {"Left", "Up", "PageUp", "Backspace"})
        QTest::addRow("scroll %s steps up", key) << scroll << QString("key:") + key << 1 << "bottom" << 1 << "up" << 0;
    QTest::newRow("scroll forward at the bottom opens the next chart at its top")
        << scroll << "key:Right" << 1 << "bottom" << 2 << "top" << 0;
    // Going back does not land at the very bottom: the last page is shown from its top, so it can
    // be read from its beginning.
    QTest::newRow("scroll back at the top opens the previous chart at its last page")
        << scroll << "key:Left" << 1 << "top" << 0 << "last page" << 0;
    // At either end of the setlist the press leads nowhere but still counts as a user interaction,
    // which the common check below expects from these rows as well.
    QTest::newRow("scroll forward at the end of the last chart stays")
        << scroll << "key:Right" << 2 << "bottom" << 2 << "bottom" << 0;
    QTest::newRow("scroll back at the top of the first chart stays")
        << scroll << "key:Up" << 0 << "top" << 0 << "top" << 0;
    QTest::newRow("scroll tap in the right quarter steps down") << scroll << "tap:0.9,0.5" << 1 << "middle" << 1 << "down" << 0;
    QTest::newRow("scroll tap in the left quarter steps up") << scroll << "tap:0.1,0.5" << 1 << "middle" << 1 << "up" << 0;
    QTest::newRow("scroll tap in the middle toggles") << scroll << "tap:0.5,0.5" << 1 << "middle" << 1 << "same" << 1;
    // This point lies in the right quarter as well; the top tenth takes precedence over the turn
    // columns.
    QTest::newRow("scroll tap in the top tenth toggles") << scroll << "tap:0.9,0.05" << 1 << "middle" << 1 << "same" << 1;
    QTest::newRow("scroll tap between the bands does nothing") << scroll << "tap:0.5,0.2" << 1 << "middle" << 1 << "same" << 0;

    for (const char *key : {"Right", "Down", "PageDown", "Space", "Enter"})
        QTest::addRow("half page %s turns half a page", key) << half << QString("key:") + key << 1 << "1" << 1 << "2" << 0;
    for (const char *key : {"Left", "Up", "PageUp", "Backspace"})
        QTest::addRow("half page %s turns back", key) << half << QString("key:") + key << 1 << "1" << 1 << "0" << 0;
    QTest::newRow("half page forward at the last page opens the next chart")
        << half << "key:Right" << 1 << "2" << 2 << "0" << 0;
    // A chart of two pages ends at position 2 * (2 - 1) = 2, where its last page is whole.
    QTest::newRow("half page back at the first page opens the previous chart at its end")
        << half << "key:Left" << 1 << "0" << 0 << "2" << 0;
    QTest::newRow("half page forward at the end of the last chart stays") << half << "key:Right" << 2 << "2" << 2 << "2" << 0;
    // The half-page view has no toggle band at the top or bottom: near the lower edge the tap
    // still turns, as the next row shows near the upper one.
    QTest::newRow("half page tap at 30 % turns back, whatever its height") << half << "tap:0.3,0.95" << 1 << "1" << 1 << "0" << 0;
    QTest::newRow("half page tap at 70 % turns forward") << half << "tap:0.7,0.05" << 1 << "1" << 1 << "2" << 0;
    QTest::newRow("half page tap in the middle toggles") << half << "tap:0.5,0.5" << 1 << "1" << 1 << "1" << 1;
}

void TestReadingModes::turnsLeadToTheirPosition()
{
    QFETCH(int, mode);
    QFETCH(QString, input);
    QFETCH(int, startChart);
    QFETCH(QString, start);
    QFETCH(int, chart);
    QFETCH(QString, expected);
    QFETCH(int, toggles);
    Reader r(Mode(mode), {2, 2, 2}, startChart);
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.ready(startChart));
    if (r.mode == Mode::Scroll) {
        r.scrollTo(scrollPosition(r, start, 0));
    } else {
        // The start position is reached by real forward turns, one for each half page. It has to
        // stay within the chart, or these presses would already open the next one.
        for (int i = 0; i < start.toInt(); ++i)
            QTest::keyClick(r.window(), Qt::Key_Right);
        QTRY_COMPARE(r.half->position(), start.toInt());
    }
    // Read back after the scroll and not taken from the requested value, so the expected step is
    // measured from where the view really stands.
    const qreal from = r.mode == Mode::Scroll ? r.contentY() : 0;
    // The baseline is taken after the setup, because the half-page setup turns count as
    // interactions too.
    const int interactions = r.interactions();

    press(r, input);
    // When the chart is to stay the same this holds at once, before the press has taken effect;
    // the position checks that follow poll for that reason.
    QTRY_VERIFY(r.ready(chart));
    if (r.mode == Mode::Scroll) {
        // Steps take no time with animations off; the next chart opens at once.
        const qreal want = chart == startChart ? scrollPosition(r, expected, from) : scrollPosition(r, expected, 0);
        // Zoom factors leave fractions of a pixel, so a difference below 1.5 pixels counts as the
        // same place.
        QTRY_VERIFY2(qAbs(r.contentY() - want) < 1.5,
                     qPrintable(QStringLiteral("at %1, expected %2").arg(r.contentY()).arg(want)));
    } else {
        QTRY_COMPARE(r.half->position(), expected.toInt());
    }
    QCOMPARE(r.toggles(), toggles);
    // Every turn attempt tells the overlay, a toggle does not.
    QCOMPARE(r.interactions() > interactions, toggles == 0 && !input.contains(u"0.5,0.2"));
    // The proxy must report the change of chart exactly once, and a press that stays in the chart
    // must report none.
    QCOMPARE(r.moves(), chart == startChart ? QList<int>{} : QList<int>{chart});
}

void TestReadingModes::heldKeysStepOnceAndOtherKeysPass()
{
    for (Mode mode : {Mode::Scroll, Mode::HalfPage}) {
        Reader r(mode, {3});
        QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
        QTRY_VERIFY(r.ready(0));
        // The events are built by hand because the last argument marks an auto-repeat: false for
        // the real press, true for the five that follow while the key is held.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), false);
        QGuiApplication::sendEvent(r.window(), &down);
        for (int i = 0; i < 5; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), true);
            QGuiApplication::sendEvent(r.window(), &repeat);
        }
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier, QString(), false);
        QGuiApplication::sendEvent(r.window(), &up);
        // One press and five repeats are six events but a single turn attempt.
        QCOMPARE(r.interactions(), 1);
        if (mode == Mode::Scroll) {
            // Steps take no time with animations off: a second step would
            // already show.
            QVERIFY(qAbs(r.contentY() - 0.7 * 800) < 1.5);
        } else {
            QCOMPARE(r.half->position(), 1);
        }
        // Other keys pass on: F11 reaches the window's shortcuts.
        QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
        QGuiApplication::sendEvent(r.window(), &f11);
        // A key event starts out as accepted, so this flag is false only if the view has expressly
        // let the key go.
        QVERIFY(!f11.isAccepted());
    }
}

void TestReadingModes::bandButtonsCrossChartsAndKeepTheFocus()
{
    Reader r(Mode::Scroll, {1, 1, 1}, 1);
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.ready(1));
    // At the top of a middle chart: the previous chart's button above its first page.
    QQuickItem *prev = r.w->find(QStringLiteral("headerPrevBtn"));
    QQuickItem *next = r.w->find(QStringLiteral("footerNextBtn"));
    QTRY_VERIFY(prev->isVisible());
    // The button names the chart by its place in the harness list: chart 0 is Adagio, seen from
    // chart 1.
    QCOMPARE(prev->property("text").toString(), QStringLiteral("Open previous: Adagio"));
    QVERIFY(!next->isVisible());
    // With the content at the top, scene and content pixels agree, so the band's height on screen
    // is where the first page starts. The button must end at least 4 pixels above it; the half
    // pixel allows for rounding.
    QVERIFY(prev->mapToScene(QPointF(0, prev->height())).y() <= r.scroll->headerBand() * r.scroll->zoom() - 4 + 0.5);

    // At the bottom: the next chart's button below the last page, moving with it.
    r.scrollTo(r.maxContentY());
    QTRY_VERIFY(next->isVisible());
    QVERIFY(!prev->isVisible());
    QCOMPARE(next->property("text").toString(), QStringLiteral("Open next: Csardas"));
    const int toggles = r.toggles();
    r.w->click(next);
    QTRY_VERIFY(r.ready(2));
    QCOMPARE(r.contentY(), 0.0);
    QCOMPARE(r.toggles(), toggles); // the button's press is the button's alone
    QVERIFY(!r.w->find(QStringLiteral("footerNextBtn"))->isVisible()); // the last chart has no next band
    // The keys still reach the view.
    QTest::keyClick(r.window(), Qt::Key_Left);
    QTRY_VERIFY(r.ready(1));
    QCOMPARE(r.moves(), (QList<int>{2, 1}));
    // Back opens the chart with its last page's top at the top of the view.
    QTRY_VERIFY(qAbs(r.contentY() - scrollPosition(r, u"last page"_s, 0)) < 1.5);
    // The single page starts below the header band, so its top is not at 0. This tells "last page"
    // apart from a plain opening at the top of the chart.
    QVERIFY(r.contentY() > 0);
}

void TestReadingModes::theZoomFractionIsWrittenOnlyWhenTheUserZooms()
{
    Reader r(Mode::Scroll, {3, 3});
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.ready(0));
    // The default fraction: the widest page fills the view's width.
    QCOMPARE(r.scroll->zoom(), r.scroll->fitWidthZoom());
    // Document width times zoom is the width on screen, here the 600 pixels of the window.
    QVERIFY(qAbs(r.scroll->documentWidth() * r.scroll->zoom() - 600) < 0.01);

    // A pan writes nothing.
    QPoint p = r.at(0.5, 0.7);
    QTest::touchEvent(r.window(), touchScreen()).press(0, p, r.window());
    for (int i = 0; i < 10; ++i) {
        p.ry() -= 20;
        QTest::touchEvent(r.window(), touchScreen()).move(0, p, r.window());
        // The finger's pace is part of the gesture: one frame between moves.
        QTest::qWait(16);
    }
    QTest::touchEvent(r.window(), touchScreen()).release(0, p, r.window());
    // A fling may follow the release; the checks wait for it to end so that a write made on
    // stopping would be seen as well.
    QTRY_VERIFY(r.settled());
    QVERIFY(r.contentY() > 0);
    QCOMPARE(m_store->writes, 0);

    // Ctrl and the wheel: one zoom stop out, remembered as a fraction.
    const qreal fit = r.scroll->fitWidthZoom();
    const QList<qreal> stops = SetlistVerticalPdfViewState::zoomStops(r.scroll->smallestZoom(), fit);
    // The index size() - 2 below needs two stops. It also makes sure that there is a stop to zoom
    // out to.
    QVERIFY(stops.size() >= 2);
    const QPointF centre = r.at(0.5, 0.5);
    // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user. Control
    // makes it a zoom and not a scroll.
    QWheelEvent wheel(centre, r.window()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(r.window(), &wheel);
    QTRY_VERIFY(qAbs(r.scroll->zoom() - stops[stops.size() - 2]) < 1e-9);
    // The zoom is remembered relative to fit width, not as an absolute factor, so it carries over
    // to charts with other page sizes. With stops of 0.3, 0.6 and 1.0 the step out would store
    // 0.6.
    const double fraction = stops[stops.size() - 2] / fit;
    QTRY_VERIFY(qAbs(r.w->services().settings()->verticalZoom() - std::clamp(fraction, 0.05, 1.0)) < 1e-9);
    // The setting keeps its full precision while the store holds text with four decimals, so the
    // two are compared separately. The write may come after the change, hence the polling.
    QTRY_COMPARE(m_store->values.value(SecureKeys::verticalZoom), QString::number(std::clamp(fraction, 0.05, 1.0), 'f', 4));

    // The next chart opens at the remembered fraction.
    r.scroll->goNext();
    QTRY_VERIFY(r.ready(1));
    // The remembered fraction applies to the new chart's own fit width, but the zoom does not go
    // below the point where a whole page fits.
    QTRY_VERIFY(qAbs(r.scroll->zoom() - std::max(fraction * r.scroll->fitWidthZoom(), r.scroll->smallestZoom())) < 1e-9);

    // A fraction below the smallest zoom opens at the smallest zoom, and a pan
    // does not overwrite the remembered fraction with the clamped one.
    r.w->services().settings()->assignVerticalZoom(0.05);
    // The write has to have arrived before the count is taken; a late one would look as if the pan
    // had caused it.
    QTRY_COMPARE(m_store->values.value(SecureKeys::verticalZoom), u"0.0500"_s);
    const int writes = m_store->writes;
    // This reader borrows the first one's services, so it sees the fraction just assigned. It is
    // declared after r and therefore destroyed before it, as the borrowed root requires.
    Reader small(Mode::Scroll, {3}, 0, {600, 800}, &r.w->services());
    QVERIFY2(small.w->ok(), qPrintable(small.w->errors()));
    QTRY_VERIFY(small.ready(0));
    QCOMPARE(small.scroll->zoom(), small.scroll->smallestZoom());
    QPoint m = small.at(0.5, 0.8);
    QTest::mousePress(small.window(), Qt::LeftButton, Qt::NoModifier, m);
    for (int i = 0; i < 10; ++i) {
        m.ry() -= 30;
        QTest::mouseMove(small.window(), m, 16);
    }
    QTest::mouseRelease(small.window(), Qt::LeftButton, Qt::NoModifier, m);
    QTRY_VERIFY(small.settled());
    QCOMPARE(m_store->writes, writes);
    // The view shows its smallest zoom while the setting stays at 0.05, so a chart or window where
    // 0.05 is possible would still get it.
    QCOMPARE(r.w->services().settings()->verticalZoom(), 0.05);
}

void TestReadingModes::halfPageTurnsThroughAChartAndOnIntoTheNext()
{
    Reader r(Mode::HalfPage, {3, 2}, 0, QSize(600, 400));
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.ready(0));
    auto *upper = r.w->find<PdfPageItem>(QStringLiteral("halfPageUpperPage"));
    auto *lower = r.w->find<PdfPageItem>(QStringLiteral("halfPageLowerPage"));
    QQuickItem *divider = r.w->find(QStringLiteral("half-page-divider"));
    // A page drawn at full width would need more than two half slots: it is
    // drawn two half slots tall, narrower and centred.
    const HalfPageGeometry g = HalfPageGeometry::fit(842.0 / 595.0, 200, 600);
    QTRY_VERIFY(upper->drawn() && lower->drawn());
    // The view is 600 x 400, so a slot is 200 high. Full width would need about 849 pixels; the
    // height is held at 400 and the width becomes about 283.
    QCOMPARE(upper->size(), QSizeF(g.width, g.height));
    // The page item sits two levels below the item that clips it, so a change to the nesting in
    // the QML breaks these lookups.
    QQuickItem *upperClip = upper->parentItem()->parentItem();
    QQuickItem *lowerClip = lower->parentItem()->parentItem();
    QCOMPARE(upperClip->size(), QSizeF(g.width, g.height / 2)); // the clip shows one half
    QVERIFY(upperClip->clip());
    QCOMPARE(upperClip->mapToScene(QPointF(0, 0)), QPointF((600 - g.width) / 2, 200 - g.height / 2));
    QCOMPARE(lowerClip->mapToScene(QPointF(0, 0)), QPointF((600 - g.width) / 2, 200));
    // Both page items have the same top in the scene although their clips do not: the lower one is
    // shifted up by half a page inside its clip. That makes the two halves join into one whole
    // page when they show the same page.
    QCOMPARE(upper->mapToScene(QPointF(0, 0)).y(), 200 - g.height / 2); // the top half above the middle
    QCOMPARE(lower->mapToScene(QPointF(0, 0)).y(), 200 - g.height / 2); // the bottom half below it

    // Pages: (upper, lower) after each forward turn.
    const QList<std::pair<int, int>> pages{{1, 0}, {1, 1}, {2, 1}, {2, 2}};
    for (const auto &[top, bottom] : pages) {
        QTest::keyClick(r.window(), Qt::Key_Right);
        // Checked without waiting: a turn inside a chart changes the page numbers during the key
        // event itself, and only the drawing comes later.
        QCOMPARE(upper->pageIndex(), top);
        QCOMPARE(lower->pageIndex(), bottom);
        QCOMPARE(divider->isVisible(), top != bottom);
    }
    QTRY_VERIFY(upper->drawn() && lower->drawn());
    // Three pages end at position 4, reached by the four turns above, so this press opens the next
    // chart.
    QTest::keyClick(r.window(), Qt::Key_Right);
    QTRY_VERIFY(r.ready(1));
    QCOMPARE(r.half->position(), 0);
    QTest::keyClick(r.window(), Qt::Key_Left);
    QTRY_VERIFY(r.ready(0));
    QCOMPARE(r.half->position(), 4);
    QCOMPARE(r.moves(), (QList<int>{1, 0}));
}

void TestReadingModes::oneGestureIsOneAction_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<qreal>("startX");
    QTest::addColumn<QPoint>("delta");  // logical pixels over the whole gesture
    QTest::addColumn<int>("stepMs");    // between the 10 moves
    QTest::addColumn<QString>("expected"); // scroll: "panned", "step", "same"; half page: the position
    const int scroll = int(Mode::Scroll);
    const int half = int(Mode::HalfPage);
    QTest::newRow("scroll: a drag in the forward column scrolls only") << scroll << "touch" << 0.9 << QPoint(0, -200) << 20 << "panned";
    QTest::newRow("scroll: a mouse drag scrolls only") << scroll << "mouse" << 0.9 << QPoint(0, -200) << 20 << "panned";
    // Within the tap slop but quick: the content may fling, or it is a tap; never both.
    QTest::newRow("scroll: a short quick fling is one action") << scroll << "touch" << 0.9 << QPoint(0, -11) << 2 << "one";
    // The start is in the middle of the view, outside the turn columns, so the step can come from
    // the swipe alone and not from a tap.
    QTest::newRow("scroll: a swipe to the left steps forward") << scroll << "touch" << 0.5 << QPoint(-120, 0) << 10 << "step";
    QTest::newRow("scroll: a short swipe does nothing") << scroll << "touch" << 0.5 << QPoint(-30, 0) << 10 << "same";
    QTest::newRow("scroll: a long press is no tap") << scroll << "hold" << 0.9 << QPoint(0, 0) << 50 << "same";
    // The reader starts at position 1. A fling that also counted as a tap in the forward column
    // would go on to the next chart or position instead of stopping at 2.
    QTest::newRow("half page: a fling left in the forward column turns once") << half << "touch" << 0.9 << QPoint(-100, 0) << 2 << "2";
    // Fling and column point in opposite directions here: a tap counted as well would bring the
    // position back from 0 to 1.
    QTest::newRow("half page: a fling right in the forward column turns back only") << half << "touch" << 0.9 << QPoint(100, 0) << 2 << "0";
    // The same distance as the fling above but spread over 10 * 100 ms, so about 100 pixels a
    // second: speed, not distance, decides.
    QTest::newRow("half page: a slow drag turns nothing") << half << "touch" << 0.9 << QPoint(-100, 0) << 100 << "1";
    QTest::newRow("half page: a vertical swipe turns nothing") << half << "mouse" << 0.9 << QPoint(0, -100) << 2 << "1";
}

void TestReadingModes::oneGestureIsOneAction()
{
    QFETCH(int, mode);
    QFETCH(QString, gesture);
    QFETCH(qreal, startX);
    QFETCH(QPoint, delta);
    QFETCH(int, stepMs);
    QFETCH(QString, expected);
    Reader r(Mode(mode), {3, 2});
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.ready(0));
    // Both views start away from the ends of the chart, so a wrong move in either direction has
    // room to show.
    if (r.mode == Mode::Scroll)
        r.scrollTo(r.maxContentY() / 2);
    else {
        QTest::keyClick(r.window(), Qt::Key_Right);
        QCOMPARE(r.half->position(), 1);
    }
    const qreal from = r.mode == Mode::Scroll ? r.contentY() : 0;
    QObject *listener = r.w->find<QObject>(u"scrollPointer"_s);
    // The spy separates a tap from a drag, which contentY alone cannot do. It stays null when
    // there is no such listener; the half-page branch returns before it is used.
    std::unique_ptr<QSignalSpy> taps;
    if (listener)
        taps = std::make_unique<QSignalSpy>(listener, SIGNAL(tapped(qreal, qreal, qreal, qreal)));

    QPoint p = r.at(startX, 0.5);
    if (gesture == u"hold") {
        QTest::mousePress(r.window(), Qt::LeftButton, Qt::NoModifier, p);
        // The button is held for 400 ms before the release, long enough to be no tap. This branch
        // ignores the row's delta and step time.
        QTest::mouseRelease(r.window(), Qt::LeftButton, Qt::NoModifier, p, 400);
    } else if (gesture == u"touch") {
        QTest::touchEvent(r.window(), touchScreen()).press(0, p, r.window());
        for (int i = 0; i < 10; ++i) {
            // The pace is what the row tests: a fling and a slow drag differ in it alone.
            QTest::qWait(stepMs);
            // Dividing a QPoint rounds to whole pixels, so every move is the same whole step: -11
            // gives ten moves of -1.
            p += delta / 10;
            QTest::touchEvent(r.window(), touchScreen()).move(0, p, r.window());
        }
        QTest::touchEvent(r.window(), touchScreen()).release(0, p, r.window());
    } else {
        QTest::mousePress(r.window(), Qt::LeftButton, Qt::NoModifier, p);
        for (int i = 0; i < 10; ++i) {
            p += delta / 10;
            QTest::mouseMove(r.window(), p, stepMs);
        }
        QTest::mouseRelease(r.window(), Qt::LeftButton, Qt::NoModifier, p);
    }
    // A step takes no time with animations off; a fling ends when the view stops.
    QTRY_VERIFY(r.settled());
    QCOMPARE(r.toggles(), 0);
    // A gesture near the edge must not open another chart either; the second chart is there so
    // that such a turn would have somewhere to go.
    QCOMPARE(r.controller->currentIndex(), 0);
    if (r.mode == Mode::HalfPage) {
        QCOMPARE(r.half->position(), expected.toInt());
        return;
    }
    const qreal moved = r.contentY() - from;
    // 0.7 * 800 = 560 pixels is one step in this window, far more than any drag in the table
    // covers by itself.
    const bool stepped = qAbs(moved - 0.7 * 800) < 1.5;
    const QString where = QStringLiteral("moved %1, %2 taps").arg(moved).arg(taps->count());
    // The drag is 200 pixels long, so 50 leaves room for the part used up before the view starts
    // to follow. The tap count is needed too, since a step would also pass the distance check.
    if (expected == u"panned") {
        // Moved by the drag (and its fling) alone.
        QVERIFY2(moved > 50 && taps->isEmpty(), qPrintable(where));
    } else if (expected == u"one") {
        // A tap steps and leaves the content where the step takes it; a fling is no tap.
        QVERIFY2(taps->isEmpty() ? moved > 0.5 : stepped, qPrintable(where));
    } else {
        const qreal want = scrollPosition(r, expected == u"step" ? u"down"_s : u"same"_s, from);
        QTRY_VERIFY2(qAbs(r.contentY() - want) < 1.5, qPrintable(where));
    }
}

void TestReadingModes::aSwappedCopyKeepsThePlace()
{
    Reader r(Mode::Scroll, {4});
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.ready(0));
    // The view's top a quarter down the third page.
    const QRectF third = r.scroll->layout().pages[2];
    // Page rectangles are in document units; the zoom turns the point into content pixels for the
    // flickable.
    r.scrollTo((third.top() + third.height() / 4) * r.scroll->zoom());
    const int generation = r.scroll->viewerGeneration();

    // Letter pages: another byte length, other page heights.
    r.loader.answerBytes(0, makeTestPdf(4, QPageSize(QPageSize::Letter)));
    // The new bytes are in the loader before the signal goes out, so the reload it sets off finds
    // the new copy and not the old one.
    r.w->services().enhanceStatus()->_bumpReady();
    // The old copy is still ready at this moment, so ready() alone would pass at once and the old
    // layout would be compared with itself.
    QTRY_VERIFY(r.scroll->viewerGeneration() != generation);
    QTRY_VERIFY(r.ready(0));
    const QRectF now = r.scroll->layout().pages[2];
    // The place is kept as a page and a fraction of its height, not as a distance from the top:
    // with other page heights the same quarter of the third page lies at another offset.
    QTRY_VERIFY(qAbs(r.scroll->visibleRect().top() - (now.top() + now.height() / 4)) < 1);

    // The half-page view keeps its position across a swap.
    Reader h(Mode::HalfPage, {3});
    QVERIFY2(h.w->ok(), qPrintable(h.w->errors()));
    QTRY_VERIFY(h.ready(0));
    QTest::keyClick(h.window(), Qt::Key_Right);
    QTest::keyClick(h.window(), Qt::Key_Right);
    QTest::keyClick(h.window(), Qt::Key_Right);
    // Identifies the loaded copy, so the wait below can tell the new document from the old one,
    // which is ready too.
    const int sequence = h.controller->document()->sequence();
    h.loader.answerBytes(0, makeTestPdf(3, QPageSize(QPageSize::Letter)));
    h.w->services().enhanceStatus()->_bumpReady();
    QTRY_VERIFY(h.controller->document()->sequence() != sequence);
    QTRY_VERIFY(h.ready(0));
    QCOMPARE(h.half->position(), 3);
}

void TestReadingModes::anUnavailableChartStillLeadsOn()
{
    for (Mode mode : {Mode::Scroll, Mode::HalfPage}) {
        Reader r(mode, {1, -1, 1}, 1);
        QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
        // An unavailable chart does not become Ready, so its visible turn zones are the sign that
        // the notice is up and can take the keys.
        QTRY_VERIFY(r.w->findVisible(QStringLiteral("chartTurnZones")));
        QTest::keyClick(r.window(), Qt::Key_Right);
        QTRY_VERIFY(r.ready(2));
        QTest::keyClick(r.window(), Qt::Key_Left);
        QTRY_VERIFY(r.w->findVisible(QStringLiteral("chartTurnZones")));
        QTRY_VERIFY(r.w->findVisible(QStringLiteral("previousChartButton")));
        r.w->click(r.w->findVisible(QStringLiteral("previousChartButton")));
        QTRY_VERIFY(r.ready(0));
        // The unavailable chart is reported like any other on the way back: it is not skipped, and
        // each move is reported once.
        QCOMPARE(r.moves(), (QList<int>{2, 1, 0}));
    }
    // Notice after notice, each taking the keys.
    for (Mode mode : {Mode::Scroll, Mode::HalfPage, Mode::FullPage}) {
        Reader r(mode, {1, -1, -1, 1}, 1);
        QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
        QTRY_VERIFY(r.w->findVisible(QStringLiteral("chartTurnZones")));
        QTest::keyClick(r.window(), Qt::Key_Right);
        // The index is awaited first because the zones of the previous notice may still be visible
        // and would satisfy the next wait too early.
        QTRY_COMPARE(r.controller->currentIndex(), 2);
        QTRY_VERIFY(r.w->findVisible(QStringLiteral("chartTurnZones")));
        QTest::keyClick(r.window(), Qt::Key_Right);
        QTRY_VERIFY(r.ready(3));
        QCOMPARE(r.moves(), (QList<int>{2, 3}));
    }
}

// A page-turn pedal sends its presses back to back: those that come while the
// next chart still loads (its pages hidden, nothing yet to turn) turn once it
// is there, each one, as they would have one at a time.
void TestReadingModes::pressesWhileAChartLoadsTurnOnceItIsThere()
{
    for (Mode mode : {Mode::Scroll, Mode::HalfPage, Mode::FullPage}) {
        const QList<int> pages{1, 2, 1, 1};
        // A place is the chart and the position within it: rounded content pixels, the spread or
        // the half-page position. Pairs from two readers can be compared directly because both
        // have the same mode, size and charts.
        const auto place = [](const Reader &r) {
            return std::pair(r.controller->currentIndex(), r.mode == Mode::Scroll     ? qRound(r.contentY())
                                                           : r.mode == Mode::FullPage ? r.full->currentSpread()
                                                                                      : r.half->position());
        };
        // The same presses one at a time, each once the last has shown.
        Reader stepwise(mode, pages);
        QVERIFY2(stepwise.w->ok(), qPrintable(stepwise.w->errors()));
        QTRY_VERIFY(stepwise.ready(0));
        std::pair<int, int> last = place(stepwise);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(stepwise.window(), Qt::Key_Right);
            // Both conditions are needed: the index can change before the new chart can be turned,
            // and a press sent then would no longer be one at a time.
            QTRY_VERIFY(place(stepwise) != last && stepwise.ready(place(stepwise).first));
            last = place(stepwise);
        }

        // The next chart's bytes are held back, its prefetch too.
        Reader r(mode, pages);
        QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
        // Held before chart 0 is ready, because the prefetch of the next chart could otherwise
        // already have its bytes and nothing would be left to wait for.
        r.loader.hold(1);
        QTRY_VERIFY(r.ready(0));
        // No waiting between the presses: those after the change of chart arrive while chart 1 has
        // no pages yet. In the half-page view the first press leaves the one-page chart and the
        // other two have to wait.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(r.window(), Qt::Key_Right);
        QVERIFY2(r.controller->currentIndex() == 1,
                 qPrintable(u"mode %1: at chart %2"_s.arg(int(mode)).arg(r.controller->currentIndex())));
        r.loader.release(1);
        // In the half-page view this is chart 1 at position 2: the first press opens the chart and
        // the two kept ones turn it by half a page each.
        QTRY_COMPARE(place(r), last);
        QVERIFY(testsupport::passFrames(r.window()));
        // Compared again after some frames, since a press applied twice could first pass through
        // the right place and then move on.
        QCOMPARE(place(r), last);
        QCOMPARE(r.moves(), stepwise.moves());
    }
}

// QTEST_MAIN supplies the application and runs the private slots. The class with Q_OBJECT is
// defined in a source file and not in a header, so its moc output has to be included after it.
QTEST_MAIN(TestReadingModes)
#include "tst_reading_modes.moc"
