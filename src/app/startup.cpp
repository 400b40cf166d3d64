#include "app/startup.h"

#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "app/router.h"
#include "core/config/app_config.h"
#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/diagnostics/startup_timing.h"
#include "core/exceptions/app_exception.h"
#include "core/platform/freed_memory.h"
#include "core/platform/shader_cache.h"
#include "core/platform/system_appearance.h"
#include "core/platform/window_manager.h"
#include "core/settings/app_settings.h"
#include "core/updates/desktop_updater.h"
#include "core/util/async.h"
#include "core/util/lost_mouse_up_guard.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

namespace {
const char *const kMainQml = "qrc:/qt/qml/Tambrel/app/Main.qml";

QCoro::Task<> startAndReport(QQmlApplicationEngine *engine, AppServices *services)
{
    try {
        co_await runApplication(engine, services);
    } catch (...) {
        // Nothing is shown: the process ends with the reason on the console.
        qCCritical(lcStartup).noquote() << "startup:" << AppLog::escapeControls(currentExceptionText(std::current_exception()));
        QCoreApplication::exit(1);
    }
}
} // namespace

void installNavigationObservers(Router *router)
{
    router->clearObservers();
    if (crash_reporting::isTestRun())
        return;
    // Page routes become the crash reporter's trail (AppLog forwards breadcrumbs).
    router->addObserver([](Router::Change change, const RouteMatch &route) {
        static const char *const verbs[] = {"go", "push", "pop", "replace"};
        AppLog::breadcrumb(lcNavigation, QStringLiteral("%1 %2").arg(QLatin1String(verbs[int(change)]),
                                                       route.found ? route.name : QStringLiteral("not-found")));
    });
}

QCoro::Task<> runApplication(QQmlApplicationEngine *engine, AppServices *services)
{
    // The user-interface binding is the QGuiApplication made by the caller.
    installLostMouseUpGuard();
    // Throws before any window exists.
    AppConfig::assertReleaseSane();

    // The stored settings are read while the window is made: the window is
    // shown only once they are in, so that its first frame already has the
    // stored theme mode (a dark theme never starts as a light window).
    QCoro::Task<> settings = services->settings()->load();

    // The window: made hidden, then shown in its normal state and focused.
    prepareQmlEngine(engine, *services);
    engine->load(QUrl(QString::fromLatin1(kMainQml)));
    startup_timing::reached("window made");
    if (engine->rootObjects().isEmpty())
        throw StateError(QStringLiteral("startup: the main window could not be loaded"));
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window)
        throw StateError(QStringLiteral("startup: the root object is not a window"));
    WindowManager *wm = services->windowManager();
    wm->ensureInitialized(window);
    co_await nextTick();
    co_await std::move(settings);
    startup_timing::reached("settings read");
    // For "Follow system" the desktop's scheme too (its portal answers in
    // milliseconds; one that has to start first is not waited for).
    if (services->settings()->themeMode() == AppSettings::ThemeMode::System)
        co_await services->systemAppearance()->firstReading(std::chrono::milliseconds(300));
    wm->show();
    wm->focus();

    // The root's router outlives a rebuilt user interface.
    installNavigationObservers(services->router());
    if (startup_timing::enabled()) {
        // Swapped on the render thread; the milestone itself reports once.
        QObject::connect(window, &QQuickWindow::frameSwapped, window,
                         [] { startup_timing::reached("first frame"); }, Qt::DirectConnection);
    }
    window->setProperty("started", true);

    // The user interface runs while the updater starts.
    co_await initDesktopUpdater(services->desktopUpdater());
}

void prepareApplication()
{
    mapLargeBuffersOnTheirOwn();
    placeShaderCache();
    QGuiApplication::setApplicationName(QStringLiteral("Tambrel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tambrel"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

void startApplication(QQmlApplicationEngine *engine, AppServices *services)
{
    QTimer::singleShot(0, engine, [engine, services] {
        runDetached(startAndReport(engine, services), QStringLiteral("startup"));
    });
}

int tambrelMain(int argc, char *argv[])
{
    // A QApplication: the file dialogs are Qt's widget dialogs where the
    // desktop offers none of its own.
    QApplication app(argc, argv);
    prepareApplication();
    startup_timing::reached("application made");
    // Crash reporting outlives the services: it hears what goes wrong while
    // they are built and after they are gone.
    CrashReporting crashReporting;
    // The services outlive the window that uses them.
    AppServices services;
    QQmlApplicationEngine engine;
    startApplication(&engine, &services);
    return app.exec();
}
