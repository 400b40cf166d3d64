// Date texts for the library's QML.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class LibraryFormat : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON
public:
    using QObject::QObject;
    // "5 Mar 2024, 09:07" in local time; empty for an invalid time.
    Q_INVOKABLE QString dateTime(const QDateTime &value) const;
};
