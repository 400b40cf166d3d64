#include "app/startup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int tambrelMain(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tambrel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tambrel"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tambrel/app/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
