/*
 * Gives an engine the service registry, then the resource import path.
 */
#include "app/qml_engine_setup.h"

#include "app/app_services.h"

#include <QQmlEngine>

void prepareQmlEngine(QQmlEngine *engine, AppServices &services)
{
    services.attachTo(engine);
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}
