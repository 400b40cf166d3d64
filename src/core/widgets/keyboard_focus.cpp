#include "core/widgets/keyboard_focus.h"

#include <QCoreApplication>
#include <QKeyEvent>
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

void sendSpace(QQuickWindow *window, QEvent::Type type)
{
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(window, &space);
}
} // namespace

KeyboardFocus::KeyboardFocus(QQuickItem *parent) : QQuickItem(parent)
{
    setActiveFocusOnTab(false);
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
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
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
