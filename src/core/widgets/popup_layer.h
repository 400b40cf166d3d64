// The window's pop-ups (dialogs, sheets, menus, drawers, tool tips) as the
// items below them need to see them: whether one covers the page, and closing
// those that hang off a bar that goes away. Pop-ups live in the window's
// overlay layer, outside the items that opened them.
#pragma once

#include <QList>
#include <QObject>

class QQuickItem;
class QQuickWindow;

namespace PopupLayer {

// Every pop-up of the window that is open now, tool tips included.
QList<QObject *> openPopups(const QQuickWindow *window);
// A modal pop-up is open (a dialog, a sheet, a menu, the drawer): the user
// works with it, not with what lies below. Tool tips and notices do not count.
bool modalOpen(const QQuickWindow *window);
// The window's key focus is inside an open pop-up (the drawer, a menu, a
// dialog or a sheet): Tab walks it and Escape closes it.
bool holdsKeyFocus(const QQuickWindow *window);
// Closes the open pop-ups whose anchor item (the item they were opened from)
// lies at or below `item`: the menus and tool tips of a bar's buttons.
void closeAnchoredIn(QQuickItem *item);

} // namespace PopupLayer
