/*
 * Runs SQL on one SQLite handle and turns engine errors into exceptions that carry the primary
 * code, the extended code and, for failed statements, the system error. The throwing queries share
 * one path that prepares, binds, steps and hands each row to a callback, whose result decides
 * whether stepping goes on. A separate path reports a result code instead of throwing, for callers
 * that must not be interrupted. Error text belongs to the handle, so it is read before the handle
 * is closed or used again. The batch helper at the end builds on the throwing path and gives each
 * step its own savepoint.
 */
#include "core/db/sqlite_connection.h"

#include <sqlite3.h>

#include <cerrno>
#include <vector>

namespace {
// Without a handle, as when SQLite could not allocate one, only the generic text for the code is
// available.
QString engineMessage(sqlite3 *db, int rc)
{
    const char *msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return QStringLiteral("%1 (code %2)").arg(QString::fromUtf8(msg)).arg(rc);
}

// Finalizes on every path out, so no statement outlives its run.
struct StatementGuard {
    sqlite3_stmt *stmt = nullptr;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

// The type is asked before the value is fetched, since a fetch that converts the value would make
// the reported type unreliable.
QVariant columnValue(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
        // Both are copied out here because SQLite's pointer is good only until the next step.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        // An empty blob is still a (non-null) empty byte array.
        return QVariant(size > 0 ? QByteArray(data, size) : QByteArray(""));
    }
    default:
        return QVariant();
    }
}
} // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString &path, bool readOnly)
{
    sqlite3 *db = nullptr;
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
    // once. EXRESCODE makes calls return extended codes, which is why the primary code is masked
    // out wherever an exception is built.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
                      | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = engineMessage(db, rc);
        // A failed open usually still yields a handle that has to be released; closing a null one
        // does nothing.
        sqlite3_close_v2(db);
        // The low byte is the primary code: 4874 & 0xff is 10, SQLITE_IOERR.
        throw SqliteException(rc & 0xff, message, rc);
    }
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db, readOnly));
}

SqliteConnection::~SqliteConnection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void SqliteConnection::close()
{
    if (!m_db)
        return;
    // Cleared before closing, so a second call does nothing and the destructor cannot close the
    // handle again, even when this throws.
    sqlite3 *db = m_db;
    m_db = nullptr;
    // Unlike the v2 call, this one refuses with SQLITE_BUSY while statements are unfinalized and
    // leaves the handle open, so a forgotten statement is reported.
    const int rc = sqlite3_close(db);
    if (rc != SQLITE_OK) {
        const QString message = engineMessage(db, rc);
        sqlite3_close_v2(db); // released once its last statement is gone
        throw SqliteException(rc & 0xff, message, rc);
    }
}

void SqliteConnection::fail(int rc) const
{
    // The message and system error are collected before unwinding finalizes the statement, while
    // they still describe the failed call.
    throw SqliteException(rc & 0xff, engineMessage(m_db, rc), rc, m_db ? sqlite3_system_errno(m_db) : 0);
}

bool SqliteException::isDiskFull() const
{
    // The shared-memory case is told by its extended code alone, without a system error.
    if (m_code == SQLITE_FULL || m_extendedCode == SQLITE_IOERR_SHMSIZE)
        return true;
#ifdef Q_OS_WIN
    // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL
    return m_code == SQLITE_IOERR && (m_systemError == 39 || m_systemError == 112);
#else
    return m_code == SQLITE_IOERR && m_systemError == ENOSPC;
#endif
}

bool SqliteException::isReadOnly() const
{
    // Testing the primary code covers every extended form of SQLITE_READONLY too.
    if (m_code == SQLITE_READONLY)
        return true;
#ifdef Q_OS_WIN
    // ERROR_WRITE_PROTECT
    return m_code == SQLITE_IOERR && m_systemError == 19;
#else
    return m_code == SQLITE_IOERR && m_systemError == EROFS;
#endif
}

bool isReadOnly(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException &e) {
        // A type test: it reads what failed; the caller handles the failure.
        return e.isReadOnly();
    } catch (...) {
        // Not an SQLite failure, so not a read-only file.
        return false;
    }
}

bool isDiskFull(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException &e) {
        // A type test: it reads what failed; the caller handles the failure.
        return e.isDiskFull();
    } catch (...) {
        // Not an SQLite failure, so not a full disk.
        return false;
    }
}

