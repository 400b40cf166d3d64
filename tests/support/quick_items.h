// Finding and judging items in a running Qt Quick scene, for tests that drive
// a whole window.
#pragma once

#include "core/widgets/popup_layer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

namespace testsupport {

// The first item named `name` at or below `from` in the visual tree. Popups
// and list delegates hang in the visual tree only (their QObject parent is
// not where they are shown), so findChild() misses them.
inline QQuickItem *findVisual(QQuickItem *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findVisual(child, name))
            return found;
    }
    return nullptr;
}

// The opacity the item is really drawn with: a page still fading in takes no
// clicks a user could aim.
inline qreal effectiveOpacity(QQuickItem *item)
{
    qreal opacity = 1.0;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// The first item named `name` below `from` that is on screen (it and every
// item above it visible) and, when `opaque`, fully drawn (not fading in or out).
inline QQuickItem *findShown(QQuickItem *from, const QString &name, bool opaque = false)
{
    if (!from || !from->isVisible() || (opaque && effectiveOpacity(from) < 0.99))
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findShown(child, name, opaque))
            return found;
    }
    return nullptr;
}

// The item named `name` in `window` that a user could click: on screen and
// fully drawn, popups included.
inline QQuickItem *findClickable(QQuickWindow *window, const QString &name)
{
    QQuickItem *top = window->contentItem()->parentItem();
    return findShown(top ? top : window->contentItem(), name, true);
}

// Nothing under way that drops what a user's pointer does meanwhile: no page
// of a StackView holding `item` still sliding in or out (the stack takes no
// input until its transition ends) and no pop-up still opening or closing (a
// closing dialog's overlay takes the click meant for the page below). False
// when that still holds after `timeoutMs`, or when `item` is gone meanwhile.
inline bool waitAtRest(const QQuickItem *watched, int timeoutMs = 10000)
{
    const QPointer<const QQuickItem> item(watched);
    const auto atRest = [&item] {
        if (!item)
            return true;
        for (const QQuickItem *i = item; i; i = i->parentItem()) {
            if (i->inherits("QQuickStackView") && i->property("busy").toBool())
                return false;
        }
        for (const QObject *popup : PopupLayer::openPopups(item->window())) {
            if (!popup->inherits("QQuickToolTip") && !popup->property("opened").toBool())
                return false;
        }
        return true;
    };
    return QTest::qWaitFor(atRest, timeoutMs) && item;
}

// The centre of an item in window coordinates, once the window is at rest and
// its layouts are final. Layouts move their children only when the window
// polishes before its next frame: a point taken before that aims at where the
// item was, and on a loaded machine the click lands beside it.
inline QPoint settledCentreOf(const QQuickItem *item)
{
    waitAtRest(item);
    if (QQuickWindow *window = item->window())
        QQuickTest::qWaitForPolish(window);
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Until the item stands in the same place in two frames in a row: a list that
// is still laying out its rows (a reload, a row that grows) moves it under the
// pointer. False when it still moves after `timeoutMs`, or when it is
// destroyed meanwhile (a list that made its rows anew).
inline bool waitStill(QQuickWindow *window, const QQuickItem *watched, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    QPointF last(qQNaN(), qQNaN());
    const QPointer<const QQuickItem> item(watched);
    for (;;) {
        QQuickTest::qWaitForPolish(window);
        if (!item)
            return false;
        const QPointF now = item->mapToScene(QPointF());
        if (now == last)
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        last = now;
        // Compare again after the next frame. update(), not requestUpdate():
        // a window with nothing new to draw answers a bare update request
        // with no frame at all, and the wait would run to its end.
        QSignalSpy frame(window, &QQuickWindow::frameSwapped);
        window->update();
        frame.wait(1000);
    }
}

inline void clickItem(QQuickWindow *window, const QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, settledCentreOf(item));
}

// One touch screen for the whole test run.
inline QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// QTest types text into widgets only; a window gets it key by key.
inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace testsupport
