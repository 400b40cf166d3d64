// One pointer's press, moves and release at window points, by mouse or by one
// finger of a touch screen, each sent on its own: for gestures whose steps a
// test interleaves with a hand-driven clock (a long press held, then moved).
#pragma once

#include "support/quick_items.h"
#include "support/run_queued.h"

#include <QList>
#include <QPoint>
#include <QTest>
#include <QWindow>

namespace testsupport {

class PointerSteps {
public:
    PointerSteps(QWindow *window, bool touch) : m_window(window), m_touch(touch) {}

    void press(QPoint p)
    {
        if (m_touch) {
            QTest::touchEvent(m_window, touchScreen()).press(0, p, m_window);
        } else {
            QTest::mouseMove(m_window, p);
            QTest::mousePress(m_window, Qt::LeftButton, {}, p);
        }
    }
    void move(QPoint p)
    {
        if (m_touch) {
            QTest::touchEvent(m_window, touchScreen()).move(0, p, m_window);
            // Qt Quick holds a finger's moves back until the next frame, as a
            // screen's frames keep coming: without one, a clock the test then
            // advances would run before the item has seen the finger move.
            if (auto *quick = qobject_cast<QQuickWindow *>(m_window))
                passFrames(quick, 1);
        } else {
            QTest::mouseMove(m_window, p);
        }
    }
    void release(QPoint p)
    {
        if (m_touch)
            QTest::touchEvent(m_window, touchScreen()).release(0, p, m_window);
        else
            QTest::mouseRelease(m_window, Qt::LeftButton, {}, p);
    }

private:
    QWindow *m_window;
    bool m_touch;
};

// The rows of a press that must be held before it drags: columns heldMs, touch
// and drags. Held the full wait it drags, by mouse or by touch; moved sooner,
// even a millisecond, it drags nothing.
inline void heldPressDragRows()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<bool>("drags");
    QTest::newRow("mouse, held 500 ms") << 500 << false << true;
    QTest::newRow("touch, held 500 ms") << 500 << true << true;
    QTest::newRow("mouse, moved after 300 ms") << 300 << false << false;
    QTest::newRow("touch, moved after 499 ms") << 499 << true << false;
}

// The points of a drag from `start`: four steps off the spot the press began
// on, to `off`, then eight on to `target`.
inline QList<QPoint> offTheSpotThenTo(QPoint start, QPoint off, QPoint target)
{
    QList<QPoint> path;
    for (int i = 1; i <= 4; ++i)
        path << start + (off - start) * i / 4;
    for (int i = 1; i <= 8; ++i)
        path << off + (target - off) * i / 8;
    return path;
}

} // namespace testsupport
