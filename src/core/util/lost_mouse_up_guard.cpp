/*
 * Ends a mouse press whose release went missing. The event filter turns each mouse event on a
 * window into a small record, notes which window took a press, and feeds the record to the
 * tracker, which holds one open press per device. When a move without buttons meets an open press,
 * the tracker returns a cancel, which a zero timer then dispatches to the window of the press. The
 * filter always lets the event through.
 */
#include "core/util/lost_mouse_up_guard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTimer>

std::optional<LostMouseUpTracker::Pointer> LostMouseUpTracker::handle(const Pointer &event)
{
    if (!event.isMouse)
        return std::nullopt;
    switch (event.kind) {
    case Kind::Down:
        // A further press or a double click on the same device replaces the stored one, so a
        // cancel carries the latest buttons.
        m_downs.insert(event.device, event);
        return std::nullopt;
    case Kind::Up:
    case Kind::Cancel:
        m_downs.remove(event.device);
        return std::nullopt;
    case Kind::Hover: {
        const auto it = m_downs.constFind(event.device);
        if (it == m_downs.constEnd())
            return std::nullopt;
        // Copied before the erase, which invalidates the iterator. With the press gone, later
        // hovers find nothing, so one press gives at most one cancel.
        Pointer cancel = *it;
        m_downs.erase(it);
        cancel.kind = Kind::Cancel;
        cancel.position = event.position;
        cancel.timestamp = event.timestamp;
        return cancel;
    }
    case Kind::Other:
        break;
    }
    return std::nullopt;
}

LostMouseUpGuard::LostMouseUpGuard(QObject *parent) : QObject(parent) {}

bool LostMouseUpGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Items see the same events again while the window delivers them: only the
    // window's own copy counts.
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window || !event->isPointerEvent())
        return false;
    auto *pointerEvent = static_cast<QPointerEvent *>(event);
    const QPointingDevice *device = pointerEvent->pointingDevice();
    LostMouseUpTracker::Pointer p;
    p.isMouse = device && device->type() == QInputDevice::DeviceType::Mouse;
    p.device = device ? device->systemId() : 0;
    p.timestamp = pointerEvent->timestamp();
    if (!pointerEvent->points().isEmpty()) {
        p.pointer = pointerEvent->points().first().id();
        p.position = pointerEvent->points().first().scenePosition();
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        p.kind = LostMouseUpTracker::Kind::Down;
        p.buttons = static_cast<QMouseEvent *>(event)->buttons();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // Releasing one of several held buttons keeps the press open.
        p.kind = static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton ? LostMouseUpTracker::Kind::Up
                                                                              : LostMouseUpTracker::Kind::Other;
    } else if (event->type() == QEvent::MouseMove) {
        p.kind = static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton ? LostMouseUpTracker::Kind::Hover
                                                                              : LostMouseUpTracker::Kind::Other;
    } else {
        return false;
    }
    // The hover may come to another window than the press did. A normal release leaves this entry
    // behind; the next press of the device overwrites it.
    if (p.kind == LostMouseUpTracker::Kind::Down)
        m_windows.insert(p.device, window);
    if (auto cancel = m_tracker.handle(p)) {
        QPointer<QWindow> target = m_windows.take(p.device);
        if (!target)
            target = window;
        // Window and device may both go before the timer runs, hence the guarded pointers; with
        // the guard as context, nothing runs once it is gone.
        QPointer<const QPointingDevice> dev(device);
        // After the hover has been dispatched, never from inside its dispatch.
        QTimer::singleShot(0, this, [this, target, dev, c = *cancel] {
            if (dev)
                dispatchCancel(target, dev, c);
        });
    }
    return false;
}

void LostMouseUpGuard::dispatchCancel(QPointer<QWindow> window, const QPointingDevice *device,
                                      LostMouseUpTracker::Pointer cancel)
{
    if (!window)
        return;
    ++m_cancels;
    // Qt has no mouse cancel event: a press ends without a click when its grab
    // is taken away, which tells every grabbing item and handler to cancel.
    const QPointF global = window->mapToGlobal(cancel.position);
    // x & -x keeps the lowest set bit, as a release names one button: left and right held is 3,
    // and 3 & -3 is 1, the left.
    QMouseEvent release(QEvent::MouseButtonRelease, cancel.position, cancel.position, global,
                        Qt::MouseButton(int(cancel.buttons) & -int(cancel.buttons)), Qt::NoButton,
                        QGuiApplication::keyboardModifiers(), device);
    release.setTimestamp(cancel.timestamp);
    for (const QEventPoint &point : release.points()) {
        // The event itself is never sent. Grabs are kept by the device, so clearing them through
        // this local event reaches the real grabbers.
        release.setExclusiveGrabber(point, nullptr);
        release.clearPassiveGrabbers(point);
    }
}

LostMouseUpGuard *installLostMouseUpGuard()
{
    // Becomes null when the application deletes the guard, so a later call makes a new one; until
    // then a repeated call installs no second filter.
    static QPointer<LostMouseUpGuard> guard;
    if (guard)
        return guard;
    guard = new LostMouseUpGuard(qApp);
    qApp->installEventFilter(guard);
    return guard;
}
