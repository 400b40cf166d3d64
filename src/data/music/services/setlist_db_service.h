// Setlists and their entries of one database file as records, with the
// statements that read and write them. An entry points at a chart by its id;
// entries whose chart is gone stay stored but are never listed. Times come
// from the handle's clock (SqliteEncryptedDb::now).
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
    // Deletes the setlists in the given order in one write transaction, each
    // whole or not at all; stops at the first that fails, and the ones
    // before it stay deleted.
    QCoro::Task<DbBatchOutcome> removeAll(QList<qint64> ids);
    QCoro::Task<> setLastOpened(qint64 id);
    // Adds an entry one past the highest order index the setlist holds (0 for
    // none), read and written in one write transaction, so that two appends
    // never share an index. Returns the new entry's id.
    QCoro::Task<qint64> appendFile(qint64 setlistId, qint64 fileId);
    // Appends every chart of `fileIds`, in that order, to each setlist of
    // `setlistIds`, one setlist after the other, in one write transaction;
    // stops at the first append that fails, and the ones before it stay.
    QCoro::Task<DbBatchOutcome> appendFiles(QList<qint64> setlistIds, QList<qint64> fileIds);
    QCoro::Task<> removeFile(qint64 itemId);
    // Gives the entry itemIds[i] the order index i, for every i, in one write
    // transaction: a running order is never stored half rewritten.
    QCoro::Task<> reorder(QList<qint64> itemIds);
    // Entries joined with their chart, in running order.
    QCoro::Task<QList<SetlistFileItem>> getFiles(qint64 setlistId);
    // None when no setlist has that id.
    QCoro::Task<std::optional<SetlistWithFiles>> getWithFiles(qint64 id);
};
