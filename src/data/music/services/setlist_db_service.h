// Setlists and their entries of one database file as records; each operation
// runs exactly one statement of the database handle.
#pragma once

#include "data/music/models/setlist.h"
#include "core/db/sqlite_connection.h"
#include "data/music/services/db_service_base.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class SetlistDbService : public DbService<SetlistDbService> {
public:
    using DbService::DbService;

    // Newest first.
    QCoro::Task<SetlistList> list();
    QCoro::Task<qint64> create(QString name);
    QCoro::Task<> update(qint64 id, QString name);
    QCoro::Task<> remove(qint64 id);
    // In one transaction, stopping at the first failure (see deleteSetlists).
    QCoro::Task<DbBatchOutcome> removeAll(QList<qint64> ids);
    QCoro::Task<> setLastOpened(qint64 id);
    // Past the highest order index, in one write transaction.
    QCoro::Task<qint64> appendFile(qint64 setlistId, qint64 fileId);
    // Every file to every setlist, in one write transaction (see appendFilesToSetlists).
    QCoro::Task<DbBatchOutcome> appendFiles(QList<qint64> setlistIds, QList<qint64> fileIds);
    QCoro::Task<> removeFile(qint64 itemId);
    // Every entry's position in `itemIds` as its order index, in one write transaction.
    QCoro::Task<> reorder(QList<qint64> itemIds);
    // Entries joined with their chart, in running order.
    QCoro::Task<QList<SetlistFileItem>> getFiles(qint64 setlistId);
    // None when no setlist has that id.
    QCoro::Task<std::optional<SetlistWithFiles>> getWithFiles(qint64 id);
};
