#include "data/music/services/setlist_db_service.h"

#include "core/db/sqlite_encrypted_db.h"
#include "data/music/models/row_values.h"

QCoro::Task<SetlistList> SetlistDbService::list()
{
    auto db = m_db;
    co_return recordsFromRows<Setlist>(co_await db->listSetlists());
}

QCoro::Task<qint64> SetlistDbService::create(QString name)
{
    auto db = m_db;
    co_return co_await db->insertSetlist(std::move(name));
}

QCoro::Task<> SetlistDbService::update(qint64 id, QString name)
{
    auto db = m_db;
    co_await db->updateSetlist(id, std::move(name));
}

QCoro::Task<> SetlistDbService::remove(qint64 id)
{
    auto db = m_db;
    co_await db->deleteSetlist(id);
}

QCoro::Task<DbBatchOutcome> SetlistDbService::removeAll(QList<qint64> ids)
{
    auto db = m_db;
    co_return co_await db->deleteSetlists(std::move(ids));
}

QCoro::Task<> SetlistDbService::setLastOpened(qint64 id)
{
    auto db = m_db;
    co_await db->setSetlistLastOpened(id);
}

QCoro::Task<qint64> SetlistDbService::appendFile(qint64 setlistId, qint64 fileId)
{
    auto db = m_db;
    co_return co_await db->appendFileToSetlist(setlistId, fileId);
}

QCoro::Task<DbBatchOutcome> SetlistDbService::appendFiles(QList<qint64> setlistIds, QList<qint64> fileIds)
{
    auto db = m_db;
    co_return co_await db->appendFilesToSetlists(std::move(setlistIds), std::move(fileIds));
}

QCoro::Task<> SetlistDbService::reorder(QList<qint64> itemIds)
{
    auto db = m_db;
    co_await db->reorderSetlistItems(std::move(itemIds));
}

QCoro::Task<> SetlistDbService::removeFile(qint64 itemId)
{
    auto db = m_db;
    co_await db->removeFileFromSetlist(itemId);
}

QCoro::Task<QList<SetlistFileItem>> SetlistDbService::getFiles(qint64 setlistId)
{
    auto db = m_db;
    co_return recordsFromRows<SetlistFileItem>(co_await db->getSetlistFiles(setlistId));
}

QCoro::Task<std::optional<SetlistWithFiles>> SetlistDbService::getWithFiles(qint64 id)
{
    auto db = m_db;
    const std::optional<SetlistWithFilesRows> rows = co_await db->getSetlistWithFiles(id);
    if (!rows)
        co_return std::nullopt;
    co_return SetlistWithFiles(Setlist::fromRow(rows->setlist), recordsFromRows<SetlistFileItem>(rows->files));
}
