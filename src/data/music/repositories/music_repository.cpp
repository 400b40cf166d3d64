/*
 * Opens the chart and setlist services of one database and keeps a list model in step with its
 * charts. A repository is handed out only after a first refresh(); later a stored change is
 * followed by another, which reads the whole list again and publishes it. Reads and writes are
 * coroutines, and the object may be destroyed while one is suspended, so they keep the service
 * alive through their own shared_ptr and test a QPointer before touching members again. After
 * dispose(), new calls throw.
 */
#include "data/music/repositories/music_repository.h"

#include "core/db/chart_optimisation_db.h"
#include "core/db/sqlite_connection.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/exceptions/app_exception.h"
#include "core/secure/secure_storage.h"
#include "core/util/async.h"
#include "data/account/models/account_context.h"
#include "data/ensemble_cache/ensemble_cache.h"
#include "data/music/services/music_db_service.h"
#include "data/music/services/setlist_db_service.h"

#include <QPointer>

#include <exception>

// Must be called from inside a catch block, because throw_with_nested attaches the exception being
// handled. If the handle still waits for its passphrase, the key storage is named as the cause
// instead of the plain timeout.
void throwOpeningTimedOut(const Databases &databases, const QString &dbName, const QString &message,
                          const QString &sentence)
{
    if (!databases.handle(dbName)->awaitingPassphrase())
        std::throw_with_nested(RepositoryException(message, sentence));
    // Thrown and caught on the spot to make it the current exception, so that it is what gets
    // nested below.
    try {
        throw KeyringNotAnswering(QStringLiteral("reading %1 had no answer when the time ran out").arg(SecureKeys::dbPass));
    } catch (const KeyringNotAnswering &e) {
        std::throw_with_nested(RepositoryException(message, e.userMessage()));
    }
}

// An ensemble context that carries no ensemble falls back to the personal database.
QString MusicRepository::_getDbName(const AccountContext &context)
{
    if (context.isEnsemble() && context.hasEnsemble())
        return EnsembleCache::databaseName(context.ensemble()->id());
    return QStringLiteral("app.db");
}

QCoro::Task<std::unique_ptr<MusicRepository>> MusicRepository::createForContext(const Databases &databases,
                                                                               const AccountContext &context,
                                                                               RepositoryOpenLimits limits)
{
    return createForDbName(databases, _getDbName(context), limits);
}

// The parameters are copies because a coroutine keeps using them after it suspends, when a
// caller's references may be gone.
QCoro::Task<std::unique_ptr<MusicRepository>> MusicRepository::createForDbName(Databases databases, QString dbName,
                                                                              RepositoryOpenLimits limits)
{
    // Declared outside the try so that the handlers can dispose of a repository whose first read
    // failed; it is still null when a service did not open.
    std::unique_ptr<MusicRepository> repository;
    try {
        auto music = co_await withTimeout(MusicDbService::init(databases, dbName), limits.services);
        auto setlists = co_await SetlistDbService::init(databases, dbName);
        repository = std::make_unique<MusicRepository>(std::move(music), std::move(setlists));
        co_await withTimeout(repository->refresh(), limits.firstRead);
        co_return repository;
    } catch (const TimeoutException &e) {
        if (repository)
            repository->dispose();
        // The cause stays attached: the recovery page tells causes apart.
        throwOpeningTimedOut(databases, dbName,
                             QStringLiteral("Database initialization timed out (%1): %2").arg(dbName, e.message()),
                             QStringLiteral("The library on this device took too long to open."));
    } catch (...) {
        if (repository)
            repository->dispose();
        std::throw_with_nested(RepositoryException(QStringLiteral("Failed to create music repository (%1): %2")
                                                       .arg(dbName, currentExceptionText(std::current_exception())),
                                                   userSentence(std::current_exception())));
    }
}

MusicRepository::MusicRepository(std::shared_ptr<MusicDbService> music, std::shared_ptr<SetlistDbService> setlists,
                                 QObject *parent)
    : QObject(parent), m_music(std::move(music)), m_setlists(std::move(setlists)),
      m_model(new MusicFileListModel(this))
{
    setObjectName(QStringLiteral("MusicFileMeta"));
}

