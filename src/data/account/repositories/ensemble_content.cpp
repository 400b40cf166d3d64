/*
 * Serves ensemble content from the offline cache and turns to the server where a read allows it.
 * The reads and writes that name an ensemble first pass cacheOf, which throws for one this device
 * no longer has, even where the server could still answer. Chart bytes follow a path of their own:
 * the current context's cache, then a download, a checksum and an attempt to store them. The title
 * operations go to the server alone and then report the change to the host, leaving the cache to
 * the next sync.
 */
#include "data/account/repositories/ensemble_content.h"

#include "core/diagnostics/app_log.h"
#include "data/api/blobs_api.h"
#include "data/api/parts_api.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// A read of the cache of an ensemble that is no longer on this device.
class EnsembleNotOnDevice : public AppException {
public:
    using AppException::AppException;
    // The exception's own text, set in cacheOf, carries the ensemble id for the log; userMessage
    // leaves it out.
    QString typeName() const override { return QStringLiteral("EnsembleNotOnDevice"); }
    QString userMessage() const override { return QStringLiteral("This ensemble is no longer on this device."); }
};

// The cache of an ensemble still on this device. The file of one that was left
// (or deleted, or that evicted this device) goes with it, and a handle taken
// after that would create it again: no read or write of its cache starts, as
// no sync of it does.
EnsembleCache cacheOf(const EnsembleHost &host, const QString &ensembleId)
{
    // Must come before the handle is made. In the coroutines below the throw is kept in the task
    // and surfaces when the caller awaits it.
    if (!host.knowsEnsemble(ensembleId))
        throw EnsembleNotOnDevice(QStringLiteral("ensemble %1 is no longer on this device").arg(ensembleId));
    return EnsembleCache(host.databases(), ensembleId);
}
} // namespace

QCoro::Task<QList<RemoteTitle>> EnsembleContent::cachedTitles(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    // One answer for the whole ensemble: once the cache has content, its list is returned as it
    // stands and no request is made.
    if (co_await cache.hasContent())
        co_return co_await cache.listTitles();
    TitlesApi api(m_client);
    co_return co_await api.list(ensembleId);
}

// Decided per title, not per ensemble: a title missing from a filled cache is still asked of the
// server.
QCoro::Task<TitleWithFiles> EnsembleContent::cachedTitle(QString ensembleId, QString titleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    if (std::optional<CachedTitle> cached = co_await cache.title(titleId))
        co_return TitleWithFiles{std::move(cached->title), std::move(cached->files), {}};
    TitlesApi api(m_client);
    co_return co_await api.get(ensembleId, titleId);
}

QCoro::Task<QList<RemoteSetlist>> EnsembleContent::cachedSetlists(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    // hasContent looks at the ensemble's titles, not its setlists. With 12 titles and no setlist
    // cached, the result is an empty list and the server is not asked.
    if (co_await cache.hasContent()) {
        QList<RemoteSetlist> out;
        for (const CachedSetlist &s : co_await cache.listSetlists())
            out.append(RemoteSetlist{s.id, s.name, s.eventDate, s.createdAt});
        co_return out;
    }
    SetlistsApi api(m_client);
    co_return co_await api.list(ensembleId);
}

// Like cachedTitle, this falls back for the single setlist that is missing, even if the cache
// holds others.
QCoro::Task<SetlistWithItems> EnsembleContent::cachedSetlist(QString ensembleId, QString setlistId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    if (std::optional<CachedSetlist> s = co_await cache.setlist(setlistId))
        co_return SetlistWithItems{RemoteSetlist{s->id, s->name, s->eventDate, std::nullopt}, s->titleIds};
    SetlistsApi api(m_client);
    co_return co_await api.get(ensembleId, setlistId);
}

QCoro::Task<QList<EnsemblePart>> EnsembleContent::cachedParts(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    QList<EnsemblePart> out;
    // Both sources give RemotePart, reduced here to the id and name the screens use. As with
    // setlists, a filled cache without parts answers with an empty list.
    if (co_await cache.hasContent()) {
        for (const RemotePart &p : co_await cache.parts())
            out.append(EnsemblePart(p.id, p.name));
        co_return out;
    }
    PartsApi api(m_client);
    for (const RemotePart &p : co_await api.list(ensembleId))
        out.append(EnsemblePart(p.id, p.name));
    co_return out;
}

QCoro::Task<QHash<QString, QString>> EnsembleContent::cachedTitleNames(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    QHash<QString, QString> names = co_await cache.titleNames();
    // The test is the map itself, not hasContent. It is empty when the server is asked, so names
    // from the two sources are never mixed.
    if (!names.isEmpty())
        co_return names;
    TitlesApi api(m_client);
    for (const RemoteTitle &t : co_await api.list(ensembleId))
        names.insert(t.id, t.name);
    co_return names;
}

// From here to ensembleDatabase there is no fallback to the server. The calls still throw when the
// ensemble is no longer on this device.
QCoro::Task<QSet<QString>> EnsembleContent::cachedRemovedTitleIds(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_return co_await cache.removedTitleIds();
}

QCoro::Task<QSet<QString>> EnsembleContent::cachedNoPartTitleIds(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_return co_await cache.noPartTitleIds();
}

QCoro::Task<QSet<QString>> EnsembleContent::cachedTacetTitleIds(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_return co_await cache.tacetTitleIds();
}

QCoro::Task<TacetMap> EnsembleContent::cachedTacets(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_return co_await cache.tacets();
}

