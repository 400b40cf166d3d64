// Keeps the keyboard shortcuts alive: when the focus has fallen back to a bare
// focus scope (nothing focusable holds it), this element takes it again after
// the current frame.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class FocusFallback : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FocusFallback(QQuickItem *parent = nullptr);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void watch(QQuickWindow *window);
    bool focusIsBare() const;
    void onFocusChanged();
    void recover();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_connection;
    bool m_recoveryPending = false;
};
