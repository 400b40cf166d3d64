#include "core/platform/window_manager.h"

#include "core/util/service_registry.h"

#include <QQmlEngine>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {
// A window larger than the screen's free area (a small laptop screen, a
// taskbar) would open with its foot out of sight, and with it the buttons at
// the foot of a page: it opens as large as fits, in the middle of that area.
void fitIntoScreen(QWindow *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known once the window has been shown; before that, room
    // for a title bar.
    QMargins frame = window->frameMargins();
    if (frame.isNull() && !window->isVisible())
        frame = QMargins(0, 40, 0, 0);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    if (window->width() <= room.width() && window->height() <= room.height())
        return;
    const QSize fitted = window->size().boundedTo(room).expandedTo(window->minimumSize());
    window->resize(fitted);
    const QSize outer = fitted.grownBy(frame);
    window->setFramePosition(area.topLeft()
                             + QPoint(std::max(0, (area.width() - outer.width()) / 2),
                                      std::max(0, (area.height() - outer.height()) / 2)));
}
} // namespace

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
    if (!m_window)
        return;
    fitIntoScreen(m_window);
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
