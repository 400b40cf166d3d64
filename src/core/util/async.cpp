#include "core/util/async.h"

QCoro::Task<> awaitCompletion(std::shared_ptr<Completion> completion)
{
    if (completion->isDone())
        co_return;
    co_await qCoro(completion.get(), &Completion::finished);
}

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        AppLog::error(what, std::current_exception());
    }
}
} // namespace

void runDetached(QCoro::Task<> task, const QString &what)
{
    // The guard coroutine starts at once and owns `task`; it lives on by itself
    // until the work completes.
    (void)guarded(std::move(task), what);
}

QCoro::Task<> delay(std::chrono::milliseconds ms)
{
    // Not qCoro(&timer, &QTimer::timeout): its private-signal tag trips UBSan.
    auto done = std::make_shared<Completion>();
    QTimer::singleShot(ms, done.get(), [done = done.get()] { done->finish(); });
    co_await awaitCompletion(done);
}

QCoro::Task<> nextTick()
{
    co_await delay(std::chrono::milliseconds(0));
}
