// One open database file: a primary read-write connection that carries every
// write, write transaction and migration, and five read-only connections for
// reads. Each connection lives on its own worker thread for its whole life
// (a one-thread pool that never lets its thread expire); the UI thread only
// hands statements over and awaits them, so nothing here ever blocks it.
//
// Keying a connection with the passphrase costs the cipher's key derivation,
// on every connection. Only the primary stands in the open; the read-only
// connections are opened behind it, each deriving its own key on its own
// thread, in parallel, while the migrations run. A read waits only for the
// first of them that is ready.
//
// Use from the UI thread only. Obtain one through SqliteEncryptedDb::_init().
#pragma once

#include "core/db/encrypted_open_factory.h"
#include "core/db/sqlite_connection.h"
#include "core/util/async.h"
#include "core/util/workers.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class SqliteDatabase : public std::enable_shared_from_this<SqliteDatabase> {
    struct Worker;

public:
    // Opens the primary connection, then starts opening the read-only ones,
    // each on its own thread; completes once the primary is open. A primary
    // that fails fails the open. A read-only connection that fails is left out
    // (and logged); reads fail with its error only when none could be opened.
    // Companions "-wal"/"-shm" left behind by a file that no longer exists are
    // removed first: they belong to another file and would be replayed into
    // the new one.
    static QCoro::Task<std::shared_ptr<SqliteDatabase>> open(EncryptedOpenFactory factory);
    ~SqliteDatabase();

    const QString &path() const { return m_path; }
    bool isClosed() const { return m_closed; }

    // One statement on the primary connection (whatever it does); the number
    // of rows it changed.
    QCoro::Task<qint64> execute(QString sql, QVariantList params = {});
    // Reads on a free read-only connection.
    QCoro::Task<DbRows> select(QString sql, QVariantList params = {});
    QCoro::Task<std::optional<DbRow>> selectFirst(QString sql, QVariantList params = {});
    QCoro::Task<DbRow> selectOne(QString sql, QVariantList params = {});

    // Runs fn(SqliteConnection &) on the primary connection's thread between
    // "BEGIN IMMEDIATE" and "COMMIT"; when fn throws, "ROLLBACK" and the same
    // exception. The result is fn's result. fn runs off the UI thread: it must
    // only use the connection and what it owns.
    template <typename Fn>
    auto writeTransaction(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn &, SqliteConnection &>>
    {
        using R = std::invoke_result_t<Fn &, SqliteConnection &>;
        auto keep = shared_from_this();
        return keep->onPrimary([fn = std::move(fn)](SqliteConnection &c) mutable -> R {
            c.execute(QStringLiteral("BEGIN IMMEDIATE"));
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(c);
                    c.execute(QStringLiteral("COMMIT"));
                } else {
                    R result = fn(c);
                    c.execute(QStringLiteral("COMMIT"));
                    return result;
                }
            } catch (...) {
                rollbackQuietly(c);
                foldLogBack(c);
                throw;
            }
        });
    }

    // Runs fn(SqliteConnection &) on the primary connection's thread, outside
    // any transaction.
    template <typename Fn>
    auto onPrimary(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn &, SqliteConnection &>>
    {
        checkOpen();
        return runOn(shared_from_this(), m_primary, std::move(fn));
    }

    // Opens every read-only connection not opened yet, and completes once
    // each has finished opening (or failed to); the number that are ready.
    QCoro::Task<int> readersSettled();

    // Copies what the write-ahead log holds into the file on a connection of
    // its own (read-write, opened and keyed on first use, closed with the
    // set), beside the primary's writes, which it never waits for or holds
    // up: a passive checkpoint. For a long run of large writes: the primary
    // then passes each page through the cipher once, into the log, and this
    // connection does the checkpoint's two passes (out of the log, into the
    // file). The log starts over at a write that finds it all copied. Gives
    // the frames still in the log after the copy; a failure (the disk full,
    // say) is thrown, and the log then stays for a later checkpoint.
    QCoro::Task<int> checkpointBeside();

    // Closes every connection (readers first, the primary last so that it
    // checkpoints the log). Statements already handed over, and read-only
    // connections still opening, finish first; reads still waiting for a
    // connection fail. Failures are thrown after every connection had its turn.
    QCoro::Task<> close();

private:
    SqliteDatabase(QString path) : m_path(std::move(path)) {}
    void checkOpen() const;
    static void rollbackQuietly(SqliteConnection &c);
    // After a failed write: copies the committed part of the write-ahead log
    // into the file and truncates the log, so that a large write that failed
    // (on a full disk, say) does not keep its pages on disk.
    static void foldLogBack(SqliteConnection &c);
    QCoro::Task<Worker *> leaseReader();
    void releaseReader(Worker *worker);
    void wakeReaderWaiters(bool all);
    // Starts keying the next read-only connection not opened yet, if any.
    bool openNextReader();
    bool noReaderOpening() const;
    // Once a read-only connection has opened or failed: wakes the reads that wait.
    void settleReaders(bool failed);
    static QCoro::Task<> openReader(std::shared_ptr<SqliteDatabase> db, Worker *worker,
                                    std::shared_ptr<const EncryptedOpenFactory> factory);
    template <typename Fn>
    QCoro::Task<std::invoke_result_t<Fn &, SqliteConnection &>> read(Fn fn);

    template <typename Fn>
    static auto runOn(std::shared_ptr<SqliteDatabase> keep, Worker *worker, Fn fn)
        -> QCoro::Task<std::invoke_result_t<Fn &, SqliteConnection &>>;

    struct Worker {
        // Unopened: a read-only connection whose key is derived only once
        // the reads need it.
        enum class State { Unopened, Opening, Ready, Failed };
        QThreadPool pool;
        std::unique_ptr<SqliteConnection> connection; // touched on the pool's thread only
        State state = State::Opening; // the rest on the UI thread only
        bool busy = false;
        Worker();
    };

    QString m_path;
    std::shared_ptr<const EncryptedOpenFactory> m_factory;
    std::unique_ptr<Worker> m_checkpointer; // made by the first checkpointBeside()
    // Why its connection did not open; written and read on its thread only.
    std::shared_ptr<std::exception_ptr> m_checkpointerFailure = std::make_shared<std::exception_ptr>();
    Worker *m_primary = nullptr;
    std::vector<std::unique_ptr<Worker>> m_workers; // [0] is the primary
    std::deque<std::shared_ptr<Completion>> m_readerWaiters;
    std::exception_ptr m_readerError; // the first read-only connection that failed to open
    std::shared_ptr<Completion> m_readersSettled = std::make_shared<Completion>();
    bool m_closed = false;
};

template <typename Fn>
auto SqliteDatabase::runOn(std::shared_ptr<SqliteDatabase> keep, Worker *worker, Fn fn)
    -> QCoro::Task<std::invoke_result_t<Fn &, SqliteConnection &>>
{
    using R = std::invoke_result_t<Fn &, SqliteConnection &>;
    auto future = QtConcurrent::run(&worker->pool, [worker, fn = std::move(fn)]() mutable -> R {
        if (!worker->connection)
            throw SqliteException(21, QStringLiteral("connection is closed"));
        return fn(*worker->connection);
    });
    co_return co_await awaitWorker(std::move(future));
}
