/*
 * Runs coroutines nobody awaits, queues jobs one after another and waits with time limits.
 * Completion is the shared building block: delays and limits turn a timer into a finished() signal
 * that a coroutine awaits. Detached work and queued jobs report their exceptions through the same
 * logging helper.
 */
#include "core/util/async.h"

QCoro::Task<> awaitCompletion(std::shared_ptr<Completion> completion)
{
    // finished() fires only once, so waiting for it afterwards would never end.
    if (completion->isDone())
        co_return;
    co_await qCoro(completion.get(), &Completion::finished);
}

namespace {
void logEscaped(AppLog::Area area, const QString &what, std::exception_ptr error)
{
    if (area)
        AppLog::error(area, what, error);
    else
        AppLog::error(what, error);
}

QCoro::Task<> guarded(QCoro::Task<> task, AppLog::Area area, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logEscaped(area, what, std::current_exception());
    }
}
} // namespace

void runDetached(QCoro::Task<> task, AppLog::Area area, const QString &what)
{
    // The guard coroutine starts at once and owns `task`; it lives on by itself
    // until the work completes.
    (void)guarded(std::move(task), area, what);
}

void runDetached(QCoro::Task<> task, const QString &what)
{
    runDetached(std::move(task), nullptr, what);
}

SerialQueue::SerialQueue(AppLog::Area area, QString what, QObject *parent)
    : QObject(parent), m_area(area), m_what(std::move(what))
{
}

void SerialQueue::enqueue(Job job)
{
    m_jobs.push_back(std::move(job));
    if (m_busy)
        return;
    // Set before drain() starts, since drain() runs the first job at once; a job that enqueues
    // another then only appends to the list.
    m_busy = true;
    Q_EMIT busyChanged();
    runDetached(drain(), m_area, m_what);
}

QCoro::Task<> SerialQueue::drain()
{
    QPointer self(this);
    // Copied because a job may destroy the queue and its failure must still be logged.
    const AppLog::Area area = m_area;
    const QString what = m_what;
    while (!m_jobs.empty()) {
        // Held here while it runs: the job's captures outlive its task.
        const Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        try {
            co_await job();
        } catch (...) {
            logEscaped(area, what, std::current_exception());
        }
        if (!self)
            co_return;
    }
    // Cleared before the signal, so a slot that enqueues a job starts a new drain().
    m_busy = false;
    Q_EMIT busyChanged();
}

QCoro::Task<> SerialQueue::idle()
{
    QPointer self(this);
    // Looped because busyChanged also fires when work starts.
    while (self && m_busy)
        co_await qCoro(this, &SerialQueue::busyChanged);
}

QCoro::Task<> delay(std::chrono::milliseconds ms)
{
    // Not qCoro(&timer, &QTimer::timeout): its private-signal tag trips UBSan.
    auto done = std::make_shared<Completion>();
    QTimer::singleShot(ms, done.get(), [done = done.get()] { done->finish(); });
    co_await awaitCompletion(done);
}

QCoro::Task<> awaitAllWithin(std::vector<std::shared_ptr<Completion>> completions, std::chrono::milliseconds limit)
{
    // Finished ones never signal again; counted in, they would keep the counter from reaching
    // zero. Of three with one done, it starts at 2.
    std::erase_if(completions, [](const std::shared_ptr<Completion> &c) { return c->isDone(); });
    if (completions.empty())
        co_return;
    auto either = std::make_shared<Completion>();
    auto left = std::make_shared<std::size_t>(completions.size());
    for (const auto &c : completions) {
        // With `either` as context the connection ends with it, so work finishing after the limit
        // touches nothing freed.
        QObject::connect(c.get(), &Completion::finished, either.get(), [e = either.get(), left] {
            if (--*left == 0)
                e->finish();
        });
    }
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, either.get(), &Completion::finish);
    timer.start(limit);
    co_await awaitCompletion(either);
}

QCoro::Task<> nextTick()
{
    // Even a zero delay fires from the event loop, never within this call.
    co_await delay(std::chrono::milliseconds(0));
}
