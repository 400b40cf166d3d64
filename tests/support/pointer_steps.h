// One pointer's press, moves and release at window points, by mouse or by one
// finger of a touch screen, each sent on its own: for gestures whose steps a
// test interleaves with a hand-driven clock (a long press held, then moved).
#pragma once

#include "support/quick_items.h"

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
        if (m_touch)
            QTest::touchEvent(m_window, touchScreen()).move(0, p, m_window);
        else
            QTest::mouseMove(m_window, p);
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

} // namespace testsupport