MusicRepository::~MusicRepository() = default;

QString MusicRepository::dbName() const
{
    return m_music->dbName();
}

// Inside a coroutine this throw is stored in the task and reaches the caller when the task is
// awaited.
void MusicRepository::checkUsable() const
{
    if (m_disposed)
        throw StateError(QStringLiteral("MusicRepository of %1 is disposed").arg(dbName()));
}

QCoro::Task<> MusicRepository::refresh()
{
    QPointer self(this);
    checkUsable();
    auto service = m_music;
    // Numbers the reads in starting order. If read 1 is slow and read 2 publishes first, the
    // published number is 2, and read 1 is dropped on its return because 1 < 2.
    const quint64 generation = ++m_refreshStarted;
    MusicFileList files = co_await service->list();
    if (!self)
        co_return;
    // Two refreshes can overlap; a list read earlier never replaces one read later.
    if (generation < m_refreshPublished)
        co_return;
    m_refreshPublished = generation;
    m_model->setFiles(std::move(files));
    Q_EMIT filesChanged();
}

QCoro::Task<qint64> MusicRepository::addPdf(QByteArray bytes, QString name)
{
    QPointer self(this);
    checkUsable();
    auto service = m_music;
    const qint64 id = co_await service->add(std::move(name), QStringLiteral("application/pdf"), std::move(bytes));
    // The row is stored by now, so the id is returned even when the repository is gone and there
    // is no list to refresh.
    if (self)
        co_await self->refresh();
    co_return id;
}

QCoro::Task<> MusicRepository::rename(qint64 id, QString name)
{
    QPointer self(this);
    checkUsable();
    auto service = m_music;
    co_await service->rename(id, std::move(name));
    if (self)
        co_await self->refresh();
}

QCoro::Task<> MusicRepository::remove(qint64 id)
{
    return removeAll({id});
}

QCoro::Task<> MusicRepository::removeAll(QList<qint64> ids)
{
    QPointer self(this);
    checkUsable();
    if (ids.isEmpty())
        co_return;
    auto service = m_music;
    auto db = m_music->db();
    // A chart's digest goes with its row, so it is read before the deletion.
    QList<std::optional<QString>> shas(ids.size());
    // Stops when the repository is destroyed; digests not read stay nullopt, and the cleanup below
    // skips them.
    for (qsizetype i = 0; i < ids.size() && self; ++i)
        shas[i] = co_await self->_shaToForget(ids[i]);
    // Only the first `done` ids are cleaned up: with five ids and done at 3, indexes 0 to 2. A
    // failure is rethrown after that, so the charts that did go also lose their digests and
    // optimisation rows.
    const DbBatchOutcome outcome = co_await service->removeAll(ids);
    for (qsizetype i = 0; i < outcome.done; ++i) {
        if (self)
            self->m_shas.remove(ids[i]);
        // Best effort: a chart is deleted even when its optimisation rows stay.
        if (shas[i] && !shas[i]->isEmpty())
            co_await forgetChartInDb(db, *shas[i]);
    }
    outcome.rethrow();
    if (self)
        co_await self->refresh();
}

