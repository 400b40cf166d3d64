/*
 * Stores setlists and their ordered entries through coroutines. A method that needs a result
 * copies m_db, awaits _init() for the open database, then reads with select() or changes rows
 * inside writeTransaction(); updates and deletes of one statement go through write(). Order lives
 * in setlist_items.order_index: appendEntry() extends it, reorder() rewrites it and kEntryQuery
 * sorts by it. The batch methods run one savepoint per step inside a single transaction.
 */
#include "data/music/services/setlist_db_service.h"

#include "core/db/sqlite_encrypted_db.h"
#include "data/music/models/row_values.h"

namespace {
// Both setlist_items and files have an id column, so the aliases keep the entry's own id (item_id)
// apart from the chart's (file_id). The one bound value is the setlist id.
const QString kEntryQuery = QStringLiteral(
    "SELECT setlist_items.id AS item_id, setlist_items.setlist_id AS setlist_id, "
    "setlist_items.file_id AS file_id, setlist_items.order_index AS order_index, "
    "files.name AS file_name, files.mime AS mime "
    "FROM setlist_items INNER JOIN files ON setlist_items.file_id = files.id "
    "WHERE setlist_items.setlist_id = ? ORDER BY setlist_items.order_index ASC");

// The next order index of a setlist is read and used in one transaction, so
// that two appends never share an index.
qint64 appendEntry(SqliteConnection &c, qint64 setlistId, qint64 fileId)
{
    // MAX over no rows is NULL, and NULL + 1 stays NULL, so COALESCE turns an empty setlist into
    // 0. Gaps are not refilled: with indexes 0, 1, 2 and entry 1 removed, the next one is still 3.
    const qint64 order = c.selectOne(QStringLiteral("SELECT COALESCE(MAX(order_index) + 1, 0) AS next FROM setlist_items "
                                                    "WHERE setlist_id = ?"),
                                     {setlistId})
                             .value(QStringLiteral("next"))
                             .toLongLong();
    return c
        .selectOne(QStringLiteral("INSERT INTO setlist_items (setlist_id, file_id, order_index) VALUES (?, ?, ?) "
                                  "RETURNING id"),
                   {setlistId, fileId, order})
        .value(QStringLiteral("id"))
        .toLongLong();
}
} // namespace

QCoro::Task<SetlistList> SetlistDbService::list()
{
    // The coroutine frame holds its own copy of the handle, so nothing after the first suspension
    // reads a member of this object.
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_return recordsFromRows<Setlist>(co_await db->select(
        QStringLiteral("SELECT id, name, created_at, last_opened_at FROM setlists ORDER BY created_at DESC")));
}

QCoro::Task<qint64> SetlistDbService::create(QString name)
{
    auto handle = m_db;
    // Read before the first wait, so created_at is the time of the call and not the time the
    // database became ready.
    const qint64 now = handle->now();
    auto db = co_await handle->_init();
    co_return co_await db->writeTransaction([name = std::move(name), now](SqliteConnection &c) {
        return c.selectOne(QStringLiteral("INSERT INTO setlists (name, created_at) VALUES (?, ?) RETURNING id"), {name, now})
            .value(QStringLiteral("id"))
            .toLongLong();
    });
}

QCoro::Task<> SetlistDbService::update(qint64 id, QString name)
{
    co_await write(QStringLiteral("UPDATE setlists SET name = ? WHERE id = ?"), {name, id});
}

QCoro::Task<> SetlistDbService::remove(qint64 id)
{
    co_await write(QStringLiteral("DELETE FROM setlists WHERE id = ?"), {id});
}

QCoro::Task<DbBatchOutcome> SetlistDbService::removeAll(QList<qint64> ids)
{
    // With nothing to delete, neither the database nor a write transaction is opened.
    if (ids.isEmpty())
        co_return DbBatchOutcome{};
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_return co_await db->writeTransaction([ids](SqliteConnection &c) {
        return runStepsInSavepoints(c, ids.size(), [&](qsizetype i) {
            c.execute(QStringLiteral("DELETE FROM setlists WHERE id = ?"), {ids[i]});
        });
    });
}

QCoro::Task<> SetlistDbService::setLastOpened(qint64 id)
{
    co_await write(QStringLiteral("UPDATE setlists SET last_opened_at = ? WHERE id = ?"), {m_db->now(), id});
}

QCoro::Task<qint64> SetlistDbService::appendFile(qint64 setlistId, qint64 fileId)
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_return co_await db->writeTransaction(
        [setlistId, fileId](SqliteConnection &c) { return appendEntry(c, setlistId, fileId); });
}

QCoro::Task<DbBatchOutcome> SetlistDbService::appendFiles(QList<qint64> setlistIds, QList<qint64> fileIds)
{
    if (setlistIds.isEmpty() || fileIds.isEmpty())
        co_return DbBatchOutcome{};
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_return co_await db->writeTransaction([setlistIds, fileIds](SqliteConnection &c) {
        return runStepsInSavepoints(c, setlistIds.size() * fileIds.size(), [&](qsizetype i) {
            // Step i is split into a setlist and a chart. With 2 setlists and 3 charts, step 4
            // gives 4 / 3 = 1 and 4 % 3 = 1: the second chart for the second setlist. Each step
            // reads the highest index again, so it counts the entries added by the steps before
            // it.
            appendEntry(c, setlistIds[i / fileIds.size()], fileIds[i % fileIds.size()]);
        });
    });
}

QCoro::Task<> SetlistDbService::reorder(QList<qint64> itemIds)
{
    if (itemIds.isEmpty())
        co_return;
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_await db->writeTransaction([itemIds](SqliteConnection &c) {
        // Entries left out of itemIds keep their old index and can then tie with a renumbered one,
        // so the list should hold the whole setlist.
        for (qsizetype i = 0; i < itemIds.size(); ++i)
            c.execute(QStringLiteral("UPDATE setlist_items SET order_index = ? WHERE id = ?"), {qint64(i), itemIds[i]});
    });
}

QCoro::Task<> SetlistDbService::removeFile(qint64 itemId)
{
    co_await write(QStringLiteral("DELETE FROM setlist_items WHERE id = ?"), {itemId});
}

QCoro::Task<QList<SetlistFileItem>> SetlistDbService::getFiles(qint64 setlistId)
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    co_return recordsFromRows<SetlistFileItem>(co_await db->select(kEntryQuery, {setlistId}));
}

QCoro::Task<std::optional<SetlistWithFiles>> SetlistDbService::getWithFiles(qint64 id)
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    auto setlist = co_await db->selectFirst(
        QStringLiteral("SELECT id, name, created_at, last_opened_at FROM setlists WHERE id = ?"), {id});
    if (!setlist)
        co_return std::nullopt;
    const DbRows files = co_await db->select(kEntryQuery, {id});
    // A setlist without entries still gives a record, with an empty file list; only an unknown id
    // gives none.
    co_return SetlistWithFiles(Setlist::fromRow(*setlist), recordsFromRows<SetlistFileItem>(files));
}
