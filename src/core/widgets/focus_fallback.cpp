#include "core/widgets/focus_fallback.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

namespace {
// An open popup (a menu, the drawer) holds the focus on its own item until one
// of its entries takes it: that is where Escape and the arrow keys must go.
bool heldByPopup(const QQuickWindow *window)
{
    const QQuickItem *active = window->activeFocusItem();
    return active && active->parent() && active->parent()->inherits("QQuickPopup");
}
} // namespace

FocusFallback::FocusFallback(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(false);
}

void FocusFallback::componentComplete()
{
    QQuickItem::componentComplete();
    setFocus(true);
    watch(window());
}

void FocusFallback::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        watch(data.window);
}

void FocusFallback::watch(QQuickWindow *window)
{
    if (window == m_window)
        return;
    QObject::disconnect(m_connection);
    m_window = window;
    if (!window)
        return;
    m_connection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusFallback::onFocusChanged);
    onFocusChanged();
}

bool FocusFallback::focusIsBare() const
{
    if (!m_window || !isVisible() || heldByPopup(m_window))
        return false;
    // While another window (a file dialog) has the keyboard this one has no
    // active focus item at all; where its focus stood is kept for its return.
    if (QGuiApplication::focusWindow() != m_window)
        return false;
    QQuickItem *active = m_window->activeFocusItem();
    if (!active || active == m_window->contentItem())
        return true;
    // A focus scope that holds the focus itself, with no focused item inside
    // (a page). A control that takes the focus on its own is no such place,
    // though it is a focus scope as well: a combo box that loses the focus
    // closes the list that the press on it has just opened.
    return active->isFocusScope() && !active->scopedFocusItem() && !active->activeFocusOnTab() && active != this;
}

void FocusFallback::onFocusChanged()
{
    if (m_recoveryPending || !focusIsBare())
        return;
    m_recoveryPending = true;
    QTimer::singleShot(0, this, &FocusFallback::recover);
}

void FocusFallback::recover()
{
    m_recoveryPending = false;
    if (focusIsBare())
        forceActiveFocus(Qt::OtherFocusReason);
}
