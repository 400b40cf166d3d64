// Loads a piece of real QML into a shown window for UI tests: the root is a
// Window (or ApplicationWindow) written by the test; items are found by objectName.
#pragma once

#include "app/app_services.h"

#include <QByteArray>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

class QuickHarness {
public:
    // Its QML finds its services in `services` (which must outlive the
    // harness), or in a root of the application's own that the harness holds
    // (which opens no database file: testsupport::noDatabases()).
    explicit QuickHarness(AppServices *services = nullptr);
    ~QuickHarness();

    // Creates the QML root from source text; false (with the errors logged) on failure.
    bool load(const QByteArray &qml, const QVariantMap &initialProperties = {});
    QQmlEngine &engine() { return *m_engine; }
    AppServices &services() { return *m_services; }
    QQuickWindow *window() const { return m_window; }
    QObject *root() const { return m_root.get(); }

    template <typename T = QQuickItem>
    T *find(const QString &objectName) const
    {
        return m_root ? m_root->findChild<T *>(objectName) : nullptr;
    }
    // Any object by name, also in popups (which live outside the root's children).
    QObject *findAnywhere(const QString &objectName) const;
    QQuickItem *findItem(const QString &objectName) const { return qobject_cast<QQuickItem *>(findAnywhere(objectName)); }

    // The centre of an item in window coordinates.
    static QPoint centreOf(const QQuickItem *item);
    // Lets what is queued run, the layouts polish, the pop-ups finish coming
    // in or going, and a frame be drawn: no pause on the clock.
    void settle();
    void click(const QQuickItem *item);
    // Clicks the item named `objectName` in the visual tree (pop-ups too) once
    // it is laid out, shown and enabled; false when it is not within 30 s, or
    // went while the frame settled.
    bool clickWhenShown(const QString &objectName);
    void clickAt(QPointF windowPos);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

private:
    std::unique_ptr<AppServices> m_ownServices;
    AppServices *m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
};
