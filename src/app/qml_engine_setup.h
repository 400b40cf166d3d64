// Every QML engine of the application (and of the tests) is prepared here.
#pragma once

class QQmlEngine;

// Qt 6.4 does not look in the module resources by itself: without this, QML
// files cannot use the module's QML types from other folders.
void prepareQmlEngine(QQmlEngine *engine);
