/*
 * Hands out one shared handle per database name and deletes database files, singly or all
 * together. The registry lists the current handles, while a separate shared object holds the
 * environment and the running deletions, so a handle can go on using it after leaving the
 * registry. Both kinds of deletion take their handles out of the registry and retire them before
 * the first wait, then close them and remove the files on a worker. waitForDeletions lets a caller
 * hold until no recorded deletion concerns its name.
 */
#include "core/db/databases.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/util/service_registry.h"
#include "core/util/workers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <vector>

namespace {
// Deletes `path` when it exists; a file that vanished meanwhile is no error.
void removeIfPresent(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return;
    // Existence is checked again after a failed remove, so only a file that is still there raises
    // the error.
    if (!file.remove() && QFileInfo::exists(path))
        throw AppException(QStringLiteral("could not delete %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
}

// Deletes every plain file of `dir` ending in ".db", ".db-wal" or ".db-shm";
// the names it could not delete.
QStringList removeDatabaseFiles(const QString &dir)
{
    QStringList failed;
    QDir directory(dir);
    if (!directory.exists())
        return failed;
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An unreadable directory also yields an empty listing; without this check it would look like
    // one with nothing to delete.
    if (!QFileInfo(dir).isReadable())
        throw AppException(QStringLiteral("could not list %1").arg(dir));
    for (const QFileInfo &info : entries) {
        const QString name = info.fileName();
        // Symbolic links are left in place, even when their name ends in ".db".
        if (!info.isFile() || info.isSymLink())
            continue;
        if (!(name.endsWith(QLatin1String(".db")) || name.endsWith(QLatin1String(".db-wal"))
              || name.endsWith(QLatin1String(".db-shm"))))
            continue;
        if (!QFile::remove(info.absoluteFilePath()) && QFileInfo::exists(info.absoluteFilePath()))
            failed << name;
    }
    return failed;
}
} // namespace

// --- what the handles share ----------------------------------------------------

QString DatabaseFiles::directory() const
{
    // An empty directory in the environment selects the platform's application data location.
    if (!m_environment.directory.isEmpty())
        return m_environment.directory;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString DatabaseFiles::path(const QString &dbName) const
{
    // The name is checked before it is joined to the directory, so each path built here has passed
    // that check.
    SqliteEncryptedDb::checkBareName(dbName);
    return QDir(directory()).filePath(dbName);
}

qint64 DatabaseFiles::now() const
{
    return m_environment.clock ? m_environment.clock() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<QString> DatabaseFiles::passphrase() const
{
    if (!m_environment.passphrase)
        throw StateError(QStringLiteral("No protected store holds the database passphrase."));
    // A copy: the source's run may outlive this call's caller.
    const DatabaseEnvironment::PassphraseSource source = m_environment.passphrase;
    co_return co_await source(directory());
}

// Pointer and name are taken by value because the coroutine may outlast its caller's variables.
// After each wait the loop starts again from the wipe, since another wipe or deletion may have
// begun meanwhile; it returns only when one pass finds neither running.
QCoro::Task<> DatabaseFiles::waitForDeletions(std::shared_ptr<DatabaseFiles> files, QString dbName)
{
    while (true) {
        if (files->m_wipe.isRunning()) {
            co_await files->m_wipe.settled();
            continue;
        }
        const SharedTask<void> deletion = files->m_deletions.value(dbName);
        if (deletion.isRunning()) {
            co_await deletion.settled();
            continue;
        }
        co_return;
    }
}

// --- the registry ----------------------------------------------------------------

struct Databases::Registry {
    // What the handles share; they keep it alive, the registry does not need them to.
    std::shared_ptr<DatabaseFiles> files;
    // In first-ask order.
    std::vector<std::shared_ptr<SqliteEncryptedDb>> handles;
};

// Waits, closes, then deletes, in that order, so the files go only after the handle has been
// closed. The handle may be null when the name was never asked for.
QCoro::Task<> Databases::deleteOne(std::shared_ptr<DatabaseFiles> files, std::shared_ptr<SqliteEncryptedDb> handle,
                                   QString dbName)
{
    // Another deletion of the same name finishes first.
    co_await files->m_deletions.value(dbName).settled();
    if (handle)
        co_await handle->closeDatabase();
    const QString path = files->path(dbName);
    // For "a.db" this removes "a.db", "a.db-wal" and "a.db-shm" in turn, off the calling thread.
    // If one cannot be deleted, the exception leaves those after it in place.
    co_await onWorker([path] {
        removeIfPresent(path);
        removeIfPresent(path + QStringLiteral("-wal"));
        removeIfPresent(path + QStringLiteral("-shm"));
    });
}

Databases::Databases(DatabaseEnvironment environment)
    : m_registry(std::make_shared<Registry>(
          Registry{std::shared_ptr<DatabaseFiles>(new DatabaseFiles(std::move(environment))), {}}))
{
}

// The same name gives the same handle until a deletion takes it out of the registry; the next
// request then makes a new one.
std::shared_ptr<SqliteEncryptedDb> Databases::handle(const QString &dbName) const
{
    for (const auto &h : m_registry->handles) {
        if (h->dbName() == dbName)
            return h;
    }
    auto handle = std::make_shared<SqliteEncryptedDb>(dbName, m_registry->files);
    m_registry->handles.push_back(handle);
    return handle;
}

QString Databases::directory() const
{
    return m_registry->files->directory();
}

QString Databases::databasePath(const QString &dbName) const
{
    return m_registry->files->path(dbName);
}

QCoro::Task<> Databases::deleteFile(QString dbName) const
{
    SqliteEncryptedDb::checkBareName(dbName);
    const std::shared_ptr<DatabaseFiles> files = m_registry->files;
    std::shared_ptr<SqliteEncryptedDb> handle;
    auto &handles = m_registry->handles;
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        if ((*it)->dbName() == dbName) {
            // The pointer is copied before erase, which invalidates the iterator, and the loop
            // ends there because a name has at most one handle.
            handle = *it;
            handles.erase(it);
            break;
        }
    }
    // Retired at once, so nothing holding the old handle can open it again
    // while the files go.
    if (handle)
        handle->m_retired = true;
    // deleteOne runs up to its first suspension before the insert below, so its lookup finds an
    // earlier deletion of this name. Registering first would make it wait for itself.
    auto deletion = SharedTask<void>::start(deleteOne(files, handle, dbName));
    if (deletion.isRunning())
        files->m_deletions.insert(dbName, deletion);
    co_await deletion.wait();
    // A later deletion of the same name may have taken this slot during the wait, so the entry is
    // erased only when the task in it is done.
    auto it = files->m_deletions.find(dbName);
    if (it != files->m_deletions.end() && it->isDone())
        files->m_deletions.erase(it);
}

QCoro::Task<QStringList> Databases::wipe(std::shared_ptr<DatabaseFiles> files,
                                         std::vector<std::shared_ptr<SqliteEncryptedDb>> handles)
{
    for (auto &h : handles) {
        try {
            co_await h->closeDatabase();
        } catch (...) {
            // Its files go all the same; a handle left open keeps them on
            // some systems, which the list of files not deleted then shows.
            AppLog::warn(lcDb, QStringLiteral("closing %1 before the wipe failed").arg(h->dbName()),
                         std::current_exception());
        }
    }
    // Deletions of single files that were already running finish first.
    const QHash<QString, SharedTask<void>> running = files->m_deletions;
    for (const auto &deletion : running)
        co_await deletion.settled();
    const QString dir = files->directory();
    // The result lists the names that could not be deleted, so an empty list means none was left
    // over; a directory that cannot be listed throws instead.
    co_return co_await onWorker([dir] { return removeDatabaseFiles(dir); });
}

// Everything up to the start of the wipe happens without suspending, so a handle requested during
// the wipe is a new one and not among those being closed.
QCoro::Task<QStringList> Databases::deleteAll() const
{
    const std::shared_ptr<DatabaseFiles> files = m_registry->files;
    auto handles = std::move(m_registry->handles);
    // A moved-from vector has no guaranteed content; clear makes it definitely empty.
    m_registry->handles.clear();
    for (auto &h : handles)
        h->m_retired = true;
    auto running = SharedTask<QStringList>::start(wipe(files, std::move(handles)));
    // Recorded so that waitForDeletions holds back callers for every database name, not just one.
    if (running.isRunning())
        files->m_wipe = running;
    co_return co_await running.wait();
}

// Returns a copy that shares the registry with the service, so handles asked for through either
// are the same. Throws when no such service is found for the object.
Databases databasesFor(const QObject *object)
{
    const Databases *databases = serviceFor<Databases>(object);
    if (!databases)
        throwNoService("Databases");
    return *databases;
}
