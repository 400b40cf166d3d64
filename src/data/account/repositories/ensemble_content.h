// How the ensemble content reaches the screens: reads of an ensemble's offline
// cache that fall back to the server while the cache holds nothing, a chart's
// PDF bytes (from the cache, else downloaded, checked and kept), and the title
// operations of the title editor (tacet marks, attaching and detaching files).
//
// The account repository owns one of these and forwards every operation under
// the same name. Each call makes its own cache; nothing here has state.
#pragma once

#include "core/db/sqlite_encrypted_db.h"
#include "data/account/models/ensemble.h"
#include "data/account/repositories/ensemble_host.h"
#include "data/api/api_client.h"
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

#include <memory>
#include <optional>

class EnsembleContent {
public:
    // Both must outlive this object.
    EnsembleContent(EnsembleHost &host, ApiClient *client) : m_host(host), m_client(client) {}

    // From the cache while it holds any title (removed ones count), else from
    // the server (whose failures reach the caller).
    QCoro::Task<QList<RemoteTitle>> cachedTitles(QString ensembleId);
    // From the cache when it holds the title (removed or not); the tacet list
    // is always empty there (see cachedTacets).
    QCoro::Task<TitleWithFiles> cachedTitle(QString ensembleId, QString titleId);
    QCoro::Task<QList<RemoteSetlist>> cachedSetlists(QString ensembleId);
    QCoro::Task<SetlistWithItems> cachedSetlist(QString ensembleId, QString setlistId);
    QCoro::Task<QList<EnsemblePart>> cachedParts(QString ensembleId);
    // Removed titles included when read from the cache.
    QCoro::Task<QHash<QString, QString>> cachedTitleNames(QString ensembleId);

    // The cache only.
    QCoro::Task<QSet<QString>> cachedRemovedTitleIds(QString ensembleId);
    QCoro::Task<QSet<QString>> cachedNoPartTitleIds(QString ensembleId);
    QCoro::Task<QSet<QString>> cachedTacetTitleIds(QString ensembleId);
    QCoro::Task<TacetMap> cachedTacets(QString ensembleId);
    QCoro::Task<QStringList> cachedMyPartIds(QString ensembleId);
    QCoro::Task<std::optional<QString>> lastOpenedReader(QString ensembleId);
    QCoro::Task<> setLastOpenedReader(QString ensembleId, QString text);
    QCoro::Task<std::optional<QString>> lastSelectedPart(QString ensembleId);
    QCoro::Task<> setLastSelectedPart(QString ensembleId, QString partId);
    // The opened database of the ensemble's file.
    QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> ensembleDatabase(QString ensembleId);

    // A chart's PDF bytes. The cache of the current context's ensemble (none
    // in the personal context) gives them by file id, else by blob SHA; else
    // they are downloaded, checked against the SHA-256 the caller or the cache
    // names (a mismatch fails with "download_failed" and nothing is shown or
    // kept), and kept in that cache when it has the file. Only a failed
    // download (or check) fails; a failure to keep them is logged.
    QCoro::Task<QByteArray> fileBytes(QString fileId, QString blobSha);

    // Server operations; the cache learns of them at the next sync.
    QCoro::Task<> setTacet(QString ensembleId, QString titleId, QString partId, QString note);
    QCoro::Task<> clearTacet(QString ensembleId, QString titleId, QString partId);
    // Uploads the bytes, then attaches the server's SHA to the part's slot.
    QCoro::Task<RemoteFile> uploadAndAttach(QString ensembleId, QString titleId, QString partId, QByteArray bytes,
                                            QString filename);
    QCoro::Task<> detachFile(QString ensembleId, QString titleId, QString partId);

private:
    EnsembleHost &m_host;
    ApiClient *m_client;
};
