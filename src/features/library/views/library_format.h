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
    static LibraryFormat *instance();
    static LibraryFormat *create(QQmlEngine *, QJSEngine *) { return instance(); }
    // "5 Mar 2024, 09:07" in local time; empty for an invalid time.
    Q_INVOKABLE QString dateTime(const QDateTime &value) const;

private:
    LibraryFormat() = default;
};
