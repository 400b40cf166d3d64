#include "core/widgets/keyboard_focus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickWindow>

#include <algorithm>

namespace {
// Buttons that act on a click. Check boxes, switches and radio buttons keep
// Space alone: Enter is no way to tick a box on the desktop.
bool pressesLikeAButton(const QQuickItem *item)
{
    return item && item->isEnabled() && item->isVisible()
           && (item->inherits("QQuickButton") || item->inherits("QQuickItemDelegate")
               || item->inherits("QQuickMenuItem") || item->inherits("QQuickTabButton"));
}

bool isEnter(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// The innermost pop-up that `item` lies in: the overlay holds each pop-up's
// own item, whose QObject parent is the pop-up.
QObject *popupAround(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        QObject *parent = item->parent();
        if (parent && parent->inherits("QQuickPopup"))
            return parent;
    }
    return nullptr;
}

constexpr qsizetype kFocusHistory = 16;

// The pop-up's own class is private: its signal is found by name.
QMetaMethod closedSignal(const QObject *popup)
{
    const int index = popup->metaObject()->indexOfSignal("closed()");
    return index >= 0 ? popup->metaObject()->method(index) : QMetaMethod();
}

QMetaMethod handBackSlot(const QObject *self)
{
    return self->metaObject()->method(self->metaObject()->indexOfSlot("popupClosed()"));
}

void sendSpace(QQuickWindow *window, QEvent::Type type)
{
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(window, &space);
}
} // namespace

KeyboardFocus::KeyboardFocus(QQuickItem *parent) : QQuickItem(parent)
{
    setActiveFocusOnTab(false);
    // On the application, not the window alone: the shortcut override of
    // Escape goes to the focused item.
    QCoreApplication::instance()->installEventFilter(this);
}

void KeyboardFocus::componentComplete()
{
    QQuickItem::componentComplete();
    watch(window());
}

void KeyboardFocus::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        watch(data.window);
}

void KeyboardFocus::watch(QQuickWindow *window)
{
    if (window == m_window)
        return;
    // The application's filter sees the window's events (see the constructor).
    disconnect(m_focusConnection);
    m_focusHistory.clear();
    m_window = window;
    if (window) {
        m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::noteFocus);
    }
}

void KeyboardFocus::noteFocus()
{
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    if (!item || item == m_window->contentItem())
        return;
    m_focusHistory.removeIf([item](const QPointer<QQuickItem> &p) { return !p || p == item; });
    m_focusHistory.append(item);
    if (m_focusHistory.size() > kFocusHistory)
        m_focusHistory.removeFirst();
}

void KeyboardFocus::giveBackAfterClosing(QObject *popup)
{
    // Qt puts the focus back on the window's content once the pop-up has
    // gone, where it rests on no control; the opener takes it after that.
    const QMetaMethod closed = closedSignal(popup);
    if (!closed.isValid() || m_closing.contains(popup))
        return;
    m_closing.append(popup);
    connect(popup, closed, this, handBackSlot(this));
    // Escape that closed nothing (a drop-down of the sheet took it) leaves
    // the pop-up open: no hand-back then.
    QMetaObject::invokeMethod(
        this,
        [this, popup = QPointer<QObject>(popup)] {
            if (popup && popup->property("opened").toBool())
                forget(popup);
        },
        Qt::QueuedConnection);
}

void KeyboardFocus::forget(QObject *popup)
{
    m_closing.removeAll(popup);
    m_closing.removeAll(nullptr);
    if (popup)
        disconnect(popup, closedSignal(popup), this, handBackSlot(this));
}

void KeyboardFocus::popupClosed()
{
    QObject *popup = sender();
    forget(popup);
    if (!m_window)
        return;
    for (qsizetype i = m_focusHistory.size() - 1; i >= 0; --i) {
        QQuickItem *item = m_focusHistory.at(i);
        // The root's fallback holds the focus only while no control does.
        if (!item || item->window() != m_window || !item->isVisible() || !item->isEnabled()
            || item->inherits("FocusFallback") || popupAround(item) == popup)
            continue;
        // A pop-up still open below this one keeps what lies in it; the page
        // under a still open pop-up is out of reach.
        QObject *around = popupAround(item);
        if (around && !around->property("visible").toBool())
            continue;
        // Keyboard focus, with its mark: Escape came from the keyboard.
        if (item->hasActiveFocus() && item->metaObject()->indexOfProperty("focusReason") >= 0)
            item->setProperty("focusReason", int(Qt::TabFocusReason));
        else
            item->forceActiveFocus(Qt::TabFocusReason);
        return;
    }
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // A pop-up closes on Escape as a shortcut, which the window never
        // sees as a key press: the focused item is asked first.
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto *item = qobject_cast<const QQuickItem *>(watched);
        if (m_window && key->key() == Qt::Key_Escape && !key->isAutoRepeat()
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && (watched == m_window || (item && item->window() == m_window))) {
            QObject *popup = popupAround(m_window->activeFocusItem());
            if (popup && popup->property("givesFocusBack").toBool())
                giveBackAfterClosing(popup);
        }
        return false;
    }
    if (watched != m_window || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
        // After the window has moved the focus.
        QMetaObject::invokeMethod(
            this, [this] { reveal(m_window ? m_window->activeFocusItem() : nullptr); }, Qt::QueuedConnection);
        return false;
    }
    if (!isEnter(key))
        return false;
    if (event->type() == QEvent::KeyPress) {
        if (key->isAutoRepeat())
            return m_pressed != nullptr;
        QQuickItem *focus = m_window->activeFocusItem();
        if (!pressesLikeAButton(focus))
            return false;
        m_pressed = focus;
        sendSpace(m_window, QEvent::KeyPress);
        return true;
    }
    if (key->isAutoRepeat() || !m_pressed)
        return m_pressed != nullptr;
    m_pressed = nullptr;
    sendSpace(m_window, QEvent::KeyRelease);
    return true;
}

void KeyboardFocus::reveal(QQuickItem *item)
{
    if (!item)
        return;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        auto *content = p->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const auto scroll = [&](const char *pos, const char *origin, const char *size, const char *before,
                                const char *after, qreal viewSize, qreal from, qreal length) {
            const qreal at = p->property(pos).toReal();
            qreal to = at;
            if (from < at)
                to = from;
            else if (from + length > at + viewSize)
                to = std::min(from, from + length - viewSize);
            const qreal low = p->property(origin).toReal() - p->property(before).toReal();
            const qreal high = p->property(origin).toReal() + p->property(size).toReal()
                               + p->property(after).toReal() - viewSize;
            to = std::clamp(to, low, std::max(low, high));
            if (to != at)
                p->setProperty(pos, to);
        };
        scroll("contentY", "originY", "contentHeight", "topMargin", "bottomMargin", p->height(), r.y(), r.height());
        scroll("contentX", "originX", "contentWidth", "leftMargin", "rightMargin", p->width(), r.x(), r.width());
    }
}
