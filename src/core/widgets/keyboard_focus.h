// Desktop keyboard conventions for the whole window: Enter and Return press
// the focused button (a button, tool button, menu entry or delegate) as Space
// does, and a control reached by Tab or Backtab is scrolled into view inside
// the lists and pages that scroll around it.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class KeyboardFocus : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit KeyboardFocus(QQuickItem *parent = nullptr);

    // Scrolls every flickable around `item` so that the item stands inside it.
    static void reveal(QQuickItem *item);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QQuickWindow *window);

    QPointer<QQuickWindow> m_window;
    // The button an Enter press went to as Space; its release follows it.
    QPointer<QQuickItem> m_pressed;
};
