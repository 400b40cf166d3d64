/*
 * Stores and reads charts split over two tables, "files" and "file_contents", linked by the
 * chart's id. Methods await the handle's _init() for an open database, directly or through
 * write(), and then run their statements. Adding and deleting touch both tables inside one write
 * transaction, so a chart's row and its bytes come and go together. The digest is written on
 * import, and getSha() fills it in for rows without one.
 */
#include "data/music/services/music_db_service.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/exceptions/app_exception.h"
#include "core/util/sha256.h"
#include "core/util/workers.h"

namespace {
// Shared by list() and getLastOpenedMeta() so that both give MusicFileMeta::fromRow the same
// columns.
const QString kChartColumns = QStringLiteral("id, name, mime, created_at, last_opened_at");

// Throws rather than returning an empty text, because getSha() takes an empty digest for a missing
// one.
QString chartSha(const QByteArray &bytes)
{
    std::optional<QString> hex = sha256Hex(bytes);
    if (!hex)
        throw RepositoryException(QStringLiteral("the SHA-256 of a chart could not be computed"));
    return *std::move(hex);
}

// Opens no transaction itself; the caller must provide one, or the two deletes could be separated
// by a failure.
void deleteChart(SqliteConnection &c, qint64 id)
{
    c.execute(QStringLiteral("DELETE FROM file_contents WHERE file_id = ?"), {id});
    c.execute(QStringLiteral("DELETE FROM files WHERE id = ?"), {id});
}
} // namespace

QCoro::Task<MusicFileList> MusicDbService::list()
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_return recordsFromRows<MusicFileMeta>(
        co_await db->select(QStringLiteral("SELECT %1 FROM files ORDER BY created_at DESC").arg(kChartColumns)));
}

QCoro::Task<qint64> MusicDbService::add(QString name, QString mime, QByteArray bytes)
{
    Q_UNUSED(mime);
    auto handle = m_db;
    auto db = co_await handle->_init();
    const qint64 now = handle->now();
    co_return co_await db->writeTransaction([bytes = std::move(bytes), name = std::move(name), now](SqliteConnection &c) {
        // Computed before the first insert, so a failure here leaves no row behind.
        const QString sha = chartSha(bytes);
        // RETURNING gives the new id from the insert itself, and the bytes are then stored under
        // it.
        const qint64 id =
            c.selectOne(QStringLiteral("INSERT INTO files (name, mime, created_at, sha) VALUES (?, ?, ?, ?) RETURNING id"),
                        {name, QStringLiteral("application/pdf"), now, sha})
                .value(QStringLiteral("id"))
                .toLongLong();
        c.execute(QStringLiteral("INSERT INTO file_contents (file_id, content) VALUES (?, ?)"), {id, bytes});
        return id;
    });
}

QCoro::Task<QByteArray> MusicDbService::getContent(qint64 id)
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    const DbRow row = co_await db->selectOne(QStringLiteral("SELECT content FROM file_contents WHERE file_id = ?"), {id});
    co_return row.value(QStringLiteral("content")).toByteArray();
}

QCoro::Task<> MusicDbService::setLastOpened(qint64 id)
{
    co_await write(QStringLiteral("UPDATE files SET last_opened_at = ? WHERE id = ?"), {m_db->now(), id});
}

QCoro::Task<std::optional<MusicFileMeta>> MusicDbService::getLastOpenedMeta()
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    // `last_opened_at IS NULL` is 0 for opened charts and 1 for the others, so opened ones sort
    // first. With A opened at 50, B at 80 and C never, B is returned; if none was opened, the
    // newest import is.
    const std::optional<DbRow> row = co_await db->selectFirst(
        QStringLiteral("SELECT %1 FROM files ORDER BY last_opened_at IS NULL, last_opened_at DESC, created_at DESC LIMIT 1")
            .arg(kChartColumns));
    if (!row)
        co_return std::nullopt;
    co_return MusicFileMeta::fromRow(*row);
}

QCoro::Task<std::optional<QString>> MusicDbService::getSha(qint64 id)
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    // The digest alone: the chart's bytes are read only when it has none yet.
    const auto row = co_await db->selectFirst(QStringLiteral("SELECT sha FROM files WHERE id = ?"), {id});
    if (!row)
        co_return std::nullopt;
    const QString stored = row->value(QStringLiteral("sha")).toString();
    // A NULL column also reads as an empty string, so both cases go on to compute the digest.
    if (!stored.isEmpty())
        co_return stored;
    const auto withContent =
        co_await db->selectFirst(QStringLiteral("SELECT content FROM file_contents WHERE file_id = ?"), {id});
    if (!withContent)
        co_return std::nullopt;
    const QByteArray content = withContent->value(QStringLiteral("content")).toByteArray();
    // Hashing a large chart takes time, so it runs on a worker and outside the write transaction.
    const QString sha = co_await onWorker([content] { return chartSha(content); });
    // Stored so that the next call ends at the first select. If the chart was deleted meanwhile,
    // the update matches no row and the digest is still returned.
    co_await db->writeTransaction([sha, id](SqliteConnection &c) {
        c.execute(QStringLiteral("UPDATE files SET sha = ? WHERE id = ?"), {sha, id});
    });
    co_return sha;
}

QCoro::Task<> MusicDbService::remove(qint64 id)
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_await db->writeTransaction([id](SqliteConnection &c) { deleteChart(c, id); });
}

QCoro::Task<DbBatchOutcome> MusicDbService::removeAll(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return DbBatchOutcome{};
    auto handle = m_db;
    auto db = co_await handle->_init();
    // Each chart's two deletes share a savepoint. With ids 3, 8, 5 and a failure at 8, chart 8
    // keeps its row and bytes, 3 stays deleted and 5 is not tried.
    co_return co_await db->writeTransaction([ids](SqliteConnection &c) {
        return runStepsInSavepoints(c, ids.size(), [&](qsizetype i) { deleteChart(c, ids[i]); });
    });
}

QCoro::Task<> MusicDbService::rename(qint64 id, QString name)
{
    // The bytes and the digest stay as they are, so whatever is keyed by the digest still matches
    // after a rename.
    co_await write(QStringLiteral("UPDATE files SET name = ? WHERE id = ?"), {name, id});
}
