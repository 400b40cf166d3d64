// An ensemble context's handle on its database, with the ensemble's parts as
// they were when the context was opened. Made by the account scope and
// disposed with it.
#pragma once

#include "data/account/models/account_context.h"
#include "data/account/models/ensemble.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class EnsembleRepository : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account scope")
    Q_PROPERTY(QString ensembleId READ ensembleId CONSTANT FINAL)
    Q_PROPERTY(QList<EnsemblePart> parts READ parts NOTIFY partsChanged FINAL)
public:
    // Throws StateError "EnsembleRepository can only be initialized for
    // ensemble context" for any other context.
    static QCoro::Task<std::unique_ptr<EnsembleRepository>> initializeForContext(AccountContext context);

    const QString &ensembleId() const { return m_ensembleId; }
    const QList<EnsemblePart> &parts() const { return m_parts; }
    // The database file this repository reads.
    QString databaseFileName() const { return QStringLiteral("ensemble_%1.db").arg(m_ensembleId); }

    QCoro::Task<> refresh();
    // Starts closing the database without waiting for it.
    void dispose();

Q_SIGNALS:
    void partsChanged();

private:
    explicit EnsembleRepository(QString ensembleId) : m_ensembleId(std::move(ensembleId)) {}

    QString m_ensembleId;
    QList<EnsemblePart> m_parts;
};
