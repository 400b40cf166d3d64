// The guard that closes presses whose release never arrived: its bookkeeping
// over tables of event sequences, then on real QML with real mouse events.
#include "core/util/lost_mouse_up_guard.h"
#include "support/qml_window.h"
#include "support/run_queued.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QtTest>

namespace {
using Kind = LostMouseUpTracker::Kind;
using Pointer = LostMouseUpTracker::Pointer;

// "down", "up", "cancel", "hover", "drag", "touch-down", "touch-hover"; a digit
// after a colon is the device ("hover:2").
Pointer parseStep(const QString &step, int index)
{
    // "hover:2" splits into the word and device 2; a word without a number belongs to device 1.
    const QStringList parts = step.split(QLatin1Char(':'));
    const QString what = parts.value(0);
    Pointer p;
    p.device = parts.size() > 1 ? parts[1].toLongLong() : 1;
    p.isMouse = !what.startsWith(QLatin1String("touch-"));
    // Cuts off the six characters of "touch-", so touch steps share the words of the mouse steps.
    const QString kind = p.isMouse ? what : what.mid(6);
    // A word that is not listed ends up as Other. "drag" relies on this: it is a move with the
    // button still held.
    p.kind = kind == QLatin1String("down")     ? Kind::Down
             : kind == QLatin1String("up")     ? Kind::Up
             : kind == QLatin1String("cancel") ? Kind::Cancel
             : kind == QLatin1String("hover")  ? Kind::Hover
                                               : Kind::Other;
    // Down and drag hold the left button, the rest hold none. A hover without buttons after a down
    // is the sign that the release was lost.
    p.buttons = p.kind == Kind::Down || p.kind == Kind::Other ? Qt::LeftButton : Qt::NoButton;
    // Each value is derived from the device or the step, so a cancel shows where its parts came
    // from: step 3 of device 2 has pointer 20, position (3, 6) and time 1003.
    p.pointer = int(p.device) * 10;
    p.position = QPointF(index, index * 2);
    p.timestamp = quint64(1000 + index);
    return p;
}
} // namespace

