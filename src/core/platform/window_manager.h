// The desktop window as the rest of the application sees it: show, focus,
// full screen and its changes. Leaving full screen puts back a maximised
// window as it was.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;
class QQmlEngine;
class QJSEngine;

class WindowManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool fullScreen READ isFullScreen WRITE setFullScreen NOTIFY fullScreenChanged FINAL)
public:
    // Built by the composition root; QML gets the root's through create().
    explicit WindowManager(QObject *parent);
    static WindowManager *create(QQmlEngine *engine, QJSEngine *);

    // The window it manages (the application's one window; a test's window).
    void ensureInitialized(QWindow *window);
    QWindow *window() const { return m_window.data(); }

    // Shows the window in its normal state (not full screen, not maximised,
    // not minimised), then gives it the keyboard focus.
    Q_INVOKABLE void show();
    Q_INVOKABLE void focus();

    bool isFullScreen() const;
    Q_INVOKABLE void setFullScreen(bool fullScreen);
    Q_INVOKABLE void toggleFullScreen() { setFullScreen(!isFullScreen()); }

Q_SIGNALS:
    void fullScreenChanged(bool fullScreen);

private:
    void onStateChanged();

    QPointer<QWindow> m_window;
    bool m_lastFullScreen = false;
    bool m_maximisedBeforeFullScreen = false;
};
