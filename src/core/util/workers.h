// Background work: a dedicated thread pool whose jobs the UI thread awaits.
#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>

// The pool for short jobs (page clean-up, image conversion, hashing, file reads).
QThreadPool *workerPool();

// What a job threw, for its awaiter: QtConcurrent wraps exceptions that are
// not QException in a QUnhandledException, which would hide our own types.
std::exception_ptr workerException(std::exception_ptr error);

// Awaits a job started with QtConcurrent::run; what it threw is rethrown as
// workerException() gives it.
template <typename R>
QCoro::Task<R> awaitWorker(QFuture<R> future)
{
    try {
        co_return co_await future;
    } catch (...) {
        std::rethrow_exception(workerException(std::current_exception()));
    }
}

// Runs `fn` on the worker pool and completes on the awaiting (UI) thread with
// its result; an exception thrown by `fn` is rethrown to the awaiter.
template <typename Fn>
auto onWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    co_return co_await awaitWorker(QtConcurrent::run(workerPool(), std::move(fn)));
}
