/*
 * Runs reads, writes and deletions against the operating system's keychain one job at a time, and
 * offers the same operations on an in-memory map. A keychain operation builds its job and passes
 * it to runJob, which waits for the process-wide turn, starts the job and hands back a copied
 * outcome. The operation turns that outcome into a value, an empty answer or an exception. The
 * turn goes back when runJob ends, which wakes the next waiter still wanted. The in-memory store
 * has no queue: it yields once, then follows its switches.
 */
#include "core/secure/secure_store_backend.h"

#include "core/util/async.h"

#include <qt6keychain/keychain.h>

#include <deque>
#include <memory>

namespace {
// Copied out of the job inside its finished signal, because the job is gone soon after. The text
// stays empty for writes, deletions and failures.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// The keychain library's one job at a time, handed out in the order asked
// for (see the header). All on the user-interface thread.
class KeychainTurns {
public:
    static KeychainTurns &instance()
    {
        static KeychainTurns turns;
        return turns;
    }

    // Waits until no job of ours is in the library; false when `unwantedAfter`
    // passed before that.
    QCoro::Task<bool> take(QDeadlineTimer unwantedAfter)
    {
        // An idle library grants the turn at once, without looking at the deadline; only callers
        // that had to queue are checked against it.
        if (!m_busy) {
            m_busy = true;
            co_return true;
        }
        auto waiter = std::make_shared<Waiter>();
        waiter->unwantedAfter = unwantedAfter;
        m_waiting.push_back(waiter);
        // A frame destroyed while it waits gives its turn away unused.
        struct Leaving {
            std::shared_ptr<Waiter> waiter;
            ~Leaving()
            {
                if (!waiter->go->isDone())
                    waiter->gone = true;
            }
        } leaving{waiter};
        co_await awaitCompletion(waiter->go);
        co_return waiter->granted;
    }

    // The job holding the turn has finished: the next one still wanted goes.
    void release()
    {
        // Example: with an expired A, an abandoned B and a wanted C queued, A wakes without the
        // turn, B is passed over and C gets it.
        while (!m_waiting.empty()) {
            const auto next = m_waiting.front();
            m_waiting.pop_front();
            // Set before finish(), since take() returns this flag once it wakes.
            next->granted = !next->gone && !next->unwantedAfter.hasExpired();
            next->go->finish();
            if (next->granted)
                return;
        }
        // Reached only with an empty queue. On a handover the flag stays true, so a newcomer
        // cannot slip in before the chosen waiter has started its job.
        m_busy = false;
    }

private:
    struct Waiter {
        std::shared_ptr<Completion> go = std::make_shared<Completion>();
        QDeadlineTimer unwantedAfter;
        bool granted = false;
        bool gone = false;
    };

    bool m_busy = false;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
};

// Gives the turn back on a normal return and on an exception alike. Copying is barred because a
// second copy would release the turn twice.
struct TurnHeld {
    TurnHeld() = default;
    TurnHeld(const TurnHeld &) = delete;
    TurnHeld &operator=(const TurnHeld &) = delete;
    ~TurnHeld() { KeychainTurns::instance().release(); }
};

// Waits for the keychain's turn, starts the job and waits for its finished
// signal; the job deletes itself afterwards. A job whose turn came after
// `unwantedAfter` is deleted unstarted and fails with UnwantedRead.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, bool wantsText, QDeadlineTimer unwantedAfter)
{
    // Thrown before TurnHeld exists, so a dropped read does not release a turn it never had.
    if (!co_await KeychainTurns::instance().take(unwantedAfter)) {
        const QString key = job->key();
        delete job;
        throw UnwantedRead(QStringLiteral("reading %1 dropped: nobody waited for it any more").arg(key));
    }
    const TurnHeld held;
    job->setInsecureFallback(false);
    auto done = std::make_shared<Completion>();
    auto outcome = std::make_shared<JobOutcome>();
    // With the Completion as context, the connection ends when it does, so the raw pointer in the
    // lambda cannot outlive its target.
    QObject::connect(job, &QKeychain::Job::finished, done.get(), [job, done = done.get(), outcome, wantsText] {
        outcome->error = job->error();
        outcome->errorString = job->errorString();
        // The cast is valid because only read() passes wantsText, and it always passes a
        // ReadPasswordJob.
        if (wantsText && outcome->error == QKeychain::NoError)
            outcome->text = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        done->finish();
    });
    job->start();
    co_await awaitCompletion(done);
    co_return *outcome;
}

// The deadline of writes and deletions: they are never dropped, however long they queue.
constexpr QDeadlineTimer::ForeverConstant kAlways = QDeadlineTimer::Forever;

[[noreturn]] void fail(const QString &what, const QString &key, const JobOutcome &o)
{
    throw SecureStorageException(QStringLiteral("%1 %2 failed: %3").arg(what, key, o.errorString));
}
} // namespace

KeychainSecureStoreBackend::KeychainSecureStoreBackend(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStoreBackend::read(QString key, QDeadlineTimer unwantedAfter)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobOutcome o = co_await runJob(job, true, unwantedAfter);
    // A missing entry is an ordinary answer, kept apart from the errors that throw.
    if (o.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (o.error != QKeychain::NoError)
        fail(QStringLiteral("reading"), key, o);
    co_return o.text;
}

QCoro::Task<> KeychainSecureStoreBackend::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome o = co_await runJob(job, false, QDeadlineTimer(kAlways));
    if (o.error != QKeychain::NoError)
        fail(QStringLiteral("writing"), key, o);
}

QCoro::Task<> KeychainSecureStoreBackend::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const JobOutcome o = co_await runJob(job, false, QDeadlineTimer(kAlways));
    // An entry that is already gone counts as deleted, so a removal can be repeated.
    if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound)
        fail(QStringLiteral("deleting"), key, o);
}

// Ignores the deadline and counts the read even if it fails. failReads comes first and uses up
// none of notFoundReads; with notFoundReads at 2 and a stored key, two reads find nothing and the
// third gets the value.
QCoro::Task<std::optional<QString>> MemorySecureStoreBackend::read(QString key, QDeadlineTimer)
{
    co_await nextTick();
    ++reads;
    if (failReads)
        throw SecureStorageException(QStringLiteral("reading %1 failed: store unavailable").arg(key));
    if (notFoundReads > 0) {
        --notFoundReads;
        co_return std::nullopt;
    }
    if (auto it = values.constFind(key); it != values.constEnd())
        co_return *it;
    co_return std::nullopt;
}

QCoro::Task<> MemorySecureStoreBackend::write(QString key, QString value)
{
    co_await nextTick();
    ++writes;
    if (failWrites)
        throw SecureStorageException(QStringLiteral("writing %1 failed: store unavailable").arg(key));
    values.insert(key, value);
}

// Obeys failWrites like a write, but is not counted in writes.
QCoro::Task<> MemorySecureStoreBackend::remove(QString key)
{
    co_await nextTick();
    if (failWrites)
        throw SecureStorageException(QStringLiteral("deleting %1 failed: store unavailable").arg(key));
    values.remove(key);
}
