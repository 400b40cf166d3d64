// The third-party components the application is built with and ships, with
// their licence texts (built in as resources), for the licences page.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class OpenSourceLicences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per component: id, name, licence (its short name), usage.
    Q_PROPERTY(QVariantList components READ components CONSTANT FINAL)
public:
    explicit OpenSourceLicences(QObject *parent = nullptr);

    static QVariantList components();
    // The full licence text of a component; empty for an unknown id.
    Q_INVOKABLE static QString licenceText(const QString &id);
};
