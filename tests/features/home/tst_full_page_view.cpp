// The full-page reader view on real QML and real PDFs, driven by real key,
// mouse and touch events.
#include "core/pdf/pdf_render_service.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/pdf/reader_load_controller.h"
#include "features/home/views/setlist_horizontal_pdf_view_state.h"
#include "support/fake_chart_loader.h"
#include "support/pdf_fixtures.h"
#include "support/qml_window.h"
#include "support/run_queued.h"

#include <QPointingDevice>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Drags paced at this or slower between moves are slow drags; faster ones flicks.
constexpr int kSlowStepMs = 30;

// The proxy inside an outer item that records every key that reaches it.
const char *kHarness = R"(
property var passedKeys: []
property int toggles: 0
property int interactions: 0
property var moves: []
Item {
    objectName: "outer"
    anchors.fill: parent
    focus: true
    Keys.onPressed: (event) => { passedKeys.push(event.key) }
    SetlistPdfViewProxy {
        objectName: "proxy"
        anchors.fill: parent
        count: %1
        initialIndex: %2
        onIndexChanged: (index) => moves.push(index)
        onReaderToggleControlsNotification: toggles++
        onReaderUserInteractionNotification: interactions++
    }
}
)";

struct Reader {
    FakeChartLoader loader;
    std::unique_ptr<QmlWindow> w;
    ReaderLoadController *controller = nullptr;
    SetlistHorizontalPdfViewState *state = nullptr;

    Reader(const QList<int> &pageCounts, int initialIndex = 0, QSize size = {1024, 768})
    {
        for (int i = 0; i < pageCounts.size(); ++i) {
            if (pageCounts[i] >= 0)
                loader.answerBytes(i, makeTestPdf(pageCounts[i]));
        }
        w = std::make_unique<QmlWindow>(
            QString::fromUtf8(kHarness).arg(pageCounts.size()).arg(initialIndex), size);
        if (!w->ok())
            return;
        w->find(QStringLiteral("proxy"))->setProperty("loader", QVariant::fromValue<QObject *>(&loader));
        QQuickItem *view = w->find(QStringLiteral("setlistHorizontalPdfView"));
        controller = view->property("controller").value<ReaderLoadController *>();
        state = view->property("viewState").value<SetlistHorizontalPdfViewState *>();
    }
    QQuickWindow *window() const { return w->window(); }
    PdfPageItem *page(const char *name) const { return w->find<PdfPageItem>(QString::fromLatin1(name)); }
    int toggles() const { return window()->property("toggles").toInt(); }
    int interactions() const { return window()->property("interactions").toInt(); }
    QList<int> moves() const
    {
        QList<int> out;
        for (const QVariant &v : window()->property("moves").toList())
            out << v.toInt();
        return out;
    }
    QList<int> passedKeys() const
    {
        QList<int> out;
        for (const QVariant &v : window()->property("passedKeys").toList())
            out << v.toInt();
        return out;
    }
    // Chart and spread on screen, once its pages are drawn.
    bool shows(int chart, int spread) const
    {
        PdfPageItem *left = page("fullPageLeft");
        return controller->currentIndex() == chart && controller->status() == ReaderLoadController::Ready
               && state->currentSpread() == spread && left->drawn();
    }
    QPoint at(qreal fx, qreal fy) const
    {
        return QPoint(int(window()->width() * fx), int(window()->height() * fy));
    }
    // The colour in the middle of the left page box.
    QColor leftMiddle() const
    {
        const QImage grab = window()->grabWindow();
        const qreal box = state->pageBoxWidth();
        return grab.pixelColor(int(box / 2 * grab.devicePixelRatio()), grab.height() / 2);
    }
};

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

void sendKey(QQuickWindow *window, QEvent::Type type, int key, Qt::KeyboardModifiers mods, bool autoRepeat)
{
    QKeyEvent event(type, key, mods, QString(), autoRepeat);
    QGuiApplication::sendEvent(window, &event);
}

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}
} // namespace

