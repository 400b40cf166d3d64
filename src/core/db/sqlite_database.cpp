#include "core/db/sqlite_database.h"

#include "core/util/workers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SqliteDatabase::Worker::Worker()
{
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1); // the connection stays on the one thread it was opened on
}

SqliteDatabase::~SqliteDatabase()
{
    // Normally closed before; a set dropped without close() still releases
    // each connection on its own thread.
    for (auto &w : m_workers) {
        Worker *worker = w.get();
        if (!worker->connection)
            continue;
        auto future = QtConcurrent::run(&worker->pool, [worker] { worker->connection.reset(); });
        future.waitForFinished();
    }
}

void SqliteDatabase::checkOpen() const
{
    if (m_closed)
        throw SqliteException(21, QStringLiteral("database %1 is closed").arg(QFileInfo(m_path).fileName()));
}

void SqliteDatabase::rollbackQuietly(SqliteConnection &c)
{
    QString ignored;
    c.tryExecute(QByteArrayLiteral("ROLLBACK"), &ignored);
}

namespace {
// Companions of a main file that is missing belong to a file that is gone.
void removeOrphanCompanions(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::remove(companion) && QFileInfo::exists(companion))
            throw SqliteException(10, QStringLiteral("could not remove the stale %1").arg(QFileInfo(companion).fileName()));
    }
}
} // namespace

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteDatabase::open(EncryptedOpenFactory factory)
{
    std::shared_ptr<SqliteDatabase> db(new SqliteDatabase(factory.path()));
    for (int i = 0; i <= DbOpenOptions::readConnections; ++i)
        db->m_workers.push_back(std::make_unique<Worker>());
    db->m_primary = db->m_workers.front().get();

    auto shared = std::make_shared<const EncryptedOpenFactory>(std::move(factory));
    try {
        Worker *primary = db->m_primary;
        co_await onWorker([shared] {
            QDir().mkpath(QFileInfo(shared->path()).absolutePath());
            removeOrphanCompanions(shared->path());
        });
        co_await QtConcurrent::run(&primary->pool, [primary, shared] {
            primary->connection = shared->openNativeConnection({.primary = true, .readOnly = false});
        });
        std::vector<QFuture<void>> readers;
        for (size_t i = 1; i < db->m_workers.size(); ++i) {
            Worker *w = db->m_workers[i].get();
            readers.push_back(QtConcurrent::run(&w->pool, [w, shared] {
                w->connection = shared->openNativeConnection({.primary = false, .readOnly = true});
            }));
        }
        std::exception_ptr firstError;
        for (auto &f : readers) {
            try {
                co_await f;
            } catch (...) {
                if (!firstError)
                    firstError = std::current_exception();
            }
        }
        if (firstError)
            std::rethrow_exception(firstError);
    } catch (const QUnhandledException &e) {
        db->m_closed = true; // the destructor releases what was opened
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    } catch (...) {
        db->m_closed = true;
        throw;
    }
    co_return db;
}

QCoro::Task<SqliteDatabase::Worker *> SqliteDatabase::leaseReader()
{
    while (true) {
        checkOpen();
        for (size_t i = 1; i < m_workers.size(); ++i) {
            Worker *w = m_workers[i].get();
            if (!w->busy) {
                w->busy = true;
                co_return w;
            }
        }
        auto turn = std::make_shared<Completion>();
        m_readerWaiters.push_back(turn);
        co_await awaitCompletion(turn);
    }
}

void SqliteDatabase::releaseReader(Worker *worker)
{
    worker->busy = false;
    if (!m_readerWaiters.empty()) {
        auto next = m_readerWaiters.front();
        m_readerWaiters.pop_front();
        next->finish();
    }
}

template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn &, SqliteConnection &>> SqliteDatabase::read(Fn fn)
{
    auto keep = shared_from_this();
    Worker *reader = co_await leaseReader();
    struct Release {
        SqliteDatabase *db;
        Worker *w;
        ~Release() { db->releaseReader(w); }
    } release{this, reader};
    co_return co_await runOn(keep, reader, std::move(fn));
}

QCoro::Task<qint64> SqliteDatabase::execute(QString sql, QVariantList params)
{
    return onPrimary([sql = std::move(sql), params = std::move(params)](SqliteConnection &c) {
        return c.execute(sql, params);
    });
}

QCoro::Task<DbRows> SqliteDatabase::select(QString sql, QVariantList params)
{
    return read([sql = std::move(sql), params = std::move(params)](SqliteConnection &c) {
        return c.select(sql, params);
    });
}

QCoro::Task<std::optional<DbRow>> SqliteDatabase::selectFirst(QString sql, QVariantList params)
{
    return read([sql = std::move(sql), params = std::move(params)](SqliteConnection &c) {
        return c.selectFirst(sql, params);
    });
}

QCoro::Task<DbRow> SqliteDatabase::selectOne(QString sql, QVariantList params)
{
    return read([sql = std::move(sql), params = std::move(params)](SqliteConnection &c) {
        return c.selectOne(sql, params);
    });
}

QCoro::Task<> SqliteDatabase::close()
{
    if (m_closed)
        co_return;
    auto keep = shared_from_this();
    m_closed = true;
    // Reads still waiting for a connection wake up and fail on the closed set.
    auto waiters = std::move(m_readerWaiters);
    m_readerWaiters.clear();
    for (auto &w : waiters)
        w->finish();

    std::exception_ptr firstError;
    auto closeOne = [](Worker *w) {
        return QtConcurrent::run(&w->pool, [w] {
            auto connection = std::move(w->connection);
            if (connection)
                connection->close();
        });
    };
    // Queued behind whatever each connection is still running.
    std::vector<QFuture<void>> readers;
    for (size_t i = 1; i < m_workers.size(); ++i)
        readers.push_back(closeOne(m_workers[i].get()));
    for (auto &f : readers) {
        try {
            co_await f;
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    try {
        co_await closeOne(m_primary);
    } catch (...) {
        if (!firstError)
            firstError = std::current_exception();
    }
    if (firstError) {
        try {
            std::rethrow_exception(firstError);
        } catch (const QUnhandledException &e) {
            if (e.exception())
                std::rethrow_exception(e.exception());
            throw;
        }
    }
}
