#include "app/startup.h"

#include "app/qml_engine_setup.h"
#include "app/router.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/platform/window_manager.h"
#include "core/util/async.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

namespace {
const char *const kMainQml = "qrc:/qt/qml/Tambrel/app/Main.qml";

QCoro::Task<> startAndReport(QQmlApplicationEngine *engine)
{
    try {
        co_await runApplication(engine);
    } catch (...) {
        // Nothing is shown: the process ends with the reason on the console.
        qCritical().noquote() << "startup:" << currentExceptionText(std::current_exception());
        QCoreApplication::exit(1);
    }
}
} // namespace

bool isTestRun()
{
    return qEnvironmentVariable("TAMBREL_TEST_RUN") == QLatin1String("true");
}

void installNavigationObservers(Router *router)
{
    router->clearObservers();
    if (isTestRun())
        return;
    // CALL SITE: the crash reporter's own navigation observer once it exists;
    // breadcrumbs already reach its trail through AppLog.
    router->addObserver([](Router::Change change, const RouteMatch &route) {
        static const char *const verbs[] = {"go", "push", "pop"};
        AppLog::breadcrumb(QStringLiteral("navigation"),
                           QStringLiteral("%1 %2").arg(QLatin1String(verbs[int(change)]),
                                                       route.found ? route.name : QStringLiteral("not-found")));
    });
}

QCoro::Task<> runApplication(QQmlApplicationEngine *engine)
{
    // 1. The user-interface binding is the QGuiApplication made by the caller.
    // 2. CALL SITE: installLostMouseUpGuard().
    // 3. CALL SITE: AppConfig::assertReleaseSane() (throws before any window exists).

    // 4. The window: made hidden, then shown in its normal state and focused.
    prepareQmlEngine(engine);
    engine->load(QUrl(QString::fromLatin1(kMainQml)));
    if (engine->rootObjects().isEmpty())
        throw StateError(QStringLiteral("startup: the main window could not be loaded"));
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window)
        throw StateError(QStringLiteral("startup: the root object is not a window"));
    WindowManager *wm = WindowManager::instance();
    wm->ensureInitialized(window);
    co_await nextTick();
    wm->show();
    wm->focus();

    // 5. CALL SITE: co_await AppSettings::instance()->load(), so that the
    //    first frame already has the stored theme mode.

    // 6. The one root inside the restart wrapper; the router is process-wide.
    installNavigationObservers(Router::instance());
    window->setProperty("started", true);

    // 7. CALL SITE: co_await initDesktopUpdater().
}

int tambrelMain(int argc, char *argv[])
{
    // CALL SITE: initCrashReporting(), which runs the application inside the
    // crash reporter unless this is a test run.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tambrel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tambrel"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QQmlApplicationEngine engine;
    QTimer::singleShot(0, &app, [&engine] { runDetached(startAndReport(&engine), QStringLiteral("startup")); });
    return app.exec();
}
