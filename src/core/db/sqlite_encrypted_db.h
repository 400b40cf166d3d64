// The handle on one encrypted database file ("app.db" for the personal
// library, "ensemble_<id>.db" per ensemble). Handles come from a registry,
// Databases (core/db/databases.h), one per file name of its directory, and
// open their file lazily: the first statement opens it (one primary
// read-write and five read-only connections, write-ahead log) with the
// registry's passphrase and migrates it; concurrent first uses share that one
// open.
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
//  - The registry's deleteFile()/deleteAll() retire the handles they
//    unregister: a retired handle refuses to open (StateError), so work still
//    in flight on an old handle can never re-create a file that was just
//    deleted or wiped. Ask the registry again for a fresh handle; its first
//    open waits until a running deletion of that name, or a running wipe,
//    has finished.
//  - Without a passphrase source in the registry's environment no file opens
//    (StateError).
//  - All calls come from the UI thread; statements run on worker threads.
#pragma once

#include "core/db/databases.h"
#include "core/db/sqlite_database.h"
#include "core/util/async.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

// A database file name that is not a bare file name.
class InvalidDatabaseName : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
    QString userMessage() const override { return QStringLiteral("The data on this device could not be read or saved."); }
};

class SqliteEncryptedDb : public std::enable_shared_from_this<SqliteEncryptedDb> {
public:
    // --- names -------------------------------------------------------------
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

    // --- one handle ------------------------------------------------------
    const QString &dbName() const { return m_dbName; }
    bool isOpen() const { return bool(m_db); }
    bool isRetired() const { return m_retired; }
    // An open is waiting for the passphrase from the protected store.
    bool awaitingPassphrase() const { return m_awaitingPassphrase; }
    // How the passphrase read of an open ended: its failure, or null when it came.
    struct PassphraseAnswer {
        std::exception_ptr failure;
    };
    // Completes once the passphrase that an open is waiting for has come or
    // failed (at once, with no failure, when no open waits). Whoever gave up
    // on that open still learns what the store answered.
    QCoro::Task<PassphraseAnswer> passphraseOutcome() const;
    // The time stamped on rows, from the registry's clock.
    qint64 now() const;

    // The open database, opening and migrating the file first when needed.
    QCoro::Task<std::shared_ptr<SqliteDatabase>> _init();
    // Completes when the file is closed. Failures are only logged.
    QCoro::Task<> closeDatabase();

    // Databases makes the handles; `files` is what its handles share.
    SqliteEncryptedDb(QString dbName, std::shared_ptr<DatabaseFiles> files)
        : m_dbName(std::move(dbName)), m_files(std::move(files))
    {
    }

private:
    friend class Databases;

    void checkNotRetired() const;
    QCoro::Task<std::shared_ptr<SqliteDatabase>> openFile();
    // Waits for the close that is running, if one is; whether one was.
    QCoro::Task<bool> joinRunningClose();
    QCoro::Task<> closeSet(std::shared_ptr<SqliteDatabase> db);

    const QString m_dbName;
    const std::shared_ptr<DatabaseFiles> m_files;
    std::shared_ptr<SqliteDatabase> m_db;
    SharedTask<std::shared_ptr<SqliteDatabase>> m_open;
    SharedTask<void> m_close;
    bool m_retired = false;
    bool m_awaitingPassphrase = false;
    // The passphrase read of the running open, with how it ended.
    struct PassphraseWait {
        std::shared_ptr<Completion> ended = std::make_shared<Completion>();
        std::exception_ptr failure;
    };
    std::shared_ptr<PassphraseWait> m_passphraseWait;
};
