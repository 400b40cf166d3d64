// Brings the process up: crash reporting, the window, the settings and the root.
#pragma once

#include <QCoro/QCoroTask>

class QQmlApplicationEngine;
class Router;

int tambrelMain(int argc, char *argv[]);

// The run step: guard, release check, window, settings, root, updater.
// Throws when the release check fails (before any window is shown).
QCoro::Task<> runApplication(QQmlApplicationEngine *engine);

// True when TAMBREL_TEST_RUN reads "true".
bool isTestRun();

// The router's navigation observers: the crash reporter's trail, except in
// test runs, where there are none.
void installNavigationObservers(Router *router);