QCoro::Task<QStringList> EnsembleContent::cachedMyPartIds(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_return co_await cache.myPartIds();
}

QCoro::Task<std::optional<QString>> EnsembleContent::lastOpenedReader(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_return co_await cache.lastOpenedReader();
}

QCoro::Task<> EnsembleContent::setLastOpenedReader(QString ensembleId, QString text)
{
    // Writes go through the same check as reads: a late save from a screen still open must not
    // create the file of an ensemble that was left.
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_await cache.setLastOpenedReader(std::move(text));
}

QCoro::Task<std::optional<QString>> EnsembleContent::lastSelectedPart(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_return co_await cache.lastSelectedPart();
}

QCoro::Task<> EnsembleContent::setLastSelectedPart(QString ensembleId, QString partId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    co_await cache.setLastSelectedPart(std::move(partId));
}

QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> EnsembleContent::ensembleDatabase(QString ensembleId)
{
    EnsembleCache cache = cacheOf(m_host, ensembleId);
    // The shared pointer keeps the database alive after the local cache object ends. _init is
    // awaited first, so the caller receives it opened, and a failure to open reaches the caller.
    std::shared_ptr<SqliteEncryptedDb> db = cache.db();
    co_await db->_init();
    co_return db;
}

QCoro::Task<QByteArray> EnsembleContent::fileBytes(QString fileId, QString blobSha)
{
    // Always the current context's cache, whichever ensemble the file is of.
    const QString current = m_host.currentEnsembleId();
    // Stays empty in the personal context, for an unusable id or for an ensemble that has gone.
    // Unlike cacheOf this is no error: the chart is then only downloaded and not kept.
    std::optional<EnsembleCache> cache;
    if (!current.isEmpty() && EnsembleCache::isValidId(current) && m_host.knowsEnsemble(current))
        cache.emplace(m_host.databases(), current);

    // Set before the cache is touched, so a failing read cannot lose the caller's SHA. If neither
    // the caller nor the cache names one, the download is not compared with anything.
    std::optional<QString> expected;
    if (!blobSha.isEmpty())
        expected = blobSha;
    if (cache) {
        try {
            if (std::optional<QByteArray> stored = co_await cache->fileContent(fileId))
                co_return *stored;
            // The same PDF may be stored under another file id, and its content then spares the
            // download. Without a SHA from the caller, the one the cache has recorded for this
            // file is used for the later check.
            if (!blobSha.isEmpty()) {
                if (std::optional<QByteArray> same = co_await cache->contentForSha(blobSha))
                    co_return *same;
            } else {
                expected = co_await cache->blobShaOf(fileId);
            }
        } catch (...) {
            // The server still has the chart; the cache only spares the download.
            AppLog::warn(QStringLiteral("could not read chart %1 from the offline cache").arg(fileId),
                         std::current_exception());
        }
    }

    QByteArray bytes = co_await m_client->downloadFileBytes(fileId);
    // Checked before anything is stored or returned, so a damaged download never reaches the
    // cache.
    if (expected) {
        // Hashing runs on a pool thread to keep a large PDF from blocking this one. The lambda
        // holds its own QByteArray, which shares the data and keeps it alive there.
        const QString actual =
            co_await QtConcurrent::run([copy = bytes] { return EnsembleCache::sha256Hex(copy); });
        // Hex digits may come in either case: "AB12" and "ab12" are the same checksum.
        if (actual.compare(*expected, Qt::CaseInsensitive) != 0)
            throw ApiException(502, QStringLiteral("download_failed"),
                               QStringLiteral("The downloaded chart is damaged (its checksum does not match)"));
    }
    if (cache) {
        // The bytes are already checked, so a failed write costs only the offline copy and the
        // caller still gets the chart.
        try {
            co_await cache->putFileContent(fileId, bytes);
        } catch (...) {
            AppLog::warn(QStringLiteral("could not cache chart %1 for offline use").arg(fileId), std::current_exception());
        }
    }
    co_return bytes;
}

QCoro::Task<> EnsembleContent::setTacet(QString ensembleId, QString titleId, QString partId, QString note)
{
    TitlesApi api(m_client);
    // Awaited before the note: if the server refuses, the exception leaves here and the copy is
    // not reported as behind.
    co_await api.setTacet(ensembleId, titleId, partId, note);
    m_host.noteServerChange(ensembleId);
}

QCoro::Task<> EnsembleContent::clearTacet(QString ensembleId, QString titleId, QString partId)
{
    TitlesApi api(m_client);
    co_await api.clearTacet(ensembleId, titleId, partId);
    m_host.noteServerChange(ensembleId);
}

// Attaching needs the SHA that the upload returns, so the two requests cannot run side by side.
// Only attaching changes the title: if it fails after the upload, the exception leaves before
// noteServerChange.
QCoro::Task<RemoteFile> EnsembleContent::uploadAndAttach(QString ensembleId, QString titleId, QString partId,
                                                         QByteArray bytes, QString filename)
{
    BlobsApi blobs(m_client);
    const BlobUploadResult uploaded = co_await blobs.upload(ensembleId, std::move(bytes));
    TitlesApi titles(m_client);
    RemoteFile attached = co_await titles.attach(ensembleId, titleId, partId, uploaded.sha256, filename);
    m_host.noteServerChange(ensembleId);
    co_return attached;
}

QCoro::Task<> EnsembleContent::detachFile(QString ensembleId, QString titleId, QString partId)
{
    TitlesApi api(m_client);
    co_await api.detach(ensembleId, titleId, partId);
    m_host.noteServerChange(ensembleId);
}
