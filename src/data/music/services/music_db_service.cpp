#include "data/music/services/music_db_service.h"

#include "core/db/sqlite_encrypted_db.h"

QCoro::Task<MusicFileList> MusicDbService::list()
{
    auto db = m_db;
    co_return recordsFromRows<MusicFileMeta>(co_await db->listFiles());
}

QCoro::Task<qint64> MusicDbService::add(QString name, QString mime, QByteArray bytes)
{
    Q_UNUSED(mime);
    auto db = m_db;
    co_return co_await db->insertFile(std::move(bytes), std::move(name));
}

QCoro::Task<QByteArray> MusicDbService::getContent(qint64 id)
{
    auto db = m_db;
    co_return co_await db->getFileContent(id);
}

QCoro::Task<> MusicDbService::setLastOpened(qint64 id)
{
    auto db = m_db;
    co_await db->setLastOpened(id);
}

QCoro::Task<std::optional<MusicFileMeta>> MusicDbService::getLastOpenedMeta()
{
    auto db = m_db;
    const std::optional<DbRow> row = co_await db->getLastOpenedMeta();
    if (!row)
        co_return std::nullopt;
    co_return MusicFileMeta::fromRow(*row);
}

QCoro::Task<> MusicDbService::remove(qint64 id)
{
    auto db = m_db;
    co_await db->deleteFile(id);
}

QCoro::Task<DbBatchOutcome> MusicDbService::removeAll(QList<qint64> ids)
{
    auto db = m_db;
    co_return co_await db->deleteFiles(std::move(ids));
}

QCoro::Task<> MusicDbService::rename(qint64 id, QString name)
{
    auto db = m_db;
    co_await db->updateFileName(id, std::move(name));
}
