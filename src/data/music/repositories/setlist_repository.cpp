/*
 * Keeps a published list model in step with the setlists of one database file. Creating, renaming,
 * deleting or noting an opening goes to the service first and then through refresh(), which reads
 * the whole list again and publishes it. Work on the entries inside a setlist goes to the service
 * alone and publishes nothing. Operations pass checkUsable() on entry, and dispose() sets the flag
 * it tests before it starts closing the file.
 */
#include "data/music/repositories/setlist_repository.h"

#include "core/db/sqlite_connection.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/services/setlist_db_service.h"

#include <QPointer>

#include <exception>

// Not a coroutine itself: the file name is worked out and `databases` copied before this returns,
// so neither reference has to outlive the call.
QCoro::Task<std::unique_ptr<SetlistRepository>> SetlistRepository::initializeForContext(const Databases &databases,
                                                                                       const AccountContext &context,
                                                                                       RepositoryOpenLimits limits)
{
    // Both repositories of one scope work on one file.
    return initializeForDbName(databases, MusicRepository::_getDbName(context), limits);
}

// `databases` and `dbName` are taken by value because the coroutine still needs them after its
// suspensions, in the time-out handler too.
QCoro::Task<std::unique_ptr<SetlistRepository>> SetlistRepository::initializeForDbName(Databases databases, QString dbName,
                                                                                      RepositoryOpenLimits limits)
{
    // Declared outside the try so that both handlers can dispose a repository whose first refresh
    // failed.
    std::unique_ptr<SetlistRepository> repository;
    try {
        auto service = co_await withTimeout(SetlistDbService::init(databases, dbName), limits.services);
        repository = std::make_unique<SetlistRepository>(std::move(service));
        co_await withTimeout(repository->refresh(), limits.firstRead);
        co_return repository;
    } catch (const TimeoutException &e) {
        // Either limit can lead here; the pointer is still null when the service was the late one,
        // and then there is nothing to dispose.
        if (repository)
            repository->dispose();
        // The cause stays attached: the recovery page tells causes apart.
        throwOpeningTimedOut(databases, dbName, QStringLiteral("Database initialization timed out: ") + e.message(),
                             QStringLiteral("The setlists on this device took too long to open."));
    } catch (...) {
        if (repository)
            repository->dispose();
        // Has to be called inside the handler: std::throw_with_nested attaches the exception being
        // handled as the cause.
        std::throw_with_nested(RepositoryException(QStringLiteral("Failed to initialize setlist repository: ") +
                                                       currentExceptionText(std::current_exception()),
                                                   userSentence(std::current_exception())));
    }
}

