// Every QML engine of the application (and of the tests) is prepared here.
#pragma once

class AppServices;
class QQmlEngine;

// Hands the engine the composition root its QML and what it creates use. And
// Qt 6.4 does not look in the module resources by itself: without the import
// path, QML files cannot use the module's QML types from other folders.
void prepareQmlEngine(QQmlEngine *engine, AppServices &services);
