#include "core/db/sqlite_database.h"

#include "core/files/private_files.h"
#include "core/util/workers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

SqliteDatabase::Worker::Worker()
{
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1); // the connection stays on the one thread it was opened on
}

SqliteDatabase::~SqliteDatabase()
{
    // Normally closed before; a set dropped without close() still releases
    // each connection on its own thread.
    if (m_checkpointer)
        m_workers.push_back(std::move(m_checkpointer));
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

void SqliteDatabase::foldLogBack(SqliteConnection &c)
{
    // Best effort: on a full disk the checkpoint itself may find no room, and
    // the log then stays until a later checkpoint.
    QString error;
    if (c.tryExecute(QByteArrayLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), &error) != 0)
        AppLog::warn(lcDb, QStringLiteral("folding the log back after a failed write failed: %1").arg(error));
}

namespace {
// How long a read waits for a busy connection before one more is keyed.
constexpr std::chrono::milliseconds kWaitBeforeAnotherReader{30};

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
    db->m_factory = shared;
    SharedTask<void> firstReader;
    try {
        Worker *primary = db->m_primary;
        const bool existing = co_await onWorker([shared] {
            PrivateFiles::makePrivateDirectory(QFileInfo(shared->path()).absolutePath());
            removeOrphanCompanions(shared->path());
            // Files that an earlier release made readable by others.
            for (const char *suffix : {"", "-wal", "-shm"})
                PrivateFiles::makePrivate(shared->path() + QLatin1String(suffix));
            return QFileInfo(shared->path()).size() > 0;
        });
        // Every connection derives its own page key from the passphrase, which
        // is what an opening costs. A file that exists has its salt in its
        // header already: its first read-only connection derives its key on
        // its own thread while the primary derives its own, so the first read
        // waits for one derivation, not two. A new file gets its salt from the
        // primary: a read-only connection keyed before that would derive its
        // key from a salt the file never gets.
        if (existing)
            firstReader = SharedTask<void>::start(openReader(db, db->m_workers[1].get(), shared));
        co_await QtConcurrent::run(&primary->pool, [primary, shared] {
            primary->connection = shared->openNativeConnection({.primary = true, .readOnly = false});
        });
        primary->state = Worker::State::Ready;
    } catch (...) {
        db->m_closed = true; // the destructor releases what was opened
        std::rethrow_exception(workerException(std::current_exception()));
    }
    if (!firstReader.isValid())
        firstReader = SharedTask<void>::start(openReader(db, db->m_workers[1].get(), shared));
    // The other four are keyed when the reads need them (one at a time, when
    // every open one is busy): keyed all at once, their derivations took the
    // cores from everything else the program does just after an opening (on
    // a machine with one or two cores, from the first screen), while most
    // openings never have more than one read or two running at once.
    for (size_t i = 2; i < db->m_workers.size(); ++i)
        db->m_workers[i]->state = Worker::State::Unopened;
    // The first one's opening is held until it settles.
    runDetached([](SharedTask<void> first) -> QCoro::Task<> { co_await first.settled(); }(firstReader), lcDb,
                QStringLiteral("opening the first read connection"));
    co_return db;
}

bool SqliteDatabase::noReaderOpening() const
{
    return std::none_of(m_workers.begin(), m_workers.end(),
                        [](const auto &w) { return w->state == Worker::State::Opening; });
}

bool SqliteDatabase::openNextReader()
{
    if (m_closed)
        return false;
    for (size_t i = 2; i < m_workers.size(); ++i) {
        Worker *worker = m_workers[i].get();
        if (worker->state != Worker::State::Unopened)
            continue;
        worker->state = Worker::State::Opening;
        runDetached(openReader(shared_from_this(), worker, m_factory), lcDb, QStringLiteral("opening a read connection"));
        return true;
    }
    return false;
}

QCoro::Task<> SqliteDatabase::openReader(std::shared_ptr<SqliteDatabase> db, Worker *worker,
                                         std::shared_ptr<const EncryptedOpenFactory> factory)
{
    std::exception_ptr error;
    try {
        co_await QtConcurrent::run(&worker->pool, [worker, factory] {
            worker->connection = factory->openNativeConnection({.primary = false, .readOnly = true});
        });
    } catch (...) {
        error = workerException(std::current_exception());
    }
    if (error) {
        worker->state = Worker::State::Failed;
        if (!db->m_readerError) {
            db->m_readerError = error;
            if (!db->m_closed)
                AppLog::warn(lcDb, QStringLiteral("a read connection of %1 could not be opened").arg(QFileInfo(db->m_path).fileName()),
                             error);
        }
    } else {
        worker->state = Worker::State::Ready;
    }
    db->settleReaders(bool(error));
}

