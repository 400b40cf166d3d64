// Brings one ensemble's offline cache up to the server's content: the whole
// snapshot applied in one transaction, then the PDF bytes the cache does not
// hold yet, one download after another, each checked against its SHA-256
// before it is stored. Also the sync badge of the current ensemble.
//
// The account repository owns one of these and forwards its operations under
// the same names; progress, status and the sync counter are published through
// its EnsembleHost.
//
// Rules worth knowing:
//  - Two syncs of one ensemble never overlap: a sync asked for while one runs
//    joins it and gets its result (or its failure).
//  - stop() ends a running sync at its next step (the ensemble was left or
//    lost); a sync also stops by itself once the host no longer knows the
//    ensemble or its database file was deleted. A stopped sync never creates
//    the file again and raises no counter.
//  - The status is published only when the ensemble is still the current one
//    after every awaited step.
#pragma once

#include "data/account/repositories/ensemble_host.h"
#include "data/api/api_client.h"
#include "data/api/sync_api.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class EnsembleCache;

// The sync ended early because the ensemble is no longer on this device.
class SyncStopped : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("SyncStopped"); }
    QString userMessage() const override { return QStringLiteral("The sync stopped: this ensemble is no longer on this device."); }
};

class EnsembleSync : public QObject {
    Q_OBJECT
public:
    // `client` must outlive this object.
    EnsembleSync(EnsembleHost &host, ApiClient *client, QObject *parent = nullptr);
    ~EnsembleSync() override;

    // {"files": files in the snapshot, "downloaded": files given their bytes
    // by this sync, "cached": files that had their bytes once the snapshot was
    // applied}. Throws InvalidEnsembleId for an id that may not name a file,
    // SyncStopped when the sync was stopped, else the failure of the snapshot
    // fetch, its application or the listing of the missing files. A file that
    // fails to download (or whose bytes do not match its SHA-256) is logged and
    // left for the next sync. Two failures end the downloads at once, and the
    // sync then fails with them once the status and the counter have told of
    // the applied snapshot: a session the server refused even after a refresh
    // (ApiException 401), and a write that found the disk full (the
    // SqliteException).
    QCoro::Task<QVariantMap> syncEnsemble(QString ensembleId);
    // The first sync of an ensemble new to this device, started without being
    // awaited; a failure is logged as a warning. Never throws.
    void syncOnJoin(const QString &ensembleId);
    // Ends the running sync of that ensemble at its next step and removes its
    // progress entry at once. Call it before the ensemble's file is deleted.
    void stop(const QString &ensembleId);
    bool isSyncing(const QString &ensembleId) const { return m_running.contains(ensembleId); }

    // Reads the last sync time and asks the server for the preview; publishes
    // the status when the ensemble is (and stays) the current one. Never throws.
    QCoro::Task<> refreshSyncStatus(QString ensembleId);
    // The server's preview; publishes the status (reachable or not) when the
    // ensemble is (and stays) the current one, then returns or rethrows.
    QCoro::Task<SyncPreview> previewSync(QString ensembleId);
    QCoro::Task<std::optional<QString>> lastSyncedAt(QString ensembleId);
    // Files of the ensemble's cache still without their bytes (a failed or
    // interrupted download); the next sync tries them again.
    QCoro::Task<int> missingFiles(QString ensembleId);

private:
    struct Run;

    QCoro::Task<QVariantMap> drive(std::shared_ptr<Run> run);
    QCoro::Task<QVariantMap> _syncEnsemble(std::shared_ptr<Run> run);
    QCoro::Task<> refreshWith(EnsembleCache &cache, QString ensembleId);
    // Throws SyncStopped when the run may not go on.
    static void checkGoing(const QPointer<EnsembleSync> &self, const Run &run, const EnsembleCache &cache);
    void finish(const std::shared_ptr<Run> &run);

    EnsembleHost &m_host;
    ApiClient *m_client;
    QHash<QString, std::shared_ptr<Run>> m_running;
};
