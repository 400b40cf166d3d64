// An ensemble context's handle on its database (the ensemble's offline copy,
// EnsembleCache), with the ensemble's parts as they were when the context was
// opened. Made by the account scope and disposed with it.
#pragma once

#include "core/db/sqlite_encrypted_db.h"
#include "data/account/models/account_context.h"
#include "data/account/models/ensemble.h"
#include "data/ensemble_cache/ensemble_cache.h"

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
    // ensemble context" for any other context, InvalidEnsembleId for an id
    // that may not name a file. Opens (first use: creates and migrates) the
    // ensemble's database and reads its parts.
    static QCoro::Task<std::unique_ptr<EnsembleRepository>> initializeForContext(Databases databases,
                                                                                  AccountContext context);

    const QString &ensembleId() const { return m_cache.ensembleId(); }
    const QList<EnsemblePart> &parts() const { return m_parts; }
    // The database file this repository reads.
    QString databaseFileName() const { return m_cache.db()->dbName(); }
    const std::shared_ptr<SqliteEncryptedDb> &db() const { return m_cache.db(); }

    QCoro::Task<> refresh();
    // Starts closing the database without waiting for it.
    void dispose();

Q_SIGNALS:
    void partsChanged();

private:
    explicit EnsembleRepository(EnsembleCache cache) : m_cache(std::move(cache)) {}

    // Keeps the handle it was made with, so that a file deleted meanwhile is
    // never opened again through this repository.
    EnsembleCache m_cache;
    QList<EnsemblePart> m_parts;
};