void SqliteDatabase::settleReaders(bool failed)
{
    const bool settled = std::none_of(m_workers.begin(), m_workers.end(), [](const auto &w) {
        return w->state == Worker::State::Opening || w->state == Worker::State::Unopened;
    });
    if (settled)
        m_readersSettled->finish();
    // A failure may leave waiters with nothing left to wait for: let them all look.
    wakeReaderWaiters(failed || settled);
}

QCoro::Task<int> SqliteDatabase::readersSettled()
{
    auto keep = shared_from_this();
    while (openNextReader()) {
    }
    co_await awaitCompletion(m_readersSettled);
    int ready = 0;
    for (size_t i = 1; i < m_workers.size(); ++i)
        ready += m_workers[i]->state == Worker::State::Ready ? 1 : 0;
    co_return ready;
}

QCoro::Task<int> SqliteDatabase::checkpointBeside()
{
    checkOpen();
    auto keep = shared_from_this();
    if (!m_checkpointer) {
        m_checkpointer = std::make_unique<Worker>();
        Worker *worker = m_checkpointer.get();
        // Queued first on its thread, so every checkpoint runs after it; a
        // failure to open is what each checkpoint then fails with.
        (void)QtConcurrent::run(&worker->pool, [worker, factory = m_factory, failure = m_checkpointerFailure] {
            try {
                worker->connection = factory->openNativeConnection({.primary = false, .readOnly = false});
            } catch (...) {
                *failure = std::current_exception();
            }
        });
        worker->state = Worker::State::Ready;
    }
    auto future = QtConcurrent::run(&m_checkpointer->pool, [worker = m_checkpointer.get(), failure = m_checkpointerFailure] {
        if (*failure)
            std::rethrow_exception(*failure);
        if (!worker->connection)
            throw SqliteException(21, QStringLiteral("connection is closed"));
        const DbRow row = worker->connection->selectOne(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        const qint64 log = row.value(QStringLiteral("log")).toLongLong();
        const qint64 copied = row.value(QStringLiteral("checkpointed")).toLongLong();
        return int(std::max<qint64>(0, log - copied));
    });
    co_return co_await awaitWorker(std::move(future));
}

QCoro::Task<SqliteDatabase::Worker *> SqliteDatabase::leaseReader()
{
    while (true) {
        checkOpen();
        bool anyLeft = false;
        bool opening = false;
        for (size_t i = 1; i < m_workers.size(); ++i) {
            Worker *w = m_workers[i].get();
            if (w->state == Worker::State::Failed)
                continue;
            anyLeft = true;
            opening = opening || w->state == Worker::State::Opening;
            if (w->state == Worker::State::Ready && !w->busy) {
                w->busy = true;
                co_return w;
            }
        }
        if (!anyLeft) {
            if (m_readerError)
                std::rethrow_exception(m_readerError);
            throw SqliteException(21, QStringLiteral("no read connection of %1 could be opened").arg(QFileInfo(m_path).fileName()));
        }
        auto turn = std::make_shared<Completion>();
        m_readerWaiters.push_back(turn);
        // Every open one is busy and none is on its way. Most reads take a few
        // milliseconds, far less than a key derivation, so a read that waits
        // briefly keys nothing; one still waiting after a while keys one more,
        // and still takes whichever connection comes free first.
        if (!opening) {
            QTimer::singleShot(kWaitBeforeAnotherReader, turn.get(), [db = weak_from_this(), turn = turn.get()] {
                const auto open = db.lock();
                if (open && !turn->isDone() && open->noReaderOpening())
                    open->openNextReader();
            });
        }
        co_await awaitCompletion(turn);
    }
}

void SqliteDatabase::wakeReaderWaiters(bool all)
{
    if (all) {
        auto waiters = std::move(m_readerWaiters);
        m_readerWaiters.clear();
        for (auto &w : waiters)
            w->finish();
        return;
    }
    if (!m_readerWaiters.empty()) {
        auto next = m_readerWaiters.front();
        m_readerWaiters.pop_front();
        next->finish();
    }
}

void SqliteDatabase::releaseReader(Worker *worker)
{
    worker->busy = false;
    wakeReaderWaiters(false);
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
        try {
            return c.execute(sql, params);
        } catch (const SqliteException &) {
            foldLogBack(c);
            throw;
        }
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
    wakeReaderWaiters(true);
    // Connections never keyed stay so.
    for (auto &worker : m_workers) {
        if (worker->state == Worker::State::Unopened)
            worker->state = Worker::State::Failed;
    }
    if (noReaderOpening())
        m_readersSettled->finish();
    // No connection may outlive the close (a deletion follows some closes):
    // read-only connections still opening finish first.
    co_await awaitCompletion(m_readersSettled);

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
    if (m_checkpointer)
        readers.push_back(closeOne(m_checkpointer.get()));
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
    if (firstError)
        std::rethrow_exception(workerException(firstError));
}
