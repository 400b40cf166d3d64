// The charts of one database file as records, with the statements that read
// and write them. A chart's row in "files" holds what is read and changed
// often (name, times, digest); its bytes sit apart in "file_contents", keyed
// by the chart's id, so that listing or opening a chart never reads or
// rewrites them. Making a service touches no file; the first statement opens
// it. Times come from the handle's clock (SqliteEncryptedDb::now).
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
    // NoRowException when there is no such chart.
    QCoro::Task<QByteArray> getContent(qint64 id);
    QCoro::Task<> setLastOpened(qint64 id);
    // Opened charts first, latest opening first, then newest import; none when empty.
    QCoro::Task<std::optional<MusicFileMeta>> getLastOpenedMeta();
    // The stored SHA-256 (computed and stored first when missing, reading the
    // bytes only then); none when there is no such chart.
    QCoro::Task<std::optional<QString>> getSha(qint64 id);
    QCoro::Task<> remove(qint64 id);
    // Deletes the charts in the given order in one write transaction, each
    // chart whole or not at all; stops at the first that fails, and the ones
    // before it stay deleted.
    QCoro::Task<DbBatchOutcome> removeAll(QList<qint64> ids);
    QCoro::Task<> rename(qint64 id, QString name);
};
