/*
 * Reaches a chart through three asynchronous functions: one opens its database, one reads its
 * source SHA, one reads its bytes. A source made by fromFunctions returns the functions it was
 * given; without those, each getter wraps the weak repository pointer and the file id in a new
 * closure. The closures copy both, so they stay usable after the source is destroyed, and the
 * repository is checked when a closure is called, not when it is made.
 */
#include "features/home/enhance/enhance_chart_source.h"

#include "core/db/sqlite_encrypted_db.h"
#include "data/music/repositories/music_repository.h"

namespace {
// The repository is held weakly: a late call after the page (or the scope)
// went away fails instead of reaching a closed context.
MusicRepository *requireRepository(const QPointer<MusicRepository> &repository)
{
    if (!repository)
        throw StateError(QStringLiteral("the music repository is gone"));
    return repository.data();
}

// The pointer is taken by value so that the coroutine holds its own copy while suspended, whatever
// happens to the closure that called it.
QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> repositoryDb(QPointer<MusicRepository> repository)
{
    co_return co_await requireRepository(repository)->contextDb();
}

QCoro::Task<std::optional<QString>> repositorySha(QPointer<MusicRepository> repository, qint64 fileId)
{
    // Answered before the repository is looked at, so the default id of -1 yields none even with a
    // null repository.
    if (fileId < 0)
        co_return std::nullopt;
    co_return co_await requireRepository(repository)->sourceSha(fileId);
}

QCoro::Task<std::optional<QByteArray>> repositoryBytes(QPointer<MusicRepository> repository, qint64 fileId)
{
    if (fileId < 0)
        co_return std::nullopt;
    QByteArray bytes = co_await requireRepository(repository)->getContent(fileId);
    co_return bytes;
}
} // namespace

EnhanceChartSource EnhanceChartSource::forLibraryChart(MusicRepository *repository, qint64 fileId)
{
    EnhanceChartSource source;
    source.m_repository = repository;
    source.m_fileId = fileId;
    return source;
}

EnhanceChartSource EnhanceChartSource::fromFunctions(OpenContextDb openDb, SourceShaFn sourceSha, RawBytesFn rawBytes)
{
    EnhanceChartSource source;
    source.m_openDb = std::move(openDb);
    source.m_sourceSha = std::move(sourceSha);
    source.m_rawBytes = std::move(rawBytes);
    return source;
}

OpenContextDb EnhanceChartSource::openDb() const
{
    if (m_openDb)
        return m_openDb;
    return [repository = m_repository] { return repositoryDb(repository); };
}

SourceShaFn EnhanceChartSource::sourceSha() const
{
    if (m_sourceSha)
        return m_sourceSha;
    return [repository = m_repository, id = m_fileId] { return repositorySha(repository, id); };
}

RawBytesFn EnhanceChartSource::rawBytes() const
{
    if (m_rawBytes)
        return m_rawBytes;
    return [repository = m_repository, id = m_fileId] { return repositoryBytes(repository, id); };
}
