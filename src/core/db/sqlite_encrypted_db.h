// The handle on one encrypted database file in the application-support
// directory ("app.db" for the personal library, "ensemble_<id>.db" per
// ensemble). Handles come from a process-wide registry keyed by file name and
// open their file lazily: the first statement opens it (one primary
// read-write and five read-only connections, write-ahead log) and migrates it;
// concurrent first uses share that one open.
//
// Rules worth knowing:
//  - _init() is the only way to the open database (SqliteDatabase); the
//    statements live with the code that owns their tables (the library's
//    services, the ensemble cache, ...) and go through it:
//      auto db = co_await handle->_init();
//      auto rows = co_await db->select("SELECT ... WHERE x = ?", {x});
//      co_await db->writeTransaction([](SqliteConnection &c) { c.execute(...); });
//  - Values are always bound parameters ("?"), never pasted into SQL.
//  - closeDatabase() leaves the handle registered; its next use opens again.
//    An open that starts while a close is running waits for that close.
//  - deleteDatabaseFile()/deleteAllDatabaseFiles() retire the handles they
//    unregister: a retired handle refuses to open (StateError), so work still
//    in flight on an old handle can never re-create a file that was just
//    deleted or wiped. Ask instance() again for a fresh handle; its first open
//    waits until a running deletion of that name has finished.
//  - All calls come from the UI thread; statements run on worker threads.
#pragma once

#include "core/db/sqlite_database.h"
#include "core/util/async.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SecureStorage;

// A database file name that is not a bare file name.
class InvalidDatabaseName : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
    QString userMessage() const override { return QStringLiteral("The data on this device could not be read or saved."); }
};

class SqliteEncryptedDb : public std::enable_shared_from_this<SqliteEncryptedDb> {
public:
    using PassphraseSource = std::function<QCoro::Task<QString>()>;

    // --- registry and files ---------------------------------------------
    // The registered handle for `dbName`, created on first ask. Touches no file.
    static std::shared_ptr<SqliteEncryptedDb> instance(const QString &dbName = QStringLiteral("app.db"));
    // The application-support directory (QStandardPaths::AppDataLocation
    // unless a directory was set with setDatabaseDirectory).
    static QCoro::Task<QString> databaseDirectory();
    // The directory joined with `dbName`; InvalidDatabaseName for anything
    // that is not a bare file name (empty, ".", "..", "/", "\", ":", control
    // characters), before any file is touched.
    static QCoro::Task<QString> _getDatabasePath(QString dbName);
    // Closes, unregisters (retires) and deletes one file with its "-wal" and
    // "-shm" companions. Missing files are no error.
    static QCoro::Task<> deleteDatabaseFile(QString dbName);
    // Closes and retires every handle, empties the registry and deletes every
    // plain file of the directory ending in ".db", ".db-wal" or ".db-shm".
    // Returns the names it could not delete (empty when all went); only a
    // failure to list the directory is thrown.
    static QCoro::Task<QStringList> deleteAllDatabaseFiles();

    // Throws InvalidDatabaseName unless `dbName` is a bare file name.
    static void checkBareName(const QString &dbName);

    // The file of one ensemble: "ensemble_<id>.db" for an id without capitals
    // (the name every earlier version used), and each capital written as "+"
    // and its small letter otherwise ("Ab" -> "ensemble_+ab.db"), so that two
    // ids differing only in case never share a file where the file system
    // ignores case. The id is not checked here.
    static QString ensembleDatabaseName(const QString &ensembleId);
    // The id whose file that is; none for any other name. A name with
    // capitals (written so before ids were mapped) gives the id as written.
    static std::optional<QString> ensembleIdOfDatabaseName(const QString &dbName);

    // Injection points (tests use a temporary folder and a fixed passphrase).
    // Without a passphrase source the files open with the passphrase of the
    // store below (getOrCreateDbPass() for the database directory); with
    // neither, no file opens.
    static void setDatabaseDirectory(const QString &directory); // empty: the default
    static void setPassphraseSource(PassphraseSource source);    // empty: the store's
    // The protected store that holds the passphrase: the composition root sets
    // its own while it lives. Forgetting it only forgets `store` itself, so a
    // root that goes after another one was made leaves the newer one's.
    static void setPassphraseStore(const SecureStorage &store);
    static void forgetPassphraseStore(const SecureStorage &store);
    // The clock behind the times stamped on files and setlists (added, last
    // opened), in milliseconds since the epoch. Tests give one whose readings
    // all differ, so that orders by time are fixed without waiting.
    using Clock = std::function<qint64()>;
    static void setClock(Clock clock); // empty: the system clock

    // --- one handle ------------------------------------------------------
    const QString &dbName() const { return m_dbName; }
    bool isOpen() const { return bool(m_db); }
    bool isRetired() const { return m_retired; }
    // The time stamped on rows (charts and setlists added or opened), in
    // milliseconds since the epoch: the clock set with setClock.
    qint64 now() const;

    // The open database, opening and migrating the file first when needed.
    QCoro::Task<std::shared_ptr<SqliteDatabase>> _init();
    // Completes when the file is closed. Failures are only logged.
    QCoro::Task<> closeDatabase();

    explicit SqliteEncryptedDb(QString dbName) : m_dbName(std::move(dbName)) {}

private:
    QCoro::Task<std::shared_ptr<SqliteDatabase>> openFile();
    QCoro::Task<> closeSet(std::shared_ptr<SqliteDatabase> db);
    static QCoro::Task<> deleteOne(std::shared_ptr<SqliteEncryptedDb> handle, QString dbName);
    static QCoro::Task<QStringList> deleteAll(std::vector<std::shared_ptr<SqliteEncryptedDb>> handles);
    static QCoro::Task<> waitForDeletions(QString dbName);

    const QString m_dbName;
    std::shared_ptr<SqliteDatabase> m_db;
    SharedTask<std::shared_ptr<SqliteDatabase>> m_open;
    SharedTask<void> m_close;
    bool m_retired = false;
};
