// The part templates the ensemble creation wizard offers: a fixed catalogue
// of twelve line-ups, shown in this order and searched by name only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class EnsembleTemplate {
    Q_GADGET
    QML_VALUE_TYPE(ensembleTemplate)
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    Q_PROPERTY(QStringList partNames READ partNames CONSTANT FINAL)
public:
    EnsembleTemplate() = default;
    EnsembleTemplate(QString name, QStringList partNames)
        : m_name(std::move(name)), m_partNames(std::move(partNames))
    {
    }

    const QString &name() const { return m_name; }
    const QStringList &partNames() const { return m_partNames; }

private:
    QString m_name;
    QStringList m_partNames;
};

// The twelve templates in display order.
const QList<EnsembleTemplate> &ensembleTemplates();

Q_DECLARE_METATYPE(EnsembleTemplate)
