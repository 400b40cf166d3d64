// Our own thin layer over the SQLite C API: one connection, statements with
// bound parameters, rows as maps from column name to value. A connection is
// not thread-safe by itself: each one is used by exactly one worker thread
// (see SqliteDatabase), never from the UI thread.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// A result row: column name (or alias) -> qint64, QString, QByteArray (blob),
// double, or a null QVariant.
using DbRow = QVariantMap;
using DbRows = QList<DbRow>;

// An error reported by the engine. code() is SQLite's primary result code.
class SqliteException : public AppException {
public:
    SqliteException(int code, QString message, int extendedCode = -1, int systemError = 0)
        : AppException(std::move(message)), m_code(code), m_extendedCode(extendedCode < 0 ? code : extendedCode),
          m_systemError(systemError)
    {
    }
    QString typeName() const override { return QStringLiteral("SqliteException"); }
    // SQLITE_FULL: the disk; SQLITE_READONLY: the file; anything else: the
    // files on this device.
    QString userMessage() const override
    {
        if (isDiskFull())
            return QStringLiteral("There is no room left on this disk. Free some space and try again.");
        if (isReadOnly())
            return QStringLiteral("The library on this device can't be changed because its file is read-only.");
        return QStringLiteral("The data on this device could not be read or saved.");
    }
    int code() const { return m_code; }
    // The engine's extended result code (for example 4874 for a shared-memory
    // file that could not grow); the code itself when none was known.
    int extendedCode() const { return m_extendedCode; }
    // The operating system's error number behind an I/O failure (0: none).
    int systemError() const { return m_systemError; }
    // The disk (or the file's size limit) had no room for the write: the
    // engine's "database or disk is full", a shared-memory file that could not
    // grow, or an I/O failure whose cause was a full disk.
    bool isDiskFull() const;
    // The file could be read but not written: the engine's "attempt to write
    // a readonly database" (a file or a disk mounted read-only, a file without
    // write permission), or an I/O failure whose cause was a read-only file
    // system.
    bool isReadOnly() const;

private:
    int m_code;
    int m_extendedCode;
    int m_systemError;
};

// True when `error` is a SqliteException that isDiskFull().
bool isDiskFull(std::exception_ptr error);
// True when `error` is a SqliteException that isReadOnly().
bool isReadOnly(std::exception_ptr error);

// A query that had to yield a row yielded none.
class NoRowException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("NoRowException"); }
    QString userMessage() const override { return QStringLiteral("This is no longer on this device."); }
};

class SqliteConnection {
public:
    // Opens `path`; read-write connections create the file when it is missing.
    static std::unique_ptr<SqliteConnection> open(const QString &path, bool readOnly);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    bool isReadOnly() const { return m_readOnly; }

    // Runs one statement (stepping through any rows it yields) and returns the
    // number of rows it changed.
    qint64 execute(const QString &sql, const QVariantList &params = {});
    DbRows select(const QString &sql, const QVariantList &params = {});
    // The first row, or none when the query yields no row.
    std::optional<DbRow> selectFirst(const QString &sql, const QVariantList &params = {});
    // The first row; NoRowException when the query yields none.
    DbRow selectOne(const QString &sql, const QVariantList &params = {});

    // Runs `sql` without throwing; returns SQLite's extended result code (its
    // low byte is the primary code) and the engine's message in *error. Used
    // where the caller decides on retries.
    int tryExecute(const QByteArray &sql, QString *error);

    // Closes the connection; a failure is thrown, the handle is released anyway.
    void close();

    sqlite3 *handle() const { return m_db; }

private:
    SqliteConnection(sqlite3 *db, bool readOnly) : m_db(db), m_readOnly(readOnly) {}
    template <typename OnRow>
    void run(const QString &sql, const QVariantList &params, OnRow onRow);
    [[noreturn]] void fail(int rc) const;

    sqlite3 *m_db = nullptr;
    bool m_readOnly = false;
};

// How far a batch of writes in one transaction got: its first `done` steps
// stand, and `failure` is what stopped the step after them (null when every
// step stood).
struct DbBatchOutcome {
    qsizetype done = 0;
    std::exception_ptr failure;
    // Throws the failure, if there is one.
    void rethrow() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }
};

// Runs step(i) for i = 0 .. count-1 inside the transaction open on `c`, each
// under a savepoint of its own: a step that fails leaves nothing of itself
// behind and ends the batch, while the steps before it stay for the caller's
// commit. When the engine has ended the whole transaction itself (a full disk
// can), the step's failure is thrown, and the caller's transaction rolls back
// with nothing standing.
DbBatchOutcome runStepsInSavepoints(SqliteConnection &c, qsizetype count, const std::function<void(qsizetype)> &step);