class TestFullPageView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void turnKeysMoveOnePageAndOtherKeysPass_data();
    void turnKeysMoveOnePageAndOtherKeysPass();
    void heldKeysTurnOnceAndTurnsCrossCharts();
    void aPrefetchedTurnIsOnScreenInTheSameFrame();
    void tapsFollowTheGrid_data();
    void tapsFollowTheGrid();
    void dragsTurnByDistanceAndNeverAlsoTap_data();
    void dragsTurnByDistanceAndNeverAlsoTap();
    void twoPagesSideBySideAndTheSpreadKeptAcrossResizes();
    void aSwappedCopyReopensAtTheSameSpread();
    void anUnavailableChartKeepsTheReaderUsable();
    void aChartChosenInThePickerOpensAtItsStart();
};

void TestFullPageView::turnKeysMoveOnePageAndOtherKeysPass_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("spread"); // from spread 1 of 3
    QTest::addColumn<bool>("passes");
    QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 2 << false;
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 2 << false;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0 << 2 << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << 2 << false;
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << 2 << false;
    QTest::newRow("numpad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 2 << false;
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << 0 << false;
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 0 << false;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 0 << 0 << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << 0 << false;
    QTest::newRow("F11 reaches the shortcuts") << int(Qt::Key_F11) << 0 << 1 << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << 0 << 1 << true;
}

void TestFullPageView::turnKeysMoveOnePageAndOtherKeysPass()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, spread);
    QFETCH(bool, passes);
    Reader r({3});
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.shows(0, 0));
    QTest::keyClick(r.window(), Qt::Key_Right);
    QTRY_VERIFY(r.shows(0, 1));
    const int interactions = r.interactions();

    QTest::keyClick(r.window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(r.shows(0, spread));
    QCOMPARE(r.passedKeys().contains(key), passes);
    QCOMPARE(r.interactions(), interactions + (passes ? 0 : 1));
    QVERIFY(near(r.leftMiddle(), pageColor(spread)));
}

void TestFullPageView::heldKeysTurnOnceAndTurnsCrossCharts()
{
    Reader r({2, 3, 1}, 1);
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.shows(1, 0));
    // Holding Page Down: one press, then repeats, then the release.
    sendKey(r.window(), QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, false);
    for (int i = 0; i < 5; ++i)
        sendKey(r.window(), QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, true);
    sendKey(r.window(), QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier, false);
    QTRY_VERIFY(r.shows(1, 1));
    QVERIFY(r.passedKeys().isEmpty());

    // Back from the first page opens the previous chart at its last page.
    QTest::keyClick(r.window(), Qt::Key_Left);
    QTest::keyClick(r.window(), Qt::Key_Left);
    QTRY_VERIFY(r.shows(0, 1));
    QCOMPARE(r.moves(), QList<int>{0});
    // Forward from the last page opens the next chart at its first page.
    QTest::keyClick(r.window(), Qt::Key_Right);
    QTRY_VERIFY(r.shows(1, 0));
    QTest::keyClick(r.window(), Qt::Key_Right);
    QTest::keyClick(r.window(), Qt::Key_Right);
    QTest::keyClick(r.window(), Qt::Key_Right);
    QTRY_VERIFY(r.shows(2, 0));
    // The last page of the last chart: nothing moves, the overlay still hears of it.
    const int interactions = r.interactions();
    QTest::keyClick(r.window(), Qt::Key_Right);
    QCOMPARE(r.interactions(), interactions + 1);
    QVERIFY(r.shows(2, 0));
    QCOMPARE(r.moves(), (QList<int>{0, 1, 2}));
    // Each chart was asked for once while it stayed next to the one shown;
    // chart 2 left that window while chart 0 was shown.
    QCOMPARE(r.loader.calls(0), 1);
    QCOMPARE(r.loader.calls(1), 1);
    QCOMPARE(r.loader.calls(2), 2);
}

