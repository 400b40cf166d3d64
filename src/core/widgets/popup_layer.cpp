/*
 * Answers questions about pop-ups by looking up the window's overlay among the children of its
 * content item and reading the pop-ups' properties by name. Nothing is cached, so each call sees
 * the present state. A null window, or one without an overlay, counts as having no open pop-ups.
 */
#include "core/widgets/popup_layer.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The overlay holds each pop-up's own item, whose QObject parent is the
// pop-up; it also holds plain items (the notice host), which are no pop-ups.
QObject *popupOf(QQuickItem *overlayChild)
{
    QObject *parent = overlayChild->parent();
    return parent && parent->inherits("QQuickPopup") ? parent : nullptr;
}

QQuickItem *overlayOf(const QQuickWindow *window)
{
    if (!window)
        return nullptr;
    for (QQuickItem *child : window->contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay"))
            return child;
    }
    return nullptr;
}

bool isAtOrBelow(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (; item; item = item->parentItem()) {
        if (item == ancestor)
            return true;
    }
    return false;
}

} // namespace

QList<QObject *> PopupLayer::openPopups(const QQuickWindow *window)
{
    QList<QObject *> open;
    QQuickItem *overlay = overlayOf(window);
    if (!overlay)
        return open;
    for (QQuickItem *child : overlay->childItems()) {
        QObject *popup = popupOf(child);
        // Several overlay children may share one parent pop-up; it is listed once.
        if (popup && popup->property("visible").toBool() && !open.contains(popup))
            open.append(popup);
    }
    return open;
}

bool PopupLayer::modalOpen(const QQuickWindow *window)
{
    for (QObject *popup : openPopups(window)) {
        if (popup->property("modal").toBool() && !popup->inherits("QQuickToolTip"))
            return true;
    }
    return false;
}

bool PopupLayer::holdsKeyFocus(const QQuickWindow *window)
{
    QQuickItem *overlay = overlayOf(window);
    if (!overlay)
        return false;
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
        // The climb stops at the direct child of the overlay, since that item's QObject parent
        // tells whether it belongs to a pop-up. Focus on the page never meets the overlay and ends
        // in false.
        if (item->parentItem() == overlay) {
            QObject *popup = popupOf(item);
            return popup && popup->property("visible").toBool();
        }
    }
    return false;
}

void PopupLayer::closeAnchoredIn(QQuickItem *item)
{
    if (!item)
        return;
    for (QObject *popup : openPopups(item->window())) {
        // A pop-up's "parent" is the item it is placed against.
        const auto *anchor = popup->property("parent").value<QQuickItem *>();
        // A pop-up without an anchor item gives null here, which isAtOrBelow() answers with false,
        // so it stays open.
        if (isAtOrBelow(anchor, item))
            QMetaObject::invokeMethod(popup, "close");
    }
}
