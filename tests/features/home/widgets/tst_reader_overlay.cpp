// The reader's chrome on real QML: bars that hide by themselves (on a
// hand-driven clock), full screen and the title bar, and the bottom-bar fields.
#include "core/exceptions/app_exception.h"
#include "core/widgets/popup_layer.h"
#include "features/home/widgets/reader_overlay/middle_ellipsis.h"
#include "features/home/widgets/reader_overlay/reader_overlay_controller.h"
#include "support/animations_on.h"
#include "support/fake_timer_source.h"
#include "support/quick_harness.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

namespace {

const QByteArray kShellQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 1000; height: 700
    property bool pinned: false
    property int autoHide: 3
    property bool shellActive: true

    Loader {
        id: loader
        objectName: "shellLoader"
        anchors.fill: parent
        active: root.shellActive
        sourceComponent: ReaderOverlayShell {
            objectName: "shell"
            title: "Gran Vals"
            pinned: root.pinned
            autoHideSeconds: root.autoHide
            actions: Component {
                ReaderBarButton {
                    id: barButton
                    objectName: "barMenuButton"
                    iconName: "more_vert"
                    tooltip: "More"
                    onClicked: barMenu.open()
                    Menu { id: barMenu; objectName: "barMenu"; y: barButton.height; MenuItem { objectName: "barMenuOne"; text: "One" } }
                }
            }
            bottomBar: Component {
                ReaderBarFields {
                    InputLikeButton { label: "Setlist"; value: "Library"; flex: 2 }
                    InputLikeButton { objectName: "barChart"; label: "Chart"; value: "Gran Vals"; flex: 3 }
                }
            }
            Item {
                objectName: "page"
                anchors.fill: parent
                focus: true
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Right) {
                        ReaderNotifications.userInteraction()
                        event.accepted = true
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onPressed: (mouse) => {
                        if (mouse.x > width / 3 && mouse.x < 2 * width / 3)
                            ReaderNotifications.toggleControls()
                    }
                }
            }
        }
    }
    Popup { objectName: "sheet"; modal: true; x: 10; y: 300; width: 100; height: 100 }
    // As in the application's window: the notice host lives in the overlay
    // all the time, and covers nothing.
    NoticeHost {}
}
)";

class ThrowingPort final : public ReaderWindowPort {
public:
    bool isFullScreen() override { return false; }
    void setFullScreen(bool) override { throw StateError(QStringLiteral("window manager refused")); }
    void setTitleBarHidden(bool) override { ++titleBarCalls; }
    void setHasShadow(bool) override {}
    const void *windowKey() const override { return this; }
    int titleBarCalls = 0;
};

} // namespace

class TestReaderOverlay : public QObject {
    Q_OBJECT

    FakeTimerSource *m_clock = nullptr;
    // The window's port a test puts in the shell's place; none drives the real window.
    ReaderOverlayController::PortFactory m_portFactory;
    // Each test's own root, made before its window; it serves the clock and the port.
    std::unique_ptr<AppServices> m_services = std::make_unique<AppServices>();
    std::unique_ptr<QuickHarness> m_ui;

    ReaderOverlayController *controller() const
    {
        return m_ui->root()->findChild<ReaderOverlayController *>(QStringLiteral("readerOverlayController"));
    }
    bool barsVisible() const { return controller()->barsVisible(); }
    void focusPage() { m_ui->find(QStringLiteral("page"))->forceActiveFocus(); }
    // Each tap is its own gesture, never the second half of a double click.
    void tapMiddle()
    {
        // Measures the double-click interval: a tap sooner would be a double tap.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
        m_ui->clickAt(QPointF(500, 350));
    }
    QString fullScreenTooltip() const
    {
        return m_ui->find(QStringLiteral("readerFullScreenButton"))->property("tooltip").toString();
    }
    bool frameless() const { return m_ui->window()->flags().testFlag(Qt::FramelessWindowHint); }