void TestFullPageView::aPrefetchedTurnIsOnScreenInTheSameFrame()
{
    Reader r({3, 2});
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.shows(0, 0));
    PdfPageItem *left = r.page("fullPageLeft");
    const QSize target = PdfPageItem::deviceSize(left->size(), r.window()->effectiveDevicePixelRatio());
    const int doc = r.controller->document()->documentId();
    QTRY_VERIFY(!r.w->services().pdfRenderService()->cachedPage(doc, 1, target).isNull());

    QTest::keyClick(r.window(), Qt::Key_Right);
    // Without giving the event loop a turn: the page is already there.
    QCOMPARE(left->pageIndex(), 1);
    QVERIFY(left->drawn());

    // Across the chart boundary: the next chart was loaded and its first page drawn ahead.
    QTest::keyClick(r.window(), Qt::Key_Right);
    QTRY_VERIFY(r.shows(0, 2));
    QTest::keyClick(r.window(), Qt::Key_Right);
    QCOMPARE(r.controller->currentIndex(), 1);
    QCOMPARE(r.controller->status(), ReaderLoadController::Ready);
    QTRY_VERIFY(r.shows(1, 0));
}

void TestFullPageView::tapsFollowTheGrid_data()
{
    QTest::addColumn<qreal>("fx");
    QTest::addColumn<qreal>("fy");
    QTest::addColumn<int>("spread"); // from spread 1
    QTest::addColumn<int>("toggles");
    QTest::newRow("left column turns back") << 0.10 << 0.50 << 0 << 0;
    QTest::newRow("right column turns forward") << 0.90 << 0.50 << 2 << 0;
    QTest::newRow("middle toggles the bars") << 0.50 << 0.50 << 1 << 1;
    QTest::newRow("top tenth toggles, even at the side") << 0.10 << 0.05 << 1 << 1;
    QTest::newRow("bottom tenth toggles") << 0.90 << 0.95 << 1 << 1;
    QTest::newRow("between the bands does nothing") << 0.50 << 0.20 << 1 << 0;
}

void TestFullPageView::tapsFollowTheGrid()
{
    QFETCH(qreal, fx);
    QFETCH(qreal, fy);
    QFETCH(int, spread);
    QFETCH(int, toggles);
    for (bool touch : {false, true}) {
        Reader r({3}, 0);
        QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
        QTRY_VERIFY(r.shows(0, 0));
        QTest::keyClick(r.window(), Qt::Key_Right);
        QTRY_VERIFY(r.shows(0, 1));
        if (touch) {
            QTest::touchEvent(r.window(), touchScreen()).press(0, r.at(fx, fy), r.window());
            QTest::touchEvent(r.window(), touchScreen()).release(0, r.at(fx, fy), r.window());
        } else {
            QTest::mouseClick(r.window(), Qt::LeftButton, Qt::NoModifier, r.at(fx, fy));
        }
        QTRY_VERIFY2(r.shows(0, spread), touch ? "touch" : "mouse");
        QCOMPARE(r.toggles(), toggles);
    }
}

void TestFullPageView::dragsTurnByDistanceAndNeverAlsoTap_data()
{
    QTest::addColumn<qreal>("startX"); // fraction of the width
    QTest::addColumn<int>("dx");       // logical pixels, in steps of 10
    QTest::addColumn<int>("stepMs");  // a slow drag's from kSlowStepMs on
    QTest::addColumn<int>("spread"); // from spread 1
    // Slow drags decide by distance; a press in a turn column that becomes a
    // drag turns by the drag alone.
    QTest::newRow("50 px left turns forward") << 0.5 << -50 << 60 << 2;
    QTest::newRow("50 px right turns back") << 0.5 << 50 << 60 << 0;
    QTest::newRow("30 px turns nothing") << 0.5 << -30 << 60 << 1;
    QTest::newRow("right column dragged right turns back only") << 0.9 << 60 << 60 << 0;
    QTest::newRow("left column dragged left turns forward only") << 0.1 << -60 << 60 << 2;
    QTest::newRow("a quick flick turns by its speed") << 0.5 << -20 << 5 << 2;
}

