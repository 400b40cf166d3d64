// The reader's turn keys. Page views turn on key-down only and swallow repeats
// and key-ups of these keys; the turn zones around an unavailable chart use the
// same keys except numpad Enter.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

class TurnKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Direction { None = 0, Forward = 1, Back = -1 };
    Q_ENUM(Direction)

    // Holds no state: QML makes one per engine.
    explicit TurnKeys(QObject *parent = nullptr) : QObject(parent) {}

    // Numpad Enter arrives as Key_Enter, the main Enter key as Key_Return.
    Q_INVOKABLE static Direction pageViewDirection(int key);
    Q_INVOKABLE static Direction zoneDirection(int key);
};
