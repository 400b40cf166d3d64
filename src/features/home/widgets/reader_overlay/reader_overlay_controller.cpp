#include "reader_overlay_controller.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/service_registry.h"
#include "core/widgets/popup_layer.h"
#include "reader_notifications.h"

#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Overlays that currently want the title bar hidden, per window. A reader that
// is rebuilt in full screen makes its successor before the old one is gone;
// the bar comes back only when the last of them lets go, and always does.
QHash<const void *, int> &titleBarHolds()
{
    static QHash<const void *, int> holds;
    return holds;
}

} // namespace

ReaderOverlayController::ReaderOverlayController(QObject *parent) : QObject(parent) {}

ReaderOverlayController::~ReaderOverlayController()
{
    cancelTimers();
    // Leaving the reader must never strand the window without its title bar.
    restoreTitleBar();
    if (m_ownsPort && m_port)
        delete m_port.data();
}

TimerSource &ReaderOverlayController::timers()
{
    if (!m_timers)
        m_timers = &timersFor(this);
    return *m_timers;
}

void ReaderOverlayController::setPinned(bool pinned)
{
    if (pinned == m_pinned)
        return;
    const bool wasPinned = m_pinned;
    m_pinned = pinned;
    Q_EMIT pinnedChanged();
    if (!m_started)
        return;
    if (pinned) {
        setVisible(true);
        if (m_autoHide)
            m_autoHide->cancel();
    } else if (wasPinned) {
        startAutoHide();
    }
}

void ReaderOverlayController::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (!shown) {
        // The wait under way is not spent out of sight.
        if (m_autoHide && m_autoHide->isActive()) {
            m_autoHide->cancel();
            m_waitWhenShown = true;
        }
        return;
    }
    if (m_waitWhenShown) {
        m_waitWhenShown = false;
        if (!m_pinned)
            startAutoHide();
    }
}

void ReaderOverlayController::setPointerOnBars(bool on)
{
    if (on == m_pointerOnBars)
        return;
    m_pointerOnBars = on;
    Q_EMIT pointerOnBarsChanged();
    if (!on && m_waitForPointer) {
        m_waitForPointer = false;
        if (m_visible && !m_pinned)
            startAutoHide();
    }
}

void ReaderOverlayController::setAutoHideSeconds(int seconds)
{
    seconds = std::max(0, seconds);
    if (seconds == m_autoHideSeconds)
        return;
    m_autoHideSeconds = seconds;
    Q_EMIT autoHideSecondsChanged();
}

void ReaderOverlayController::setShellItem(QQuickItem *item)
{
    if (item == m_shellItem)
        return;
    m_shellItem = item;
    if (item)
        item->setProperty(ReaderNotifications::kShellProperty, QVariant::fromValue(this));
    Q_EMIT shellItemChanged();
}

void ReaderOverlayController::start()
{
    if (m_started)
        return;
    m_started = true;
    setVisible(true);
    if (!m_pinned)
        startAutoHide();
    ensurePort();
    loadFullScreenState();
}

void ReaderOverlayController::noteMenuInteraction()
{
    cancelTimers();
    if (!m_pinned)
        startAutoHide();
}

void ReaderOverlayController::userInteraction()
{
    if (m_autoHide)
        m_autoHide->cancel();
    if (m_pinned || !m_visible)
        return;
    if (coveredByPopup())
        return;
    if (m_interactionHide)
        m_interactionHide->cancel();
    QPointer self(this);
    m_interactionHide = timers().start(kInteractionHideMs, [self] {
        if (self && self->m_visible)
            self->setVisible(false);
    });
}

void ReaderOverlayController::toggleControls()
{
    if (m_pinned)
        return;
    cancelTimers();
    setVisible(!m_visible);
}

void ReaderOverlayController::keyboardMovedInBars()
{
    if (!m_pinned && m_visible && m_autoHide && m_autoHide->isActive())
        startAutoHide();
}

void ReaderOverlayController::leadingPressed() { cancelTimers(); }

void ReaderOverlayController::toggleFullScreen()
{
    cancelTimers();
    ensurePort();
    if (!m_port)
        return;
    const bool target = !m_fullScreen;
    try {
        m_port->setFullScreen(target);
    } catch (const std::exception &e) {
        AppLog::warn(lcReader, QStringLiteral("could not change full screen"), std::current_exception());
        return;
    }
    if (target)
        hideTitleBar();
    else
        restoreTitleBar();
    setFullScreenFlag(target);
}

void ReaderOverlayController::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    Q_EMIT barsVisibleChanged();
    // A menu or tool tip of a bar's button would float over the music once
    // its bar has slid away; it goes with the bar.
    if (!visible)
        PopupLayer::closeAnchoredIn(m_shellItem);
}

void ReaderOverlayController::setFullScreenFlag(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    Q_EMIT fullScreenChanged();
}

void ReaderOverlayController::cancelTimers()
{
    m_waitWhenShown = false;
    m_waitForPointer = false;
    releaseHold();
    if (m_autoHide)
        m_autoHide->cancel();
    if (m_interactionHide)
        m_interactionHide->cancel();
}