void TestFullPageView::dragsTurnByDistanceAndNeverAlsoTap()
{
    QFETCH(qreal, startX);
    QFETCH(int, dx);
    QFETCH(int, stepMs);
    QFETCH(int, spread);
    for (bool touch : {false, true}) {
        Reader r({3}, 0);
        QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
        QTRY_VERIFY(r.shows(0, 0));
        QTest::keyClick(r.window(), Qt::Key_Right);
        QTRY_VERIFY(r.shows(0, 1));
        const int interactions = r.interactions();
        QPoint p = r.at(startX, 0.5);
        const int step = dx > 0 ? 10 : -10;
        if (touch) {
            // The pace is what the row tests: a fling and a slow drag differ in
            // it alone. Touches are stamped when they are delivered, so a loaded
            // machine can only slow a finger down. A slow drag lets the window
            // draw between its moves; a flick sleeps between them without
            // processing events, so no slow frame stretches it into a finger at
            // rest (and its moves still differ in time stamp).
            const bool flick = stepMs < kSlowStepMs;
            QTest::QTouchEventSequence finger = QTest::touchEvent(r.window(), touchScreen(), false);
            finger.press(0, p, r.window()).commit(!flick);
            for (int moved = 0; moved != dx; moved += step) {
                if (flick)
                    QTest::qSleep(stepMs);
                else
                    QTest::qWait(stepMs);
                p.rx() += step;
                finger.move(0, p, r.window()).commit(!flick);
            }
            finger.release(0, p, r.window()).commit();
        } else {
            QTest::mousePress(r.window(), Qt::LeftButton, Qt::NoModifier, p);
            for (int moved = 0; moved != dx; moved += step) {
                p.rx() += step;
                QTest::mouseMove(r.window(), p, stepMs);
            }
            QTest::mouseRelease(r.window(), Qt::LeftButton, Qt::NoModifier, p);
        }
        QTRY_VERIFY2(r.shows(0, spread), touch ? "touch" : "mouse");
        testsupport::runQueued();
        QVERIFY2(r.shows(0, spread), touch ? "touch" : "mouse");
        QCOMPARE(r.toggles(), 0);
        QCOMPARE(r.interactions(), interactions + 1); // the drag start, nothing for a tap
    }
}

void TestFullPageView::twoPagesSideBySideAndTheSpreadKeptAcrossResizes()
{
    Reader r({5}, 0, QSize(1024, 768));
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.shows(0, 0));
    QVERIFY(!r.state->twoUp());
    QCOMPARE(r.state->spreadCount(), 5);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(r.window(), Qt::Key_Right);
    QTRY_VERIFY(r.shows(0, 4));

    r.window()->resize(1920, 1080);
    QTRY_VERIFY(r.state->twoUp());
    QCOMPARE(r.state->spreadCount(), 4);
    QTRY_VERIFY(r.shows(0, 3));
    QCOMPARE(r.state->leftPage(), 3);
    QCOMPARE(r.state->rightPage(), 4);
    PdfPageItem *right = r.page("fullPageRight");
    QTRY_VERIFY(right->isVisible() && right->drawn());
    QVERIFY(near(r.leftMiddle(), pageColor(3)));
    const QImage grab = r.window()->grabWindow();
    QVERIFY(near(grab.pixelColor(grab.width() * 3 / 4, grab.height() / 2), pageColor(4)));

    // One page per turn, also in two-up.
    QTest::keyClick(r.window(), Qt::Key_Left);
    QTRY_VERIFY(r.shows(0, 2));
    QCOMPARE(r.state->leftPage(), 2);
    QCOMPARE(r.state->rightPage(), 3);
}

void TestFullPageView::aSwappedCopyReopensAtTheSameSpread()
{
    Reader r({6});
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.shows(0, 0));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(r.window(), Qt::Key_Right);
    QTRY_VERIFY(r.shows(0, 3));
    const int before = r.controller->document()->sequence();

    r.loader.answerBytes(0, makeTestPdf(6, QPageSize(QPageSize::Letter)));
    r.w->services().enhanceStatus()->_bumpReady();
    QTRY_VERIFY(r.controller->document()->sequence() != before);
    QTRY_VERIFY(r.shows(0, 3));

    // A copy with fewer pages opens at its last spread.
    r.loader.answerBytes(0, makeTestPdf(2));
    r.w->services().enhanceStatus()->_bumpReady();
    QTRY_VERIFY(r.shows(0, 1));
}

