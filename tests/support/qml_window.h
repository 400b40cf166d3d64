// Loads a piece of QML into a real, shown window so that tests can drive it
// with real mouse and key events and find items by objectName.
#pragma once

#include "app/app_services.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <memory>

class QmlWindow {
public:
    // `body` is the content of a Window (imports of QtQuick, Controls and Tambrel
    // are added); the window's root object gets objectName "root". Its QML
    // finds its services in `services` (which must outlive the window), or
    // in a root of the application's own that the window holds (which opens
    // no database file: testsupport::noDatabases()).
    explicit QmlWindow(const QString &body, QSize size = {800, 600}, AppServices *services = nullptr);
    // The same over a root of the window's own built with `options` (a test's
    // account, its DbTestEnv's registry; noDatabases() when it names none).
    QmlWindow(const QString &body, QSize size, AppServices::Options options);
    ~QmlWindow();

    bool ok() const { return m_window != nullptr; }
    QString errors() const { return m_errors; }
    QQuickWindow *window() const { return m_window; }
    QQmlEngine &engine() { return *m_engine; }
    AppServices &services() { return *m_services; }

    // The first object (item or not) with that objectName under the window.
    template <typename T = QQuickItem>
    T *find(const QString &name) const
    {
        return m_window ? m_window->findChild<T *>(name) : nullptr;
    }
    // The visible item with that objectName (popups live outside the content item).
    QQuickItem *findVisible(const QString &name) const;

    QPoint centreOf(const QQuickItem *item) const;
    void click(const QQuickItem *item);
    void clickAt(QPoint p);
    // The text of every visible Text/Label item below `from` (or the whole window).
    QStringList visibleTexts(QQuickItem *from = nullptr) const;

protected:
    QmlWindow(const QString &body, QSize size, AppServices *services, std::unique_ptr<AppServices> own);

private:

    std::unique_ptr<AppServices> m_ownServices;
    AppServices *m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QString m_errors;
};
