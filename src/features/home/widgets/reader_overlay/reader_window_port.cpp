/*
 * Maps the port's operations onto a QWindow's states and flags, and reports the window's own
 * full-screen changes as signals. The window is held by a guarded pointer, so the operations throw
 * StateError once it is gone.
 */
#include "reader_window_port.h"

#include "core/exceptions/app_exception.h"

#include <QWindow>

QuickWindowPort::QuickWindowPort(QWindow *window, QObject *parent) : ReaderWindowPort(parent), m_window(window)
{
    if (!window)
        return;
    // Starting from the present state keeps a window already in full screen from being announced
    // as entering it.
    m_lastFullScreen = window->windowStates().testFlag(Qt::WindowFullScreen);
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
        const bool now = isFullScreen();
        // Changes such as minimising from a normal window also arrive here and are not reported.
        if (now == m_lastFullScreen)
            return;
        m_lastFullScreen = now;
        if (now)
            Q_EMIT enteredFullScreen();
        else
            Q_EMIT leftFullScreen();
    });
}

bool QuickWindowPort::isFullScreen()
{
    if (!m_window)
        throw StateError(QStringLiteral("no window"));
    return m_window->windowStates().testFlag(Qt::WindowFullScreen);
}

void QuickWindowPort::setFullScreen(bool fullScreen)
{
    if (!m_window)
        throw StateError(QStringLiteral("no window"));
    if (fullScreen == isFullScreen())
        return;
    if (fullScreen) {
        // Must be read before the switch, as leaving full screen uses it to choose between
        // maximised and normal.
        m_maximisedBefore = m_window->windowStates().testFlag(Qt::WindowMaximized);
        m_window->showFullScreen();
    } else if (m_maximisedBefore) {
        m_window->showMaximized();
    } else {
        m_window->showNormal();
    }
}

void QuickWindowPort::setTitleBarHidden(bool hidden)
{
    if (!m_window)
        throw StateError(QStringLiteral("no window"));
    m_window->setFlag(Qt::FramelessWindowHint, hidden);
}

void QuickWindowPort::setHasShadow(bool shadow)
{
    if (!m_window)
        throw StateError(QStringLiteral("no window"));
    m_window->setFlag(Qt::NoDropShadowWindowHint, !shadow);
}