// `onRow` sees the statement at each row and returns true to go on or false to stop; what it needs
// from the row it must copy before returning.
template <typename OnRow>
void SqliteConnection::run(const QString &sql, const QVariantList &params, OnRow onRow)
{
    if (!m_db)
        throw SqliteException(SQLITE_MISUSE, QStringLiteral("connection is closed"));
    const QByteArray utf8 = sql.toUtf8();
    StatementGuard guard;
    // No tail pointer is passed, so only the first statement in `sql` is compiled and run.
    int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), 0, &guard.stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    if (!guard.stmt)
        return; // only white space or a comment
    // Checked up front because SQLite treats a parameter that was never bound as NULL instead of
    // reporting it.
    if (sqlite3_bind_parameter_count(guard.stmt) != params.size())
        throw SqliteException(SQLITE_RANGE, QStringLiteral("statement takes %1 parameters, %2 given")
                                                .arg(sqlite3_bind_parameter_count(guard.stmt))
                                                .arg(params.size()));
    // Texts are bound from UTF-8 copies that must live until the last step;
    // blobs are bound straight from the caller's QByteArray, which outlives it.
    std::vector<QByteArray> texts;
    // Each parameter adds at most one text, so the vector does not reallocate while the statement
    // holds pointers to their bytes.
    texts.reserve(params.size());
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        // SQLite numbers parameters from 1, the list from 0.
        const int idx = i + 1;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(guard.stmt, idx);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            rc = sqlite3_bind_int64(guard.stmt, idx, v.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            // Keeps the 64 bits, not the value, above the signed range: 18446744073709551615 is
            // stored as -1, and casting the qint64 read back to unsigned restores it.
            rc = sqlite3_bind_int64(guard.stmt, idx, sqlite3_int64(v.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(guard.stmt, idx, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            // Refers to the array inside the variant, not to a temporary, since SQLITE_STATIC
            // makes SQLite read these bytes in place.
            const QByteArray &bytes = *static_cast<const QByteArray *>(v.constData());
            static const char empty = 0;
            // A null pointer would bind NULL, so an empty array passes the address of a static
            // byte with length 0 and is stored as an empty blob.
            rc = sqlite3_bind_blob64(guard.stmt, idx, bytes.isEmpty() ? &empty : bytes.constData(),
                                     sqlite3_uint64(bytes.size()), SQLITE_STATIC);
            break;
        }
        default: {
            // A null QString is bound as empty text, not NULL; a caller that wants NULL passes an
            // invalid or nullptr variant. Null values of the other types that reach this case
            // become NULL.
            if (v.isNull() && v.typeId() != QMetaType::QString) {
                rc = sqlite3_bind_null(guard.stmt, idx);
                break;
            }
            texts.push_back(v.toString().toUtf8());
            const QByteArray &t = texts.back();
            rc = sqlite3_bind_text64(guard.stmt, idx, t.constData(), sqlite3_uint64(t.size()), SQLITE_STATIC,
                                     SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail(rc);
    }
    while (true) {
        rc = sqlite3_step(guard.stmt);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            fail(rc);
        if (!onRow(guard.stmt))
            return;
    }
}

namespace {
// Keyed by name, so two result columns with the same name leave only the later value; a join that
// yields two `id` columns needs aliases.
DbRow readRow(sqlite3_stmt *stmt)
{
    DbRow row;
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i)
        row.insert(QString::fromUtf8(sqlite3_column_name(stmt, i)), columnValue(stmt, i));
    return row;
}
} // namespace

qint64 SqliteConnection::execute(const QString &sql, const QVariantList &params)
{
    // Rows are passed over but still stepped through, so the statement runs to its end.
    run(sql, params, [](sqlite3_stmt *) { return true; });
    return sqlite3_changes64(m_db);
}

DbRows SqliteConnection::select(const QString &sql, const QVariantList &params)
{
    DbRows rows;
    run(sql, params, [&rows](sqlite3_stmt *stmt) {
        rows.append(readRow(stmt));
        return true;
    });
    return rows;
}

std::optional<DbRow> SqliteConnection::selectFirst(const QString &sql, const QVariantList &params)
{
    std::optional<DbRow> first;
    run(sql, params, [&first](sqlite3_stmt *stmt) {
        first = readRow(stmt);
        // Stops after one row; the statement is then finalized without computing the rest.
        return false;
    });
    return first;
}

DbRow SqliteConnection::selectOne(const QString &sql, const QVariantList &params)
{
    auto first = selectFirst(sql, params);
    if (!first)
        throw NoRowException(QStringLiteral("the query yielded no row"));
    return *std::move(first);
}

// Takes no parameters and returns 0 for success, also for text that holds no statement.
int SqliteConnection::tryExecute(const QByteArray &sql, QString *error)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr);
    if (rc == SQLITE_OK && stmt) {
        do
            rc = sqlite3_step(stmt);
        while (rc == SQLITE_ROW);
        // Stepping ends with SQLITE_DONE, which is not zero, so it is mapped to the success code
        // callers compare with.
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    // Read before the finalize below, while the handle still describes this failure.
    if (rc != SQLITE_OK && error)
        *error = engineMessage(m_db, rc);
    sqlite3_finalize(stmt);
    return rc;
}

// Needs an open transaction: without one the savepoint would start its own and its RELEASE would
// commit each step. With count 5 and a failure in step(2), `done` is 2 and steps 3 and 4 do not
// run.
DbBatchOutcome runStepsInSavepoints(SqliteConnection &c, qsizetype count, const std::function<void(qsizetype)> &step)
{
    DbBatchOutcome outcome;
    for (qsizetype i = 0; i < count; ++i) {
        c.execute(QStringLiteral("SAVEPOINT batch_step"));
        try {
            step(i);
            // Inside the try, so a failing RELEASE is handled as a failure of the step.
            c.execute(QStringLiteral("RELEASE batch_step"));
        } catch (...) {
            outcome.failure = std::current_exception();
            try {
                c.execute(QStringLiteral("ROLLBACK TO batch_step"));
                // ROLLBACK TO undoes the step's changes but leaves the savepoint open; only
                // RELEASE removes it.
                c.execute(QStringLiteral("RELEASE batch_step"));
            } catch (...) {
                // No transaction left to keep the steps before in: the step's
                // own failure is the one worth reporting.
                std::rethrow_exception(outcome.failure);
            }
            return outcome;
        }
        // Reached only after the release, so `done` counts just the steps that stand.
        outcome.done = i + 1;
    }
    return outcome;
}
