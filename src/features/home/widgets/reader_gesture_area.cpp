/*
 * Mouse and touch handlers feed positions and timestamps into one press, move and release path,
 * and the phase kept between calls decides which signals go out. A press only records; the first
 * move to reach the threshold settles the phase as dragging or ignored, and the release reports
 * the outcome. Release and lost grabs both go through cancel(), which readies the item for the
 * next press.
 */
#include "features/home/widgets/reader_gesture_area.h"

#include <QGuiApplication>
#include <QStyleHints>

ReaderGestureArea::ReaderGestureArea(QQuickItem *parent)
    : QQuickItem(parent), m_threshold(QGuiApplication::styleHints()->startDragDistance())
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
}

void ReaderGestureArea::setDragThreshold(qreal threshold)
{
    if (qFuzzyCompare(m_threshold, threshold))
        return;
    m_threshold = threshold;
    Q_EMIT dragThresholdChanged();
}

qreal ReaderGestureArea::releaseVelocity(const std::deque<std::pair<qint64, qreal>> &samples, qint64 releaseTime)
{
    if (samples.size() < 2 || releaseTime - samples.back().first > 100)
        return 0;
    const auto &first = samples.front();
    const auto &last = samples.back();
    const qint64 dt = last.first - first.first;
    // Events can share a timestamp, which would make the division below divide by zero.
    if (dt <= 0)
        return 0;
    // The sign gives the direction: from x 300 to x 220 in 80 ms is -1000, a movement to the left.
    return (last.second - first.second) * 1000.0 / qreal(dt);
}

void ReaderGestureArea::press(QPointF pos, qint64 t)
{
    m_phase = Phase::Pressed;
    m_pressPos = pos;
    m_lastX = pos.x();
    m_samples.clear();
    m_samples.emplace_back(t, pos.x());
}

void ReaderGestureArea::move(QPointF pos, qint64 t)
{
    if (m_phase == Phase::Idle || m_phase == Phase::Ignored)
        return;
    m_samples.emplace_back(t, pos.x());
    // The last 100 ms of samples and the one before them. Qt Quick merges
    // the moves that come while a frame is drawn: after a slow frame a whole
    // swipe arrives as one move long after the press, its release a moment
    // later at the same place, and without the sample before them that swipe
    // read as a finger at rest.
    while (m_samples.size() > 2 && t - m_samples[1].first > 100)
        m_samples.pop_front();
    if (m_phase == Phase::Pressed) {
        const QPointF d = pos - m_pressPos;
        if (std::max(std::abs(d.x()), std::abs(d.y())) < m_threshold)
            return;
        // An exact diagonal counts as horizontal, since only a strictly larger vertical part is
        // ignored.
        if (std::abs(d.y()) > std::abs(d.x())) {
            m_phase = Phase::Ignored; // a vertical swipe: neither a tap nor a turn
            return;
        }
        m_phase = Phase::Dragging;
        // Keeps an ancestor such as a Flickable from taking over the pointer in mid-drag.
        setKeepMouseGrab(true);
        setKeepTouchGrab(true);
        Q_EMIT dragStarted();
        // The first dragMoved covers the whole way from the press: pressed at 100 and now at 115,
        // it reports 15.
        m_lastX = m_pressPos.x();
    }
    const qreal dx = pos.x() - m_lastX;
    m_lastX = pos.x();
    if (dx != 0)
        Q_EMIT dragMoved(dx);
}

void ReaderGestureArea::release(QPointF pos, qint64 t)
{
    const Phase phase = m_phase;
    // The release may itself be what crosses the threshold, so it counts as a last move and can
    // still start a drag.
    if (phase == Phase::Pressed || phase == Phase::Dragging)
        move(pos, t);
    const Phase decided = m_phase;
    const qreal velocity = releaseVelocity(m_samples, t);
    // Phase and velocity are read before this clears them, and the signals follow it, so their
    // handlers find the item idle.
    cancel();
    if (phase == Phase::Idle)
        return;
    if (decided == Phase::Pressed)
        Q_EMIT tapped(pos.x(), pos.y());
    else if (decided == Phase::Dragging)
        Q_EMIT dragEnded(velocity);
}

void ReaderGestureArea::cancel()
{
    m_phase = Phase::Idle;
    m_touchId = -1;
    m_samples.clear();
    setKeepMouseGrab(false);
    setKeepTouchGrab(false);
}

void ReaderGestureArea::mousePressEvent(QMouseEvent *event)
{
    press(event->position(), qint64(event->timestamp()));
    event->accept();
}

void ReaderGestureArea::mouseMoveEvent(QMouseEvent *event)
{
    move(event->position(), qint64(event->timestamp()));
}

void ReaderGestureArea::mouseReleaseEvent(QMouseEvent *event)
{
    release(event->position(), qint64(event->timestamp()));
}

void ReaderGestureArea::mouseUngrabEvent()
{
    // A drag that loses its grab still gets its dragEnded, while a pending tap is dropped. After a
    // normal release the phase is already idle and nothing is emitted twice.
    const bool dragging = m_phase == Phase::Dragging;
    cancel();
    if (dragging)
        Q_EMIT dragEnded(0);
}

void ReaderGestureArea::touchEvent(QTouchEvent *event)
{
    const qint64 t = qint64(event->timestamp());
    for (const QEventPoint &point : event->points()) {
        if (m_touchId == -1 && point.state() == QEventPoint::Pressed) {
            m_touchId = point.id();
            press(point.position(), t);
            continue;
        }
        if (point.id() != m_touchId)
            continue; // one finger decides; others are ignored
        if (point.state() == QEventPoint::Updated)
            move(point.position(), t);
        else if (point.state() == QEventPoint::Released)
            release(point.position(), t);
    }
    event->accept();
}

void ReaderGestureArea::touchUngrabEvent()
{
    mouseUngrabEvent();
}
