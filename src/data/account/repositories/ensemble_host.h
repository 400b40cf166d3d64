// What the ensemble sync and the cached content read of the account state, and
// what the sync publishes into it. The account repository is the one real
// host; keeping it behind this small interface lets the sync be driven and
// tested without the rest of the account.
#pragma once

#include "core/db/databases.h"
#include "data/account/models/ensemble_sync_status.h"
#include "data/account/models/sync_progress.h"

#include <QString>

#include <optional>

class EnsembleHost {
public:
    virtual ~EnsembleHost() = default;

    // The ensemble of the current account context; "" in the personal context.
    virtual QString currentEnsembleId() const = 0;
    // Whether the ensemble is still one of this device's ensembles (false once
    // it was left, deleted, disabled or this device was evicted from it).
    virtual bool knowsEnsemble(const QString &ensembleId) const = 0;
    // The database files the ensembles' offline caches are in.
    virtual const Databases &databases() const = 0;

    // The sync badge of the current ensemble (absent: none).
    virtual void publishSyncStatus(std::optional<EnsembleSyncStatus> status) = 0;
    // One ensemble's entry of the progress map (absent: removed); the map is
    // replaced by a new one on every change.
    virtual void publishSyncProgress(const QString &ensembleId, std::optional<SyncProgress> progress) = 0;
    // Raises the sync counter by one.
    virtual void raiseSyncTick() = 0;
    // This device changed the ensemble's content on the server: its own copy
    // is behind until the next sync.
    virtual void noteServerChange(const QString &ensembleId) = 0;
};