void ReaderOverlayController::startAutoHide()
{
    if (m_autoHide)
        m_autoHide->cancel();
    if (!m_shown) {
        m_waitWhenShown = true;
        return;
    }
    m_waitWhenShown = false;
    if (m_autoHideSeconds <= 0)
        return;
    QPointer self(this);
    m_autoHide = timers().start(m_autoHideSeconds * 1000, [self] {
        if (!self)
            return;
        // The user is choosing in a menu of the bars, which goes with them,
        // or working in a dialog or sheet over the reader (the clean-up
        // dialog the wand opened): the bars stay while it is open and wait
        // the full time once it closed, so they are there when it goes.
        if (QObject *popup = self->holdingPopup()) {
            self->holdFor(popup);
            return;
        }
        // A bar does not slide away from under the pointer about to click on it.
        if (self->m_pointerOnBars) {
            self->m_waitForPointer = true;
            return;
        }
        self->setVisible(false);
    });
}

QObject *ReaderOverlayController::holdingPopup() const
{
    if (!m_shellItem)
        return nullptr;
    for (QObject *popup : PopupLayer::openPopups(m_shellItem->window())) {
        if (popup->inherits("QQuickToolTip"))
            continue;
        if (popup->property("modal").toBool())
            return popup;
        // A pop-up's "parent" is the item it is placed against.
        for (auto *item = popup->property("parent").value<QQuickItem *>(); item; item = item->parentItem()) {
            if (item == m_shellItem)
                return popup;
        }
    }
    return nullptr;
}

void ReaderOverlayController::holdFor(QObject *menu)
{
    releaseHold();
    m_heldByMenu = menu;
    connect(menu, SIGNAL(closed()), this, SLOT(barMenuClosed()));
    connect(menu, &QObject::destroyed, this, &ReaderOverlayController::barMenuClosed);
}

void ReaderOverlayController::releaseHold()
{
    if (QObject *menu = m_heldByMenu.data())
        disconnect(menu, nullptr, this, nullptr);
    m_heldByMenu = nullptr;
}

void ReaderOverlayController::barMenuClosed()
{
    releaseHold();
    if (m_visible && !m_pinned)
        startAutoHide();
}

bool ReaderOverlayController::coveredByPopup() const
{
    // While a sheet, dialog or menu is open, the reader under it is not what
    // the user is working with. The overlay also holds items that are no
    // pop-ups (the notice host, always there) and tool tips: they cover nothing.
    return m_shellItem && PopupLayer::modalOpen(m_shellItem->window());
}

void ReaderOverlayController::ensurePort()
{
    if (m_port)
        return;
    if (const PortFactory *factory = optionalServiceFor<PortFactory>(this); factory && *factory) {
        m_port = (*factory)(m_shellItem);
        m_ownsPort = false;
    } else if (m_shellItem && m_shellItem->window()) {
        m_port = new QuickWindowPort(m_shellItem->window());
        m_ownsPort = true;
    }
    if (!m_port)
        return;
    QPointer self(this);
    connect(m_port, &ReaderWindowPort::enteredFullScreen, this, [self] {
        if (!self)
            return;
        self->hideTitleBar();
        self->setFullScreenFlag(true);
    });
    connect(m_port, &ReaderWindowPort::leftFullScreen, this, [self] {
        if (!self)
            return;
        self->restoreTitleBar();
        self->setFullScreenFlag(false);
    });
}

void ReaderOverlayController::hideTitleBar()
{
    if (m_titleBarHidden || !m_port)
        return;
    const void *key = m_port->windowKey();
    int &holds = titleBarHolds()[key];
    if (holds == 0) {
        try {
            m_port->setHasShadow(false);
            m_port->setTitleBarHidden(true);
        } catch (...) {
            AppLog::warn(lcReader, QStringLiteral("could not hide the title bar"), std::current_exception());
            if (holds == 0)
                titleBarHolds().remove(key);
            return;
        }
    }
    ++titleBarHolds()[key];
    m_titleBarHidden = true;
    Q_EMIT titleBarHiddenChanged();
}

void ReaderOverlayController::restoreTitleBar()
{
    if (!m_titleBarHidden)
        return;
    m_titleBarHidden = false;
    Q_EMIT titleBarHiddenChanged();
    if (!m_port)
        return;
    const void *key = m_port->windowKey();
    auto it = titleBarHolds().find(key);
    if (it == titleBarHolds().end())
        return;
    if (--it.value() > 0)
        return;
    titleBarHolds().erase(it);
    try {
        m_port->setTitleBarHidden(false);
        m_port->setHasShadow(true);
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not show the title bar again"), std::current_exception());
    }
}

void ReaderOverlayController::loadFullScreenState()
{
    if (!m_port)
        return;
    bool fullScreen = false;
    try {
        fullScreen = m_port->isFullScreen();
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not read whether the window is in full screen"), std::current_exception());
        return;
    }
    // A reader rebuilt while the window is in full screen takes over the
    // hidden title bar, so that the window looks the same either way.
    if (fullScreen)
        hideTitleBar();
    setFullScreenFlag(fullScreen);
}