QCoro::Task<> MusicRepository::markOpened(qint64 id)
{
    QPointer self(this);
    checkUsable();
    auto service = m_music;
    std::exception_ptr failure;
    try {
        co_await service->setLastOpened(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The time only orders the library: a disk with no room for it, or a
        // file that cannot be written, keeps no chart from being read.
        if (!isDiskFull(failure) && !isReadOnly(failure))
            std::rethrow_exception(failure);
        AppLog::warn(lcLibrary, QStringLiteral("could not note the opening of chart %1").arg(id), failure);
        // Remembers the opening in memory, so that lastOpenedMeta() can still answer with this
        // chart. Only the latest such opening is held.
        if (self)
            self->m_unstoredOpening = std::pair{id, QDateTime::fromMSecsSinceEpoch(service->db()->now())};
        co_return;
    }
    if (!self)
        co_return;
    // This opening is stored and newer than a remembered one, which would otherwise keep competing
    // with it.
    m_unstoredOpening.reset();
    co_await refresh();
}

QCoro::Task<QByteArray> MusicRepository::getContent(qint64 id)
{
    checkUsable();
    auto service = m_music;
    co_return co_await service->getContent(id);
}

QCoro::Task<std::optional<MusicFileMeta>> MusicRepository::lastOpenedMeta()
{
    QPointer self(this);
    checkUsable();
    auto service = m_music;
    std::optional<MusicFileMeta> stored = co_await service->getLastOpenedMeta();
    if (!self || !m_unstoredOpening)
        co_return stored;
    const auto [id, at] = *m_unstoredOpening;
    // The later time wins and a tie goes to the remembered opening: stored 10:00 against
    // remembered 10:05 goes on to the search below, stored 10:10 is returned here.
    if (stored && stored->lastOpenedAt() > at)
        co_return stored;
    for (const MusicFileMeta &file : files()) {
        // Rebuilt with the remembered time in place of the listed one. mime() turns null into an
        // empty text, so hasMime() is needed to keep a null type null.
        if (file.id() == id)
            co_return MusicFileMeta(file.id(), file.name(), file.hasMime() ? std::optional(file.mime()) : std::nullopt,
                                    file.createdAt(), at);
    }
    // Deleted since (or not listed yet): what is stored stands.
    co_return stored;
}

void MusicRepository::dispose()
{
    if (m_disposed)
        return;
    // Set before the closes start, so that a repeated call returns early and new operations are
    // refused while the closes run detached.
    m_disposed = true;
    // One handle behind both services: the second close joins the first.
    runDetached(m_music->close(), lcDb, QStringLiteral("closing %1 failed").arg(dbName()));
    runDetached(m_setlists->close(), lcDb, QStringLiteral("closing %1 failed").arg(dbName()));
}

// Answers from the cached digests if it can; otherwise callers asking for the same chart at once
// share one read instead of each starting their own.
QCoro::Task<std::optional<QString>> MusicRepository::sourceSha(qint64 id)
{
    QPointer self(this);
    checkUsable();
    if (const auto known = m_shas.constFind(id); known != m_shas.constEnd())
        co_return *known;
    SharedTask<std::optional<QString>> &running = m_shaReads[id];
    if (!running.isValid() || running.isDone()) {
        // The lambda captures nothing and takes its values as parameters, which live in the
        // coroutine frame; captures would die with the temporary lambda at the first suspension.
        running = SharedTask<std::optional<QString>>::start(
            [](std::shared_ptr<MusicDbService> music, qint64 id) -> QCoro::Task<std::optional<QString>> {
                co_return co_await music->getSha(id);
            }(m_music, id));
    }
    // A copy, because `running` refers into m_shaReads, and that entry can be erased or replaced
    // while this call is suspended.
    const SharedTask<std::optional<QString>> read = running;
    std::exception_ptr error;
    std::optional<QString> sha;
    try {
        sha = co_await read.wait();
    } catch (...) {
        error = std::current_exception();
    }
    // The first awaiter back settles the read: a digest is kept, a failure or
    // a chart not there is asked again next time.
    if (self) {
        // The isDone() test spares a newer read that another caller has started under the same id
        // in the meantime.
        if (const auto it = m_shaReads.constFind(id); it != m_shaReads.constEnd() && it->isDone())
            m_shaReads.erase(it);
        // An absent or empty digest is not cached, so a later call reads it again.
        if (sha && !sha->isEmpty() && !m_disposed)
            m_shas.insert(id, *sha);
    }
    if (error)
        std::rethrow_exception(error);
    co_return sha;
}

// Turns a failed digest read into nullopt, so that removeAll() still deletes the chart and only
// leaves its optimisation rows alone.
QCoro::Task<std::optional<QString>> MusicRepository::_shaToForget(qint64 id)
{
    try {
        co_return co_await sourceSha(id);
    } catch (...) {
        AppLog::warn(lcLibrary, QStringLiteral("could not forget the optimisation rows of chart %1").arg(id),
                     std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> MusicRepository::contextDb()
{
    // Hands out shared ownership of the database object, so the pointer stays valid after this
    // repository is destroyed.
    checkUsable();
    co_return m_music->db();
}
