// What the reader chrome needs from the desktop window: full screen, the title
// bar and the shadow, and the window's own full-screen changes (the keyboard
// shortcut, the window manager). Behind a seam so that failures can be tested.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class QWindow;

class ReaderWindowPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Operations may throw; the overlay treats every failure as "nothing changed".
    virtual bool isFullScreen() = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    // Hidden: no title bar and no window buttons; normal: both back.
    virtual void setTitleBarHidden(bool hidden) = 0;
    virtual void setHasShadow(bool shadow) = 0;
    // Identifies the window, so that several overlays on one window agree.
    virtual const void *windowKey() const = 0;

Q_SIGNALS:
    void enteredFullScreen();
    void leftFullScreen();
};

// The port of a real QWindow (the application window, or a test's window).
class QuickWindowPort final : public ReaderWindowPort {
    Q_OBJECT
public:
    explicit QuickWindowPort(QWindow *window, QObject *parent = nullptr);
    bool isFullScreen() override;
    void setFullScreen(bool fullScreen) override;
    void setTitleBarHidden(bool hidden) override;
    void setHasShadow(bool shadow) override;
    const void *windowKey() const override { return m_window.data(); }

private:
    QPointer<QWindow> m_window;
    bool m_lastFullScreen = false;
    bool m_maximisedBefore = false;
};
