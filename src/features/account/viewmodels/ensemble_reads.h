// What the member's ensemble screens (reader, chart list, PDF viewer) read and
// write of an ensemble: the account view model's cached reads under their own
// names, the sync notification and the admin flag. The screens hold one of
// these; in the application it is the account view model of the process-wide
// account repository.
#pragma once

#include "core/db/sqlite_encrypted_db.h"
#include "data/account/models/ensemble.h"
#include "data/api/setlists_api.h"
#include "data/api/titles_api.h"
#include "data/ensemble_cache/ensemble_cache.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AccountRepository;

class EnsembleReads {
public:
    virtual ~EnsembleReads() = default;

    virtual QCoro::Task<QList<RemoteTitle>> cachedTitles(QString ensembleId) = 0;
    virtual QCoro::Task<TitleWithFiles> cachedTitle(QString ensembleId, QString titleId) = 0;
    virtual QCoro::Task<QList<RemoteSetlist>> cachedSetlists(QString ensembleId) = 0;
    virtual QCoro::Task<SetlistWithItems> cachedSetlist(QString ensembleId, QString setlistId) = 0;
    virtual QCoro::Task<QList<EnsemblePart>> cachedParts(QString ensembleId) = 0;
    virtual QCoro::Task<QHash<QString, QString>> cachedTitleNames(QString ensembleId) = 0;
    virtual QCoro::Task<QSet<QString>> cachedRemovedTitleIds(QString ensembleId) = 0;
    virtual QCoro::Task<QSet<QString>> cachedNoPartTitleIds(QString ensembleId) = 0;
    virtual QCoro::Task<QSet<QString>> cachedTacetTitleIds(QString ensembleId) = 0;
    virtual QCoro::Task<TacetMap> cachedTacets(QString ensembleId) = 0;
    virtual QCoro::Task<QStringList> cachedMyPartIds(QString ensembleId) = 0;
    virtual QCoro::Task<std::optional<QString>> lastOpenedReader(QString ensembleId) = 0;
    virtual QCoro::Task<> setLastOpenedReader(QString ensembleId, QString text) = 0;
    virtual QCoro::Task<std::optional<QString>> lastSelectedPart(QString ensembleId) = 0;
    virtual QCoro::Task<> setLastSelectedPart(QString ensembleId, QString partId) = 0;
    virtual QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> ensembleDatabase(QString ensembleId) = 0;
    virtual QCoro::Task<QByteArray> fileBytes(QString fileId, QString blobSha) = 0;
    // Never fails.
    virtual QCoro::Task<> refreshSyncStatus(QString ensembleId) = 0;

    // Calls back after every later completed sync; the result ends it.
    virtual std::function<void()> onSynced(std::function<void()> callback) = 0;
    // The current context's ensemble is administered by this account.
    virtual bool isCurrentEnsembleAdmin() const = 0;

    // Where a screen's reads come from: the composition root holds one (the
    // reads of the account repository of the moment; a test's own reads).
    using Source = std::function<std::shared_ptr<EnsembleReads>()>;
    // The reads for a screen that QML made: its root's source asked now (the
    // application root has awaited the account repository before any page
    // exists); null before the repository exists or when no root serves the
    // screen. Taken without awaiting, so that a screen subscribes to the syncs
    // before its first await.
    static std::shared_ptr<EnsembleReads> of(const QObject *screen);
    // The reads of that repository, through an account view model over it.
    static std::shared_ptr<EnsembleReads> overAccount(AccountRepository *repository);
};
