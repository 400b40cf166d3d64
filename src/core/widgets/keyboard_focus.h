// Desktop keyboard conventions for the whole window: Enter and Return press
// the focused button (a button, tool button, menu entry or delegate) as Space
// does, and a control reached by Tab or Backtab is scrolled into view inside
// the lists and pages that scroll around it. A sheet closed by Escape hands
// the focus back to the control it was opened from, marked as keyboard focus.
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
    void noteFocus();
    // Escape was pressed inside `popup`: once it has closed, the focus goes
    // back to the last item that held it outside the popup.
    void giveBackAfterClosing(QObject *popup);
    void forget(QObject *popup);
    Q_SLOT void popupClosed();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    // The latest holders of the focus, newest last.
    QList<QPointer<QQuickItem>> m_focusHistory;
    // The pop-ups closing after an Escape, whose opener takes the focus back.
    QList<QPointer<QObject>> m_closing;
    // The button an Enter press went to as Space; its release follows it.
    QPointer<QQuickItem> m_pressed;
};
