// The registry of the database handles: one handle per file name of one
// directory, each opening its file lazily (see SqliteEncryptedDb), and the
// deletion of those files. The composition root builds the one registry the
// application uses and hands it to whoever opens or deletes a database file;
// a test builds its own over a temporary folder (DbTestEnv) and hands it to
// its root.
//
// A Databases is a handle: its copies share the registry. The handles it made
// share what their opens need (the environment below, the deletions and the
// wipe still running) and keep it alive, so work still in flight when the last
// copy goes finishes or fails cleanly.
//
// All calls come from the UI thread.
#pragma once

#include "core/util/async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class SqliteEncryptedDb;

// Where the files are, what they open with, and the time stamped on their rows.
struct DatabaseEnvironment {
    // The passphrase of every file in `directory` (the directory below, resolved).
    using PassphraseSource = std::function<QCoro::Task<QString>(QString directory)>;
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    // QStandardPaths::AppDataLocation when empty.
    QString directory;
    // Without one no file opens (StateError).
    PassphraseSource passphrase;
    // The system clock when empty. Tests give one whose readings all differ,
    // so that orders by time are fixed without waiting.
    Clock clock;
};

// What the handles of one registry share. Only Databases makes one.
class DatabaseFiles {
public:
    QString directory() const;
    // The directory joined with `dbName`; InvalidDatabaseName for anything
    // that is not a bare file name, before any file is touched.
    QString path(const QString &dbName) const;
    qint64 now() const;
    // The passphrase from the environment's source; StateError without one.
    QCoro::Task<QString> passphrase() const;
    // Completes once no wipe and no deletion of `dbName` is running.
    static QCoro::Task<> waitForDeletions(std::shared_ptr<DatabaseFiles> files, QString dbName);

private:
    friend class Databases;
    explicit DatabaseFiles(DatabaseEnvironment environment) : m_environment(std::move(environment)) {}

    const DatabaseEnvironment m_environment;
    // Deletions still running, by file name, and a running wipe: opens wait for them.
    QHash<QString, SharedTask<void>> m_deletions;
    SharedTask<QStringList> m_wipe;
};

class Databases {
public:
    explicit Databases(DatabaseEnvironment environment);

    // The registered handle for `dbName`, created on first ask. Touches no file.
    std::shared_ptr<SqliteEncryptedDb> handle(const QString &dbName = QStringLiteral("app.db")) const;
    // The directory of the files.
    QString directory() const;
    // The directory joined with `dbName`; InvalidDatabaseName for anything
    // that is not a bare file name (empty, ".", "..", "/", "\", ":", control
    // characters), before any file is touched.
    QString databasePath(const QString &dbName) const;
    // Closes, unregisters (retires) and deletes one file with its "-wal" and
    // "-shm" companions. Missing files are no error.
    QCoro::Task<> deleteFile(QString dbName) const;
    // Closes and retires every handle, empties the registry and deletes every
    // plain file of the directory ending in ".db", ".db-wal" or ".db-shm".
    // Returns the names it could not delete (empty when all went); only a
    // failure to list the directory is thrown.
    QCoro::Task<QStringList> deleteAll() const;

private:
    struct Registry;

    static QCoro::Task<> deleteOne(std::shared_ptr<DatabaseFiles> files, std::shared_ptr<SqliteEncryptedDb> handle,
                                   QString dbName);
    static QCoro::Task<QStringList> wipe(std::shared_ptr<DatabaseFiles> files,
                                         std::vector<std::shared_ptr<SqliteEncryptedDb>> handles);

    std::shared_ptr<Registry> m_registry;
};

// The registry of the root that serves `object` (serviceFor<Databases>);
// StateError when nothing serves it.
Databases databasesFor(const QObject *object);
