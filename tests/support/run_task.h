// Runs a coroutine to its end from a test, spinning the event loop meanwhile,
// and hands back its value or rethrows its exception.
#pragma once

#include "core/util/async.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <optional>
#include <stdexcept>

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto shared = SharedTask<T>::start(std::move(task));
    if (!shared.isDone()) {
        QEventLoop loop;
        QObject::connect(shared.completion().get(), &Completion::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!shared.isDone())
        throw std::runtime_error("runTask: the task did not finish in time");
    if (shared.error())
        std::rethrow_exception(shared.error());
    if constexpr (!std::is_void_v<T>) {
        std::optional<T> out;
        [](SharedTask<T> s, std::optional<T> *o) -> QCoro::Task<> { o->emplace(co_await s.wait()); }(shared, &out);
        // The value is ready, so the wait above has already finished.
        return std::move(*out);
    }
}
