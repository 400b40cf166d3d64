#include "app/qml_engine_setup.h"

#include <QQmlEngine>

void prepareQmlEngine(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}