    void loadShell(bool pinned = false, int autoHide = 3)
    {
        m_ui = std::make_unique<QuickHarness>(m_services.get());
        QVERIFY(m_ui->load(kShellQml, {{"pinned", pinned}, {"autoHide", autoHide}}));
        QVERIFY(controller());
        focusPage();
        // The pointer rests on the page: the window comes up with it near its
        // top left corner, on the top bar, which would hold the bars. (Qt
        // drops a move to where the pointer already stands, as it does after
        // the test before.)
        QTest::mouseMove(m_ui->window(), QPoint(500, 351));
        QTest::mouseMove(m_ui->window(), QPoint(500, 350));
        QTRY_VERIFY(!controller()->pointerOnBars());
    }

    // A press on the button while the top bar still slides in may miss it.
    void clickFullScreenButton()
    {
        QQuickItem *bar = m_ui->find(QStringLiteral("readerTopBar"));
        QVERIFY(bar);
        QTRY_COMPARE(bar->y(), 0.0);
        m_ui->click(m_ui->find(QStringLiteral("readerFullScreenButton")));
    }

private Q_SLOTS:
    void init()
    {
        m_clock = new FakeTimerSource;
        m_services->registry().provide<TimerSource>(m_clock);
        m_services->registry().provide<ReaderOverlayController::PortFactory>(&m_portFactory);
    }
    void cleanup()
    {
        m_ui.reset();
        m_services = std::make_unique<AppServices>();
        m_portFactory = {};
        delete m_clock;
    }

    void barsHideAfterTheConfiguredTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("visible");
        QTest::newRow("3 s, just before") << 3 << 2999 << true;
        QTest::newRow("3 s, on time") << 3 << 3000 << false;
        QTest::newRow("5 s, after 3") << 5 << 3000 << true;
        QTest::newRow("0 = never by timer") << 0 << 600000 << true;
    }
    void barsHideAfterTheConfiguredTime()
    {
        QFETCH(int, seconds);
        QFETCH(int, elapsedMs);
        QFETCH(bool, visible);
        loadShell(false, seconds);
        QVERIFY(barsVisible());
        m_clock->advance(elapsedMs);
        QCOMPARE(barsVisible(), visible);
    }

    void aTurnHidesTheBars150msLaterAndASecondTurnRestartsTheWait_data()
    {
        QTest::addColumn<int>("autoHide");
        QTest::newRow("auto-hide on") << 3;
        QTest::newRow("auto-hide off") << 0;
    }
    void aTurnHidesTheBars150msLaterAndASecondTurnRestartsTheWait()
    {
        QFETCH(int, autoHide);
        loadShell(false, autoHide);
        m_ui->key(Qt::Key_Right);
        QVERIFY(!controller()->autoHidePending());
        m_clock->advance(149);
        QVERIFY(barsVisible());
        m_ui->key(Qt::Key_Right);
        m_clock->advance(149);
        QVERIFY(barsVisible());
        m_clock->advance(1);
        QVERIFY(!barsVisible());
        // The bars really slide off screen.
        QQuickItem *top = m_ui->find(QStringLiteral("readerTopBar"));
        QTRY_COMPARE(top->y(), -top->height());
    }

    void aTurnUnderAnOpenSheetDoesNotHideTheBars()
    {
        loadShell();
        QMetaObject::invokeMethod(m_ui->findAnywhere(QStringLiteral("sheet")), "open");
        m_ui->settle();
        focusPage();
        m_ui->key(Qt::Key_Right);
        m_clock->advance(10000);
        QVERIFY(barsVisible());
    }

    // A tool tip is no sheet: a turn under one hides the bars as usual.
    void aTurnUnderAToolTipHidesTheBars()
    {
        loadShell();
        QQuickItem *button = m_ui->find(QStringLiteral("barMenuButton"));
        QTest::mouseMove(m_ui->window(), QuickHarness::centreOf(button));
        auto toolTipShown = [this] {
            for (QObject *popup : PopupLayer::openPopups(m_ui->window())) {
                if (popup->inherits("QQuickToolTip"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(toolTipShown());
        focusPage();
        m_ui->key(Qt::Key_Right);
        m_clock->advance(150);
        QVERIFY(!barsVisible());
    }

    // A bar's menu goes with its bar, whatever hides it (here the page's
    // toggle; the wait does not while the menu is open).
    void aBarMenuClosesWhenTheBarsHide()
    {
        loadShell();
        m_ui->click(m_ui->find(QStringLiteral("barMenuButton")));
        QObject *menu = m_ui->findAnywhere(QStringLiteral("barMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        controller()->toggleControls();
        QVERIFY(!barsVisible());
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // The user choosing in a bar's menu, or working in a dialog or sheet over
    // the reader (the wand's clean-up dialog), keeps the bars, and with them
    // the menu, past the wait; once it closed they wait the full time again.
    void anOpenPopupHoldsTheBarsUntilItCloses_data()
    {
        QTest::addColumn<bool>("barMenu");
        QTest::newRow("a menu of the bars") << true;
        QTest::newRow("a dialog over the reader") << false;
    }
    void anOpenPopupHoldsTheBarsUntilItCloses()
    {
        QFETCH(bool, barMenu);
        loadShell();
        QObject *popup = m_ui->findAnywhere(barMenu ? QStringLiteral("barMenu") : QStringLiteral("sheet"));
        if (barMenu) {
            m_ui->click(m_ui->find(QStringLiteral("barMenuButton")));
        } else {
            QMetaObject::invokeMethod(m_ui->find(QStringLiteral("shell")), "noteMenuInteraction");
            QMetaObject::invokeMethod(popup, "open");
        }
        QTRY_VERIFY(popup->property("opened").toBool());
        m_clock->advance(3000);
        QVERIFY(barsVisible());
        m_clock->advance(60000);
        QVERIFY(barsVisible());
        QVERIFY(popup->property("visible").toBool());
        QVERIFY(controller()->autoHidePending());
        if (barMenu)
            m_ui->click(m_ui->findItem(QStringLiteral("barMenuOne")));
        else
            QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(!popup->property("visible").toBool());
        m_clock->advance(2999);
        QVERIFY(barsVisible());
        m_clock->advance(1);
        QVERIFY(!barsVisible());
    }

    // A bar does not slide away from under the mouse pointer resting on it
    // (on a button with its tool tip, or a field): the wait ends once the
    // pointer has left for the page, after the full time.
    void thePointerOnABarHoldsTheBarsUntilItLeaves_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("top bar's button") << QStringLiteral("barMenuButton");
        QTest::newRow("bottom bar's field") << QStringLiteral("barChart");
    }
    void thePointerOnABarHoldsTheBarsUntilItLeaves()
    {
        QFETCH(QString, item);
        loadShell();
        QQuickItem *target = m_ui->find(item);
        QVERIFY(target);
        QTest::mouseMove(m_ui->window(), QuickHarness::centreOf(target));
        QTRY_VERIFY(controller()->pointerOnBars());
        m_clock->advance(3000);
        QVERIFY(barsVisible());
        m_clock->advance(60000);
        QVERIFY(barsVisible());
        QTest::mouseMove(m_ui->window(), QPoint(500, 350));
        QTRY_VERIFY(!controller()->pointerOnBars());
        m_clock->advance(2999);
        QVERIFY(barsVisible());
        m_clock->advance(1);
        QVERIFY(!barsVisible());
    }

    void aToggleTapShowsHiddenBarsUntilTheNextToggleOrTurn()
    {
        loadShell();
        m_clock->advance(3000);
        QVERIFY(!barsVisible());
        tapMiddle();
        QVERIFY(barsVisible());
        m_clock->advance(60000);
        QVERIFY(barsVisible());
        tapMiddle();
        QVERIFY(!barsVisible());
        tapMiddle();
        m_ui->key(Qt::Key_Right);
        m_clock->advance(150);
        QVERIFY(!barsVisible());
    }

    void openingAMenuRestartsTheFullWait()
    {
        loadShell();
        m_clock->advance(2000);
        QMetaObject::invokeMethod(m_ui->find(QStringLiteral("shell")), "noteMenuInteraction");
        m_clock->advance(2999);
        QVERIFY(barsVisible());
        m_clock->advance(1);
        QVERIFY(!barsVisible());
    }

    void aPinnedShellNeverHidesAndUnpinningStartsTheWait()
    {
        loadShell(true);
        m_clock->advance(60000);
        m_ui->key(Qt::Key_Right);
        tapMiddle();
        m_clock->advance(1000);
        QVERIFY(barsVisible());
        m_ui->root()->setProperty("pinned", false);
        m_clock->advance(2999);
        QVERIFY(barsVisible());
        m_clock->advance(1);
        QVERIFY(!barsVisible());
        // Pinning again shows the bars at once.
        m_ui->root()->setProperty("pinned", true);
        QVERIFY(barsVisible());
    }

    void theButtonAndTheWindowAgreeOnFullScreen()
    {
        loadShell();
        QWindow *window = m_ui->window();
        QCOMPARE(fullScreenTooltip(), QStringLiteral("Enter full screen"));
        clickFullScreenButton();
        QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowFullScreen));
        QCOMPARE(fullScreenTooltip(), QStringLiteral("Exit full screen"));
        QVERIFY(frameless());
        QVERIFY(window->flags().testFlag(Qt::NoDropShadowWindowHint));
        QVERIFY(barsVisible());

        clickFullScreenButton();
        QTRY_VERIFY(!window->windowStates().testFlag(Qt::WindowFullScreen));
        QCOMPARE(fullScreenTooltip(), QStringLiteral("Enter full screen"));
        QVERIFY(!frameless());
        QVERIFY(!window->flags().testFlag(Qt::NoDropShadowWindowHint));

        // Full screen changed from elsewhere (the keyboard shortcut) reaches the button.
        window->showFullScreen();
        QTRY_COMPARE(fullScreenTooltip(), QStringLiteral("Exit full screen"));
        QVERIFY(frameless());
        window->showNormal();
        QTRY_COMPARE(fullScreenTooltip(), QStringLiteral("Enter full screen"));
        QVERIFY(!frameless());
    }

    void leavingOrRebuildingTheReaderInFullScreenKeepsTheTitleBar()
    {
        loadShell();
        m_ui->click(m_ui->find(QStringLiteral("readerFullScreenButton")));
        QTRY_VERIFY(frameless());

        // Rebuilt while in full screen: the new reader takes the hidden bar over.
        m_ui->root()->setProperty("shellActive", false);
        m_ui->root()->setProperty("shellActive", true);
        m_ui->settle();
        QVERIFY(controller());
        QCOMPARE(fullScreenTooltip(), QStringLiteral("Exit full screen"));
        QVERIFY(frameless());

        // Gone: the window keeps full screen but gets its title bar back.
        m_ui->root()->setProperty("shellActive", false);
        m_ui->settle();
        QVERIFY(m_ui->window()->windowStates().testFlag(Qt::WindowFullScreen));
        QVERIFY(!frameless());
        QVERIFY(!m_ui->window()->flags().testFlag(Qt::NoDropShadowWindowHint));
    }

    void aRefusedFullScreenChangesNothing()
    {
        ThrowingPort port;
        m_portFactory = [&port](QQuickItem *) { return &port; };
        loadShell();
        m_ui->click(m_ui->find(QStringLiteral("readerFullScreenButton")));
        QCOMPARE(fullScreenTooltip(), QStringLiteral("Enter full screen"));
        QVERIFY(!controller()->titleBarHidden());
        QCOMPARE(port.titleBarCalls, 0);
        // The bars keep working.
        QVERIFY(barsVisible());
        tapMiddle();
        QVERIFY(!barsVisible());
    }

    void middleEllipsisKeepsBothEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("room"); // characters that fit (UTF-16 units)
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << 0 << QString();
        QTest::newRow("fits") << QStringLiteral("Gran Vals") << 9 << QStringLiteral("Gran Vals");
        QTest::newRow("odd keeps more at the start") << QStringLiteral("abcdefghij") << 6 << QStringLiteral("abc…ij");
        QTest::newRow("even") << QStringLiteral("abcdefghij") << 7 << QStringLiteral("abc…hij");
        QTest::newRow("nothing fits") << QStringLiteral("abcdefghij") << 0 << QStringLiteral("…");
        // "é" as e + combining accent is one character and is never split.
        QTest::newRow("graphemes") << QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301") << 5
                                   << QStringLiteral("e\u0301…e\u0301");
    }
    void middleEllipsisKeepsBothEnds()
    {
        QFETCH(QString, text);
        QFETCH(int, room);
        QFETCH(QString, shown);
        QCOMPARE(MiddleEllipsis::shorten(text, [room](const QString &s) { return s.size() <= room; }), shown);
    }

    // A window resized while the bars are hidden still gets its fields back,
    // laid out for the new width, when the bars return.
    void barFieldsFollowAResizeMadeWhileTheBarsWereHidden()
    {
        loadShell();
        QQuickItem *chart = m_ui->find(QStringLiteral("barChart"));
        QQuickItem *bottom = m_ui->find(QStringLiteral("readerBottomBar"));
        QTRY_VERIFY(chart->width() > 0);
        controller()->toggleControls();
        QVERIFY(!barsVisible());
        QTRY_VERIFY(!bottom->isVisible());
        m_ui->window()->resize(1400, 700);
        QTRY_COMPARE(bottom->width(), 1400.0);
        controller()->toggleControls();
        QVERIFY(barsVisible());
        QTRY_COMPARE(chart->x() + chart->width(), 1400.0 - 32);
        QTRY_COMPARE(bottom->y() + bottom->height(), 700.0);
        QVERIFY(bottom->height() > chart->height());
    }

    // Only showing and hiding slide: a resized window has its bars in place at
    // once, so the bottom bar never crosses the page (where it caught the taps
    // meant for the top bar while it slid down after the first layout).
    void aResizeMovesTheBarsAtOnce()
    {
        testsupport::AnimationsOn animations(m_services->theme()); // hiding still slides
        loadShell();
        QQuickItem *top = m_ui->find(QStringLiteral("readerTopBar"));
        QQuickItem *bottom = m_ui->find(QStringLiteral("readerBottomBar"));
        QTRY_VERIFY(bottom->height() > 0);
        m_ui->window()->resize(1000, 500);
        QTRY_COMPARE(m_ui->find(QStringLiteral("shell"))->height(), 500.0);
        QCOMPARE(bottom->y() + bottom->height(), 500.0);
        QCOMPARE(top->y(), 0.0);

        // Hiding still slides.
        controller()->toggleControls();
        QVERIFY(bottom->y() + bottom->height() < 500.0 + bottom->height());
        QVERIFY(bottom->isVisible());
        QTRY_VERIFY(!bottom->isVisible());
        QCOMPARE(bottom->y(), 500.0);
        QCOMPARE(top->y(), -top->height());
    }

    void barFieldsStackBelow600Pixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("599") << 599 << true;
        QTest::newRow("600") << 600 << false;
    }
    void barFieldsStackBelow600Pixels()
    {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        QuickHarness ui;
        QVERIFY(ui.load(R"(
import QtQuick
import Tambrel
Window {
    width: 800; height: 400
    property int barWidth: 600
    ReaderBarFields {
        width: barWidth
        InputLikeButton { objectName: "a"; label: "Setlist"; value: "Library"; flex: 2 }
        InputLikeButton { objectName: "b"; label: "Chart"; value: "Gran Vals"; flex: 3 }
    }
})", {{"barWidth", width}}));
        QQuickItem *a = ui.find(QStringLiteral("a"));
        QQuickItem *b = ui.find(QStringLiteral("b"));
        if (stacked) {
            QCOMPARE(b->y(), a->y() + a->height() + 8);
            QCOMPARE(a->width(), qreal(width));
        } else {
            QCOMPARE(a->y(), b->y());
            QCOMPARE(b->x(), a->width() + 12);
            QCOMPARE(a->width() * 3, b->width() * 2);
        }
    }

    void aNarrowFieldShortensInTheMiddleAndADisabledOneIgnoresTaps()
    {
        QuickHarness ui;
        QVERIFY(ui.load(R"(
import QtQuick
import Tambrel
Window {
    width: 400; height: 200
    property int taps: 0
    InputLikeButton {
        objectName: "field"; y: 20; width: 170
        label: "Chart"; middleEllipsis: true; enabled: false
        value: "Concerto in D minor for two violins - full score"
        onClicked: taps++
    }
})"));
        auto *line = ui.find(QStringLiteral("inputLikeMiddleValue"));
        const QString shown = line->property("shownText").toString();
        QVERIFY2(shown.startsWith(QStringLiteral("Conc")) && shown.endsWith(QStringLiteral("ore")), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        ui.click(ui.find(QStringLiteral("field")));
        QCOMPARE(ui.root()->property("taps").toInt(), 0);
    }
};

QTEST_MAIN(TestReaderOverlay)
#include "tst_reader_overlay.moc"