// The model is a QObject child of the repository and is deleted with it, so pages must not keep
// the pointer longer.
SetlistRepository::SetlistRepository(std::shared_ptr<SetlistDbService> service, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_model(new SetlistListModel(this))
{
    setObjectName(QStringLiteral("Setlists"));
}

SetlistRepository::~SetlistRepository() = default;

// Still works after dispose(), which leaves m_service in place; the message in checkUsable()
// depends on that.
QString SetlistRepository::dbName() const
{
    return m_service->dbName();
}

// Tests only at the moment of the call. An operation already waiting when dispose() runs meets the
// check again if it ends in refresh(), and then throws StateError.
void SetlistRepository::checkUsable() const
{
    if (m_disposed)
        throw StateError(QStringLiteral("SetlistRepository of %1 is disposed").arg(dbName()));
}

QCoro::Task<> SetlistRepository::refresh()
{
    // Becomes null if the repository is destroyed during the await; no member may be touched after
    // the await without testing it.
    QPointer self(this);
    checkUsable();
    auto service = m_service;
    // Numbers the reads in starting order. If read 1 and read 2 overlap and 2 finishes first,
    // m_refreshPublished is 2 and the late read 1 is dropped; if 1 finishes first, both are
    // published in turn. A read that fails just leaves its number unused.
    const quint64 generation = ++m_refreshStarted;
    SetlistList setlists = co_await service->list();
    if (!self)
        co_return;
    // A list read earlier never replaces one read later.
    if (generation < m_refreshPublished)
        co_return;
    m_refreshPublished = generation;
    // The model is filled before the signal because setlists() reads from it, so handlers already
    // see the new list.
    m_model->setSetlists(std::move(setlists));
    Q_EMIT setlistsChanged();
}

// The setlist is stored before the list is read again, so a failure of that refresh reaches the
// caller in place of the id.
QCoro::Task<qint64> SetlistRepository::create(QString name)
{
    QPointer self(this);
    checkUsable();
    auto service = m_service;
    const qint64 id = co_await service->create(std::move(name));
    // With the repository gone only the publishing is skipped; the id is still returned.
    if (self)
        co_await self->refresh();
    co_return id;
}

QCoro::Task<> SetlistRepository::update(qint64 id, QString name)
{
    QPointer self(this);
    checkUsable();
    auto service = m_service;
    co_await service->update(id, std::move(name));
    if (self)
        co_await self->refresh();
}

QCoro::Task<> SetlistRepository::remove(qint64 id)
{
    // A batch of one, so the disposal check, the failure and the refresh follow the same path as
    // in removeAll().
    return removeAll({id});
}

QCoro::Task<> SetlistRepository::removeAll(QList<qint64> ids)
{
    QPointer self(this);
    checkUsable();
    // Nothing to delete means no transaction and no refresh, but a disposed repository has already
    // thrown above.
    if (ids.isEmpty())
        co_return;
    // The service hands a failure back as a value, and rethrow() raises it here, ahead of the
    // refresh. With ids 4, 7, 9 and a failure at 7, setlist 4 is gone, 9 was not tried and the
    // model still shows all three.
    auto service = m_service;
    (co_await service->removeAll(std::move(ids))).rethrow();
    if (self)
        co_await self->refresh();
}

QCoro::Task<> SetlistRepository::markOpened(qint64 id)
{
    QPointer self(this);
    checkUsable();
    auto service = m_service;
    std::exception_ptr failure;
    try {
        co_await service->setLastOpened(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only a full disk or a read-only file is tolerated; other failures go on to the caller.
        if (!isDiskFull(failure) && !isReadOnly(failure))
            std::rethrow_exception(failure);
        // Returns without a refresh, since nothing was stored that the list could show.
        AppLog::warn(lcLibrary, QStringLiteral("could not note the opening of setlist %1").arg(id), failure);
        co_return;
    }
    if (self)
        co_await self->refresh();
}

QCoro::Task<qint64> SetlistRepository::addFile(qint64 setlistId, qint64 fileId)
{
    // No QPointer is needed, as no member is used after the await. setlistsChanged() is not
    // emitted either, so whoever shows the entries has to ask getFiles() or getWithFiles() again.
    checkUsable();
    auto service = m_service;
    // Past the highest index, not the entry count: after a removal in the
    // middle the count would repeat an index that is still in use. The index
    // is read and used in one transaction, so overlapping appends never share one.
    co_return co_await service->appendFile(setlistId, fileId);
}

QCoro::Task<> SetlistRepository::addFiles(QList<qint64> setlistIds, QList<qint64> fileIds)
{
    checkUsable();
    // For setlists 1, 2 and charts 5, 6 the order is 5 and 6 to setlist 1, then 5 and 6 to setlist
    // 2; a failure at the third append leaves setlist 1 with both.
    auto service = m_service;
    (co_await service->appendFiles(std::move(setlistIds), std::move(fileIds))).rethrow();
}

QCoro::Task<> SetlistRepository::removeFile(qint64 itemId)
{
    checkUsable();
    auto service = m_service;
    co_await service->removeFile(itemId);
}

QCoro::Task<> SetlistRepository::reorderFiles(QList<SetlistFileItem> items)
{
    checkUsable();
    auto service = m_service;
    // Only the ids are passed on: the place in the list decides the new order, whatever index an
    // item still carries.
    QList<qint64> itemIds;
    itemIds.reserve(items.size());
    for (const SetlistFileItem &item : items)
        itemIds << item.itemId();
    // One transaction: a failure or a close midway never leaves two entries
    // with one index or the order half written.
    co_await service->reorder(std::move(itemIds));
}

QCoro::Task<QList<SetlistFileItem>> SetlistRepository::getFiles(qint64 setlistId)
{
    checkUsable();
    auto service = m_service;
    co_return co_await service->getFiles(setlistId);
}

QCoro::Task<std::optional<SetlistWithFiles>> SetlistRepository::getWithFiles(qint64 id)
{
    checkUsable();
    auto service = m_service;
    co_return co_await service->getWithFiles(id);
}

// No value means that nothing was remembered for this setlist, which differs from 0, a valid
// index.
std::optional<int> SetlistRepository::getLastOpenedIndex(qint64 setlistId) const
{
    const auto it = m_lastOpenedIndexes.constFind(setlistId);
    if (it == m_lastOpenedIndexes.constEnd())
        return std::nullopt;
    return *it;
}

void SetlistRepository::setLastOpenedIndex(qint64 setlistId, int index)
{
    // There is no upper bound here, so a caller that reads the index back has to fit it to the
    // entries the setlist has by then.
    if (index >= 0)
        m_lastOpenedIndexes.insert(setlistId, index);
}

void SetlistRepository::dispose()
{
    if (m_disposed)
        return;
    // Set before the close starts, so that no new operation can slip in and open the file again.
    m_disposed = true;
    // Not awaited: dispose() returns while the close may still be running, and a failure has no
    // caller to reach.
    runDetached(m_service->close(), lcDb, QStringLiteral("closing %1 failed").arg(dbName()));
}