void TestFullPageView::anUnavailableChartKeepsTheReaderUsable()
{
    Reader r({2, 1, -1, 1}, 2);
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.w->findVisible(QStringLiteral("chartTurnZones")));
    QVERIFY(r.w->visibleTexts().contains(QStringLiteral("Couldn't open this chart")));
    QVERIFY(r.w->visibleTexts().contains(QStringLiteral("Check your connection and try again.")));

    // Retry: one new loader call per press, and what it brings is shown.
    r.loader.answerBytes(2, makeTestPdf(2));
    QQuickItem *retry = r.w->findVisible(QStringLiteral("chartUnavailableRetry"));
    QVERIFY(retry);
    r.w->click(retry);
    QTRY_VERIFY(r.shows(2, 0));
    QCOMPARE(r.loader.calls(2), 2);
    QCOMPARE(r.toggles(), 0); // the press on the button was the button's alone
    QCOMPARE(r.moves(), QList<int>{});

    Reader u({1, -1, 1}, 1);
    QVERIFY2(u.w->ok(), qPrintable(u.w->errors()));
    QTRY_VERIFY(u.w->findVisible(QStringLiteral("previousChartButton")));
    u.w->click(u.w->findVisible(QStringLiteral("previousChartButton")));
    QTRY_VERIFY(u.shows(0, 0));
    QCOMPARE(u.moves(), QList<int>{0});

    // Zone keys: Right moves on, numpad Enter is not a turn key there.
    Reader k({-1, 1}, 0);
    QVERIFY2(k.w->ok(), qPrintable(k.w->errors()));
    QTRY_VERIFY(k.w->findVisible(QStringLiteral("chartTurnZones")));
    QVERIFY(!k.w->findVisible(QStringLiteral("previousChartButton")));
    QTest::keyClick(k.window(), Qt::Key_Left); // no previous chart: passes on
    QTest::keyClick(k.window(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(k.controller->currentIndex(), 0);
    QCOMPARE(k.passedKeys(), (QList<int>{Qt::Key_Left, Qt::Key_Enter}));
    // The middle third toggles the bars, the empty left third does nothing.
    QTest::mouseClick(k.window(), Qt::LeftButton, Qt::NoModifier, k.at(0.5, 0.2));
    QTest::mouseClick(k.window(), Qt::LeftButton, Qt::NoModifier, k.at(0.1, 0.5));
    QCOMPARE(k.toggles(), 1);
    QCOMPARE(k.controller->currentIndex(), 0);
    QTest::keyClick(k.window(), Qt::Key_Right);
    QTRY_VERIFY(k.shows(1, 0));
    QCOMPARE(k.moves(), QList<int>{1});
}

void TestFullPageView::aChartChosenInThePickerOpensAtItsStart()
{
    // A turn back into a chart that cannot be shown leaves nothing behind: the
    // chart the picker jumps to next starts at its first page, not its last.
    Reader r({-1, 1, 3}, 1);
    QVERIFY2(r.w->ok(), qPrintable(r.w->errors()));
    QTRY_VERIFY(r.shows(1, 0));
    QTest::keyClick(r.window(), Qt::Key_Left);
    QTRY_VERIFY(r.w->findVisible(QStringLiteral("chartTurnZones")));
    QCOMPARE(r.controller->currentIndex(), 0);

    QVERIFY(QMetaObject::invokeMethod(r.w->find(QStringLiteral("proxy")), "showChart", Q_ARG(QVariant, 2)));
    QTRY_VERIFY(r.shows(2, 0));
    QCOMPARE(r.state->spreadCount(), 3);
    QCOMPARE(r.moves(), QList<int>{0}); // the jump is the caller's own, not reported back
}

QTEST_MAIN(TestFullPageView)
#include "tst_full_page_view.moc"
