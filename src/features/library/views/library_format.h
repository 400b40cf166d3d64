// Date texts for the library's QML.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

class LibraryFormat : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON
public:
    // Holds no state: QML makes one per engine.
    explicit LibraryFormat(QObject *parent = nullptr) : QObject(parent) {}
    // "5 Mar 2024, 09:07" in local time; empty for an invalid time.
    Q_INVOKABLE QString dateTime(const QDateTime &value) const;
};
