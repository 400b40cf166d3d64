// Charts of one database file as records. A thin layer: each operation runs
// exactly one statement of the database handle and converts its rows.
// Making a service touches no file; the first statement opens it.
#pragma once

#include "data/music/models/music_file.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class SqliteEncryptedDb;

class MusicDbService {
public:
    // Takes the registry handle for `dbName`.
    static QCoro::Task<std::shared_ptr<MusicDbService>> init(QString dbName);
    explicit MusicDbService(std::shared_ptr<SqliteEncryptedDb> db);

    const QString &dbName() const;
    const std::shared_ptr<SqliteEncryptedDb> &db() const { return m_db; }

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
    QCoro::Task<> rename(qint64 id, QString name);
    QCoro::Task<> close();

private:
    std::shared_ptr<SqliteEncryptedDb> m_db;
};
