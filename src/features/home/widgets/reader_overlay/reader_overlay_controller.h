// The state behind the reader's chrome: whether the bars are shown, the two
// hide timers, and full screen with the title bar that goes with it.
// ReaderOverlayShell.qml owns one and forwards the content's notifications.
#pragma once

#include "core/util/timer_source.h"
#include "reader_window_port.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include <QQuickItem>

class ReaderOverlayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pinned READ pinned WRITE setPinned NOTIFY pinnedChanged FINAL)
    // Seconds before the bars hide by themselves; 0 = never by timer.
    Q_PROPERTY(int autoHideSeconds READ autoHideSeconds WRITE setAutoHideSeconds NOTIFY autoHideSecondsChanged FINAL)
    Q_PROPERTY(bool barsVisible READ barsVisible NOTIFY barsVisibleChanged FINAL)
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY fullScreenChanged FINAL)
    Q_PROPERTY(bool titleBarHidden READ titleBarHidden NOTIFY titleBarHiddenChanged FINAL)
    // Whether the shell can be seen (a reader loading behind its spinner
    // hides it): the bars' wait runs only while it can.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged FINAL)
    // The mouse pointer rests on one of the bars: the wait does not end under it.
    Q_PROPERTY(bool pointerOnBars READ pointerOnBars WRITE setPointerOnBars NOTIFY pointerOnBarsChanged FINAL)
    // The shell's own item: used to tell whether a sheet or dialog covers it.
    Q_PROPERTY(QQuickItem *shellItem READ shellItem WRITE setShellItem NOTIFY shellItemChanged FINAL)

public:
    static constexpr int kInteractionHideMs = 150;

    explicit ReaderOverlayController(QObject *parent = nullptr);
    ~ReaderOverlayController() override;

    // What makes the window's port for a shell. When the root's registry
    // serves one (a test's fake window), the controller takes its port from
    // it; else it drives the shell's own window. The clock of the hide timers
    // is the root's `TimerSource`.
    using PortFactory = std::function<ReaderWindowPort *(QQuickItem *shell)>;

    bool pinned() const { return m_pinned; }
    void setPinned(bool pinned);
    int autoHideSeconds() const { return m_autoHideSeconds; }
    void setAutoHideSeconds(int seconds);
    bool barsVisible() const { return m_visible; }
    bool fullScreen() const { return m_fullScreen; }
    bool titleBarHidden() const { return m_titleBarHidden; }
    QQuickItem *shellItem() const { return m_shellItem; }
    void setShellItem(QQuickItem *item);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool pointerOnBars() const { return m_pointerOnBars; }
    void setPointerOnBars(bool on);

    // The shell is on screen: start the wait and read the window's state.
    Q_INVOKABLE void start();
    // A menu or picker of the bars was opened: restart the full wait.
    Q_INVOKABLE void noteMenuInteraction();
    // A turn, a turn attempt or the start of a drag in the content.
    Q_INVOKABLE void userInteraction();
    // The content scrolled.
    Q_INVOKABLE void contentScrolled() { userInteraction(); }
    // A tap in a zone that shows or hides the bars.
    Q_INVOKABLE void toggleControls();
    // The keyboard moved between the bars' controls: a wait for the bars to
    // hide starts again from its full time (bars shown without one stay).
    Q_INVOKABLE void keyboardMovedInBars();
    // The leading "Menu" button: the bars stay while the drawer is open.
    Q_INVOKABLE void leadingPressed();
    Q_INVOKABLE void toggleFullScreen();

    // Counts the wait held by an open pop-up or the pointer too.
    bool autoHidePending() const
    {
        return (m_autoHide && m_autoHide->isActive()) || m_heldByMenu || m_waitForPointer;
    }
    bool interactionHidePending() const { return m_interactionHide && m_interactionHide->isActive(); }

Q_SIGNALS:
    void pinnedChanged();
    void autoHideSecondsChanged();
    void barsVisibleChanged();
    void fullScreenChanged();
    void titleBarHiddenChanged();
    void shellItemChanged();
    void shownChanged();
    void pointerOnBarsChanged();

private Q_SLOTS:
    void barMenuClosed();

private:
    void setVisible(bool visible);
    void setFullScreenFlag(bool fullScreen);
    void cancelTimers();
    void startAutoHide();
    bool coveredByPopup() const;
    QObject *holdingPopup() const;
    void holdFor(QObject *menu);
    void releaseHold();
    void ensurePort();
    void hideTitleBar();
    void restoreTitleBar();
    void loadFullScreenState();
    TimerSource &timers();

    // Taken at its first use, once the engine that made the controller is known.
    TimerSource *m_timers = nullptr;
    std::unique_ptr<PendingTimer> m_autoHide;
    std::unique_ptr<PendingTimer> m_interactionHide;
    // The open pop-up (a menu of the bars, a dialog or sheet over the reader)
    // that keeps them up past the wait.
    QPointer<QObject> m_heldByMenu;
    QPointer<QQuickItem> m_shellItem;
    QPointer<ReaderWindowPort> m_port;
    bool m_ownsPort = false;
    bool m_started = false;
    bool m_shown = true;
    // A wait asked for while the shell could not be seen: it runs once it can.
    bool m_waitWhenShown = false;
    bool m_pointerOnBars = false;
    // The wait ended while the pointer rested on the bars: it runs again once it leaves.
    bool m_waitForPointer = false;
    bool m_pinned = false;
    int m_autoHideSeconds = 3;
    bool m_visible = true;
    bool m_fullScreen = false;
    bool m_titleBarHidden = false;
};
