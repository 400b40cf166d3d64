// Charts of one database file as records. A thin layer: each operation runs
// exactly one statement of the database handle and converts its rows.
// Making a service touches no file; the first statement opens it.
#pragma once

#include "data/music/models/music_file.h"
#include "core/db/sqlite_connection.h"
#include "data/music/services/db_service_base.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class MusicDbService : public DbService<MusicDbService> {
public:
    using DbService::DbService;

    // Newest import first.
    QCoro::Task<MusicFileList> list();
    // The row always gets "application/pdf" and the SHA-256 of the bytes;
    // `mime` is not passed on. Completes with the new id.
    QCoro::Task<qint64> add(QString name, QString mime, QByteArray bytes);
    // Fails when no row has that id.
    QCoro::Task<QByteArray> getContent(qint64 id);
    QCoro::Task<> setLastOpened(qint64 id);
    QCoro::Task<std::optional<MusicFileMeta>> getLastOpenedMeta();
    QCoro::Task<> remove(qint64 id);
    // In one transaction, stopping at the first failure (see deleteFiles).
    QCoro::Task<DbBatchOutcome> removeAll(QList<qint64> ids);
    QCoro::Task<> rename(qint64 id, QString name);
};
