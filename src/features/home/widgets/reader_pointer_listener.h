// Watches every pointer event that reaches the items below it (a Flickable
// that pans and zooms, buttons over it) without taking any of them, and tells
// a tap from a horizontal swipe. One gesture is one action: a press that turns
// into a pan or a fling of the content below, a second finger, a long press or
// a move beyond the tap slop is no tap.
#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QQuickItem>

class ReaderPointerListener : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr qreal kTapSlop = 12;
    static constexpr qint64 kTapMs = 350;

    explicit ReaderPointerListener(QQuickItem *parent = nullptr);

    // The content below began to move under the pointer: the gesture is a pan
    // (or a fling), never also a tap or a swipe.
    Q_INVOKABLE void contentMoved();

Q_SIGNALS:
    // Any pointer went down (the view takes the keyboard focus).
    void pointerDown();
    // View coordinates of this item; `scenePos` for hit tests against buttons.
    void tapped(qreal x, qreal y, qreal sceneX, qreal sceneY);
    void swiped(qreal dx, qreal dy);

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;

private:
    void down(int id, QPointF scenePos, qint64 t);
    void moved(int id, QPointF scenePos);
    void up(int id, QPointF scenePos, qint64 t);
    void cancelled(int id);

    int m_down = 0;
    int m_tracked = -1;
    bool m_tapCandidate = false;
    bool m_swipeCandidate = false;
    QPointF m_downPos;
    qint64 m_downTime = 0;
};
