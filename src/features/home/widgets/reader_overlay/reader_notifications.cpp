/*
 * Each notification climbs the item tree to the closest item that carries a controller and is
 * handed to it, or is dropped when there is none.
 */
#include "reader_notifications.h"

#include "reader_overlay_controller.h"

#include <QQuickItem>

ReaderOverlayController *ReaderNotificationsAttached::nearestShell() const
{
    // The search starts at the attached item itself; a parent that is no QQuickItem ends it at
    // once.
    for (auto *item = qobject_cast<QQuickItem *>(parent()); item; item = item->parentItem()) {
        const QVariant v = item->property(ReaderNotifications::kShellProperty);
        if (auto *controller = v.value<ReaderOverlayController *>())
            return controller;
    }
    return nullptr;
}

void ReaderNotificationsAttached::toggleControls()
{
    if (auto *shell = nearestShell())
        shell->toggleControls();
}

void ReaderNotificationsAttached::userInteraction()
{
    if (auto *shell = nearestShell())
        shell->userInteraction();
}

void ReaderNotificationsAttached::scrolled()
{
    if (auto *shell = nearestShell())
        shell->contentScrolled();
}
