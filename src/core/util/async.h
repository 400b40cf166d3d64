// Small helpers every asynchronous piece of the application uses: detached
// tasks that can never leak an exception, single-flight shared results that
// many callers can await, and time limits without cancellation.
#pragma once

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Fires finished() once; the awaitable side of SharedTask.
class Completion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
};

// Waits until `completion` has finished (returns at once when it already has).
QCoro::Task<> awaitCompletion(std::shared_ptr<Completion> completion);

namespace async_detail {
template <typename T>
struct SharedState {
    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct SharedState<void> {
    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<SharedState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->completion->finish();
}
} // namespace async_detail

// A started piece of work whose outcome any number of callers can await
// (a QCoro::Task can only be awaited once). Copies share the same state.
template <typename T>
class SharedTask {
public:
    SharedTask() = default;

    static SharedTask start(QCoro::Task<T> task)
    {
        SharedTask shared;
        shared.m_state = std::make_shared<async_detail::SharedState<T>>();
        async_detail::drive<T>(std::move(task), shared.m_state);
        return shared;
    }

    bool isValid() const { return bool(m_state); }
    bool isDone() const { return m_state && m_state->completion->isDone(); }
    // Started and not yet finished.
    bool isRunning() const { return m_state && !m_state->completion->isDone(); }
    bool failed() const { return isDone() && m_state->error; }
    std::exception_ptr error() const { return m_state ? m_state->error : nullptr; }
    std::shared_ptr<Completion> completion() const { return m_state ? m_state->completion : nullptr; }

    // Waits until the work has finished, whatever its outcome, for a caller
    // that only needs it out of the way: its failure is for those who await
    // wait(), which is where it is reported.
    // A task never started counts as settled.
    QCoro::Task<> settled() const
    {
        if (auto done = completion())
            co_await awaitCompletion(std::move(done));
    }

    // Awaits the outcome: the value, or the same exception for every awaiter.
    QCoro::Task<T> wait() const
    {
        auto state = m_state;
        co_await awaitCompletion(state->completion);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            // A copy for each awaiter: QCoro's co_return moves from a
            // non-const lvalue, which would empty the shared value.
            T value = *state->value;
            co_return value;
        }
    }

private:
    std::shared_ptr<async_detail::SharedState<T>> m_state;
};

// Starts work that nobody awaits. Every exception is caught and logged as an
// error "<what>" through AppLog, in `area`; nothing escapes. The form without
// an area is for work of no one area.
void runDetached(QCoro::Task<> task, AppLog::Area area, const QString &what);
void runDetached(QCoro::Task<> task, const QString &what);

template <typename T>
void runDetached(QCoro::Task<T> task, AppLog::Area area, const QString &what)
{
    runDetached([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)), area, what);
}

template <typename T>
void runDetached(QCoro::Task<T> task, const QString &what)
{
    runDetached(std::move(task), nullptr, what);
}

// Work that must not overlap, such as writes to one list: each job starts once
// the one before it has finished, in the order they were queued. A job that
// throws is logged as an error "<what>" in its area and the queue goes on with the next.
// Jobs still queued when the queue is destroyed never run.
class SerialQueue : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<>()>;

    SerialQueue(AppLog::Area area, QString what, QObject *parent = nullptr);

    void enqueue(Job job);
    // A job is running or queued.
    bool isBusy() const { return m_busy; }
    // The jobs queued behind the running one.
    qsizetype waiting() const { return qsizetype(m_jobs.size()); }
    // Completes once the queue has run dry (at once when it is idle).
    QCoro::Task<> idle();

Q_SIGNALS:
    void busyChanged();

private:
    QCoro::Task<> drain();

    AppLog::Area m_area;
    QString m_what;
    std::deque<Job> m_jobs;
    bool m_busy = false;
};

// Thrown by withTimeout when the limit passes first (unless the caller gives
// its own exception).
class TimeoutException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("TimeoutException"); }
    QString userMessage() const override { return QStringLiteral("This took too long. Please try again."); }
};

// Waits at most `limit` for `task`. The work itself is not cancelled: when the
// limit passes it goes on in the background and its outcome is dropped.
// `onTimeout` makes the exception to throw (default: TimeoutException).
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           std::function<std::exception_ptr()> onTimeout = {})
{
    auto shared = SharedTask<T>::start(std::move(task));
    if (!shared.isDone()) {
        auto either = std::make_shared<Completion>();
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, either.get(), [e = either.get()] { e->finish(); });
        QObject::connect(shared.completion().get(), &Completion::finished, either.get(), &Completion::finish);
        timer.start(limit);
        co_await awaitCompletion(either);
    }
    if (!shared.isDone()) {
        if (onTimeout)
            std::rethrow_exception(onTimeout());
        throw TimeoutException(QStringLiteral("timed out after %1 ms").arg(limit.count()));
    }
    if constexpr (std::is_void_v<T>)
        co_await shared.wait();
    else
        co_return co_await shared.wait();
}

// Waits until every one of `completions` has finished or `limit` has passed,
// whichever comes first. Nothing is cancelled: the caller looks at which of
// its tasks are done.
QCoro::Task<> awaitAllWithin(std::vector<std::shared_ptr<Completion>> completions, std::chrono::milliseconds limit);

// Lets the event loop run once before continuing (the "after the frame" step).
QCoro::Task<> nextTick();
// Sleeps without blocking the UI thread.
QCoro::Task<> delay(std::chrono::milliseconds ms);
