// The account state as the ensemble sync sees it, kept in plain fields so that
// tests (and the sync benchmark) can set the current ensemble, forget an
// ensemble, and read back every publication in order.
#pragma once

#include "data/account/repositories/ensemble_host.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

class TestEnsembleHost : public EnsembleHost {
public:
    // The ensembles' caches are files of `databases` (a DbTestEnv's).
    explicit TestEnsembleHost(Databases databases) : m_databases(std::move(databases)) {}

    QString current;
    QSet<QString> known;
    QList<std::optional<EnsembleSyncStatus>> statuses;
    // Every change of the progress map: "<id> <label>" or "<id> gone".
    QStringList progressLog;
    QHash<QString, SyncProgress> progress;
    int ticks = 0;
    // Runs after every progress publication (a test's way to act mid-sync).
    std::function<void(const QString &, const std::optional<SyncProgress> &)> onProgress;

    QString currentEnsembleId() const override { return current; }
    bool knowsEnsemble(const QString &ensembleId) const override { return known.contains(ensembleId); }
    const Databases &databases() const override { return m_databases; }
    void publishSyncStatus(std::optional<EnsembleSyncStatus> status) override { statuses.append(std::move(status)); }
    void publishSyncProgress(const QString &ensembleId, std::optional<SyncProgress> p) override
    {
        if (p)
            progress.insert(ensembleId, *p);
        else
            progress.remove(ensembleId);
        progressLog << ensembleId + QLatin1Char(' ') + (p ? p->label() : QStringLiteral("gone"));
        if (onProgress)
            onProgress(ensembleId, p);
    }
    void raiseSyncTick() override { ++ticks; }
    QStringList serverChanges;
    void noteServerChange(const QString &ensembleId) override { serverChanges << ensembleId; }

private:
    Databases m_databases;
};

} // namespace testsupport