// The table test drives LostMouseUpTracker alone, with made-up events and no window. The other two
// install the guard in the application and send mouse events to a QML window, one with the release
// missing and one with it present.
class TestLostMouseUpGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eventSequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("cancels"); // "<step index>:<device>" for each cancel
        QTest::newRow("hover without a down") << QStringList{u"hover"_qs} << QStringList{};
        // "1:1" means that step 1, the hover, brought a cancel for device 1.
        QTest::newRow("lost release") << QStringList{u"down"_qs, u"hover"_qs} << QStringList{u"1:1"_qs};
        QTest::newRow("only the first hover cancels")
            << QStringList{u"down"_qs, u"hover"_qs, u"hover"_qs} << QStringList{u"1:1"_qs};
        QTest::newRow("press and release") << QStringList{u"down"_qs, u"up"_qs, u"hover"_qs} << QStringList{};
        QTest::newRow("real cancel") << QStringList{u"down"_qs, u"cancel"_qs, u"hover"_qs} << QStringList{};
        QTest::newRow("drag keeps the press") << QStringList{u"down"_qs, u"drag"_qs, u"hover"_qs}
                                              << QStringList{u"2:1"_qs};
        // A touch press is not remembered, so the mouse hover finds nothing to close.
        QTest::newRow("touch press, mouse hover") << QStringList{u"touch-down"_qs, u"hover"_qs} << QStringList{};
        QTest::newRow("touch hover never cancels") << QStringList{u"down"_qs, u"touch-hover"_qs} << QStringList{};
        // Presses are kept per device: the hover of mouse 2 at step 2 closes only its own press.
        // Mouse 1 is released normally at step 3, so its hover at step 4 does nothing.
        QTest::newRow("two mice apart")
            << QStringList{u"down:1"_qs, u"down:2"_qs, u"hover:2"_qs, u"up:1"_qs, u"hover:1"_qs}
            << QStringList{u"2:2"_qs};
        // The second down takes the place of the first, so one hover gives one cancel, not two.
        QTest::newRow("newer down replaces the older")
            << QStringList{u"down"_qs, u"down"_qs, u"hover"_qs} << QStringList{u"2:1"_qs};
    }
    void eventSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, cancels);
        LostMouseUpTracker tracker;
        QStringList seen;
        std::optional<Pointer> lastDown;
        for (int i = 0; i < steps.size(); ++i) {
            const Pointer p = parseStep(steps[i], i);
            if (p.kind == Kind::Down && p.isMouse)
                lastDown = p;
            if (auto cancel = tracker.handle(p)) {
                seen << QStringLiteral("%1:%2").arg(i).arg(cancel->device);
                // The hover's time and place with the stored down's pointer and buttons.
                QCOMPARE(cancel->kind, Kind::Cancel);
                QCOMPARE(cancel->timestamp, p.timestamp);
                QCOMPARE(cancel->position, p.position);
                QCOMPARE(cancel->pointer, int(cancel->device) * 10);
                QCOMPARE(cancel->buttons, Qt::MouseButtons(Qt::LeftButton));
            }
        }
        // Comparing the full list catches a missing cancel as well as one too many or one at the
        // wrong step.
        QCOMPARE(seen, cancels);
    }

    void aLostReleaseClosesThePressedControls()
    {
        installLostMouseUpGuard();
        QmlWindow w(QStringLiteral(
            "Button { objectName: \"button\"; x: 20; y: 20; width: 160; height: 60; text: \"Play\" }\n"
            "MouseArea { objectName: \"area\"; x: 20; y: 120; width: 160; height: 60 }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *button = w.find(QStringLiteral("button"));
        auto *area = w.find(QStringLiteral("area"));
        QVERIFY(button && area);

        struct Case {
            QQuickItem *item;
            const char *cancelSignal;
        };
        // Button and MouseArea handle a press in their own ways, so both have to let go. Their
        // signals are named as text because the items are known here only as QQuickItem.
        for (const Case &c : {Case{button, SIGNAL(canceled())}, Case{area, SIGNAL(canceled())}}) {
            QSignalSpy canceled(c.item, c.cancelSignal);
            QSignalSpy clicked(c.item, SIGNAL(clicked()));
            const QPoint at = w.centreOf(c.item);
            QTest::mousePress(w.window(), Qt::LeftButton, {}, at);
            // Makes sure the press arrived; without this the later check that the item is no
            // longer pressed could pass with nothing tested.
            QVERIFY(c.item->property("pressed").toBool());

            // The release happened elsewhere; the mouse comes back with no button held.
            QMouseEvent hover(QEvent::MouseMove, at, at, w.window()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier, QPointingDevice::primaryPointingDevice());
            QCoreApplication::sendEvent(w.window(), &hover);
            // The cancel is sent later, from a timer, so the state is polled while the event loop
            // runs.
            QTRY_VERIFY(!c.item->property("pressed").toBool());
            QCOMPARE(canceled.count(), 1);
            // Closing the press must not act like a release over the item, which would trigger the
            // button.
            QCOMPARE(clicked.count(), 0);
            // QTest still thinks the button is held; let it go off the controls.
            QTest::mouseRelease(w.window(), Qt::LeftButton, {}, QPoint(400, 400));
        }
    }

    void aNormalClickIsLeftAlone()
    {
        auto *guard = installLostMouseUpGuard();
        // The count is read first and compared at the end, so cancels from an earlier test in this
        // process do not matter.
        const int before = guard->cancelsDispatched();
        QmlWindow w(QStringLiteral("Button { objectName: \"button\"; x: 20; y: 20; width: 160; height: 60 }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *button = w.find(QStringLiteral("button"));
        QSignalSpy clicked(button, SIGNAL(clicked()));
        w.click(button);
        // A move without buttons at (5, 5), off the button that starts at (20, 20). It would set
        // off a cancel if the guard still held the press that the click has ended.
        QMouseEvent hover(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), w.window()->mapToGlobal(QPointF(5, 5)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(w.window(), &hover);
        testsupport::runQueued(); // a cancel is sent from a zero timer
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(guard->cancelsDispatched(), before);
    }
};

// Unlike tests of plain logic, this one opens a real window and so needs the full GUI application.
QTEST_MAIN(TestLostMouseUpGuard)
#include "tst_lost_mouse_up_guard.moc"
