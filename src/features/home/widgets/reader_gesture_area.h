// Turns a pointer sequence (mouse or one finger) into exactly one of: a tap at
// its release, a horizontal drag with its end velocity, or nothing (a vertical
// swipe). The decision is taken once, when the pointer first moves beyond the
// drag threshold, so a press that starts a drag never also counts as a tap.
#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QQuickItem>

#include <deque>

class ReaderGestureArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal dragThreshold READ dragThreshold WRITE setDragThreshold NOTIFY dragThresholdChanged FINAL)
public:
    explicit ReaderGestureArea(QQuickItem *parent = nullptr);

    qreal dragThreshold() const { return m_threshold; }
    void setDragThreshold(qreal threshold);

    // Logical pixels per second over the samples kept (the last 100 ms and
    // the one before them, t in ms); 0 when the pointer rested longer than
    // 100 ms before `releaseTime`.
    static qreal releaseVelocity(const std::deque<std::pair<qint64, qreal>> &samples, qint64 releaseTime);

Q_SIGNALS:
    void tapped(qreal x, qreal y);
    void dragStarted();
    void dragMoved(qreal dx);
    void dragEnded(qreal velocity);
    void dragThresholdChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void touchEvent(QTouchEvent *event) override;
    void touchUngrabEvent() override;

private:
    enum class Phase { Idle, Pressed, Dragging, Ignored };
    void press(QPointF pos, qint64 t);
    void move(QPointF pos, qint64 t);
    void release(QPointF pos, qint64 t);
    void cancel();

    qreal m_threshold;
    Phase m_phase = Phase::Idle;
    QPointF m_pressPos;
    qreal m_lastX = 0;
    int m_touchId = -1;
    std::deque<std::pair<qint64, qreal>> m_samples;
};
