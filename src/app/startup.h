// Brings the process up: crash reporting, the root, the window and the settings.
#pragma once

#include <QCoro/QCoroTask>

class AppServices;
class QQmlApplicationEngine;
class Router;

int tambrelMain(int argc, char *argv[]);

// What main does around its QGuiApplication, in two steps, so that the
// end-to-end tests start the application exactly as main does (main alone
// holds crash reporting, which is off in test runs):
// the process's names and style and the graphics driver's shader cache,
// before any window exists;
void prepareApplication();
// and the run step, started once the event loop runs, over the composition
// root `services` (built after the QGuiApplication, and outliving the engine).
// A failure ends the process's event loop with exit code 1 and the reason on
// the console.
void startApplication(QQmlApplicationEngine *engine, AppServices *services);

// The run step: guard, release check, window, settings, root, updater.
// Throws when the release check fails (before any window is shown).
QCoro::Task<> runApplication(QQmlApplicationEngine *engine, AppServices *services);

// The router's navigation observers: the crash reporter's trail, except in
// test runs, where there are none.
void installNavigationObservers(Router *router);
