/*
 * Sorts the mouse and touch events of child items into presses, taps and swipes, and consumes none
 * of them. childMouseEventFilter hands each event to down, moved, up or cancelled, which share the
 * count of held pointers, the tracked pointer's id and two candidate flags. The first press arms
 * both flags; later events of the gesture can only clear them, and the tracked pointer's release
 * picks the signal from what is left. A pan is ruled out only if contentMoved is called while the
 * gesture runs.
 */
#include "features/home/widgets/reader_pointer_listener.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>

namespace {
// Must stay apart from -1, which m_tracked uses for "no pointer", and from the ids of touch
// points.
constexpr int kMouseId = -2;
}

ReaderPointerListener::ReaderPointerListener(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag Qt does not call childMouseEventFilter.
    setFiltersChildMouseEvents(true);
}

void ReaderPointerListener::contentMoved()
{
    // The pointer count and tracked id stay, since the release is still to come and must be
    // counted.
    m_tapCandidate = false;
    m_swipeCandidate = false;
}

bool ReaderPointerListener::childMouseEventFilter(QQuickItem *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *mouse = dynamic_cast<QMouseEvent *>(event);
        if (!mouse)
            break;
        // A touch arrives as touch events too; its synthesized mouse twin is not a second pointer.
        if (mouse->pointingDevice() && mouse->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen)
            return false;
        // A move reports no button of its own, so only presses and releases can be tested for the
        // left one.
        if (mouse->button() != Qt::LeftButton && event->type() != QEvent::MouseMove)
            return false;
        const qint64 t = qint64(mouse->timestamp());
        if (event->type() == QEvent::MouseButtonPress)
            down(kMouseId, mouse->scenePosition(), t);
        else if (event->type() == QEvent::MouseMove)
            moved(kMouseId, mouse->scenePosition());
        else
            up(kMouseId, mouse->scenePosition(), t);
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *touch = dynamic_cast<QTouchEvent *>(event);
        if (!touch)
            break;
        const qint64 t = qint64(touch->timestamp());
        // One touch event lists several fingers, each with its own state; those that stayed put
        // fall to the default case.
        for (const QEventPoint &point : touch->points()) {
            if (event->type() == QEvent::TouchCancel) {
                cancelled(point.id());
                continue;
            }
            switch (point.state()) {
            case QEventPoint::Pressed:
                down(point.id(), point.scenePosition(), t);
                break;
            case QEventPoint::Updated:
                moved(point.id(), point.scenePosition());
                break;
            case QEventPoint::Released:
                up(point.id(), point.scenePosition(), t);
                break;
            default:
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return false; // the items below keep every event
}

void ReaderPointerListener::down(int id, QPointF scenePos, qint64 t)
{
    // One event can pass here more than once on its way to several items.
    if (id == m_tracked && m_downTime == t && m_downPos == scenePos)
        return;
    Q_EMIT pointerDown();
    // A gesture starts only when no pointer is held, and only its first pointer is tracked.
    if (m_down == 0) {
        m_tracked = id;
        m_tapCandidate = true;
        m_swipeCandidate = true;
        m_downPos = scenePos;
        m_downTime = t;
    } else {
        // A pinch is neither a tap nor a swipe.
        m_tapCandidate = false;
        m_swipeCandidate = false;
    }
    ++m_down;
}

void ReaderPointerListener::moved(int id, QPointF scenePos)
{
    if (id != m_tracked || !m_tapCandidate)
        return;
    const QPointF d = scenePos - m_downPos;
    // The limit itself still counts as a tap: a move by (9, 7) is about 11.4 and passes, (9, 8) is
    // about 12.04 and does not. The swipe flag stays set.
    if (std::hypot(d.x(), d.y()) > kTapSlop)
        m_tapCandidate = false;
}

void ReaderPointerListener::up(int id, QPointF scenePos, qint64 t)
{
    if (m_down == 0)
        return; // the same release seen again
    m_down = std::max(0, m_down - 1);
    if (id != m_tracked)
        return;
    m_tracked = -1;
    moved(id, scenePos);
    if (m_tapCandidate) {
        m_tapCandidate = false;
        m_swipeCandidate = false;
        // Pressed at 1000 and released at 1350 is a tap, at 1351 nothing. A long press without
        // movement does not become a swipe, because the other branch is skipped.
        if (t - m_downTime <= kTapMs) {
            const QPointF local = mapFromScene(scenePos);
            Q_EMIT tapped(local.x(), local.y(), scenePos.x(), scenePos.y());
        }
    } else if (m_swipeCandidate) {
        m_swipeCandidate = false;
        // This is the net distance from press to release, so a pointer that strayed and came back
        // reports a small one; receivers judge length and direction.
        const QPointF d = scenePos - m_downPos;
        Q_EMIT swiped(d.x(), d.y());
    }
}

void ReaderPointerListener::cancelled(int id)
{
    m_down = std::max(0, m_down - 1);
    // Losing the tracked pointer ends the gesture without a signal.
    if (id == m_tracked) {
        m_tracked = -1;
        m_tapCandidate = false;
        m_swipeCandidate = false;
    }
}
