#include "core/platform/window_manager.h"

#include "core/util/service_registry.h"

#include <QQmlEngine>
#include <QWindow>

WindowManager::WindowManager(QObject *parent) : QObject(parent) {}

WindowManager *WindowManager::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<WindowManager>(engine);
}

void WindowManager::ensureInitialized(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    m_maximisedBeforeFullScreen = false;
    m_lastFullScreen = isFullScreen();
    if (window)
        connect(window, &QWindow::windowStateChanged, this, &WindowManager::onStateChanged);
}

void WindowManager::show()
{
    if (m_window)
        m_window->showNormal();
}

void WindowManager::focus()
{
    if (m_window)
        m_window->requestActivate();
}

bool WindowManager::isFullScreen() const
{
    return m_window && (m_window->windowStates() & Qt::WindowFullScreen);
}

void WindowManager::setFullScreen(bool fullScreen)
{
    if (!m_window || fullScreen == isFullScreen())
        return;
    if (fullScreen) {
        m_maximisedBeforeFullScreen = m_window->windowStates() & Qt::WindowMaximized;
        m_window->showFullScreen();
    } else if (m_maximisedBeforeFullScreen) {
        m_window->showMaximized();
    } else {
        m_window->showNormal();
    }
    onStateChanged();
}

void WindowManager::onStateChanged()
{
    const bool now = isFullScreen();
    if (now == m_lastFullScreen)
        return;
    m_lastFullScreen = now;
    Q_EMIT fullScreenChanged(now);
}
