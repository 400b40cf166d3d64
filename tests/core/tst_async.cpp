// Detached tasks, shared results and time limits.
//
// Coroutine lambdas here take what they use as parameters: a capturing lambda
// that is called as a temporary dies at its first suspension, captures and all.
#include "core/util/async.h"
#include "core/util/workers.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {
// The flag is set after the delay and just before the throw, so a test can tell that the body ran
// on past its suspension.
QCoro::Task<> failLater(bool *ran)
{
    co_await delay(5ms);
    *ran = true;
    throw RepositoryException(QStringLiteral("boom"));
}

QCoro::Task<int> answerLater(int *starts)
{
    // Counted before the first suspension, so the number shows how often the body was started, not
    // how often its result was awaited.
    ++*starts;
    co_await delay(5ms);
    co_return 42;
}

// The shared task is taken by value: the coroutine frame keeps its own handle while suspended,
// whatever becomes of the caller's. The target of out must live until the result is written.
QCoro::Task<> store(SharedTask<int> shared, int *out)
{
    *out = co_await shared.wait();
}

QCoro::Task<QString> textLater()
{
    co_await delay(5ms);
    co_return QStringLiteral("shared text");
}

QCoro::Task<> storeText(SharedTask<QString> shared, QString *out)
{
    *out = co_await shared.wait();
}

QCoro::Task<> slowWork(bool *finished)
{
    // Far beyond the 5 ms limit and the 50 ms steps in which QTRY_VERIFY
    // looks again: the limit's end is seen before the work ends.
    co_await delay(1s);
    *finished = true;
}

QCoro::Task<> limited(bool *finished, bool *timedOut)
{
    try {
        co_await withTimeout(slowWork(finished), 5ms);
    } catch (const TimeoutException &) {
        *timedOut = true;
    }
}

// Finishes without ever suspending, the case of work that is already done when withTimeout looks
// at it.
QCoro::Task<int> seven()
{
    co_return 7;
}

QCoro::Task<int> failing()
{
    co_await delay(1ms);
    throw AppException(QStringLiteral("bad"));
}

QCoro::Task<> passThrough(int *value, QString *error)
{
    *value = co_await withTimeout(seven(), 1000ms);
    try {
        co_await withTimeout(failing(), 1000ms);
    } catch (const AppException &e) {
        *error = e.toString();
    }
}
QCoro::Task<> workerRoundTrip(int *value, QString *error, bool *offUiThread)
{
    // Noted before the job is handed over, because inside the lambda currentThread() is the thread
    // that runs the job.
    QThread *ui = QThread::currentThread();
    *value = co_await onWorker([ui, offUiThread] {
        *offUiThread = QThread::currentThread() != ui;
        return 21 * 2;
    });
    try {
        co_await onWorker([]() -> int { throw RepositoryException(QStringLiteral("disk")); });
    } catch (const RepositoryException &e) {
        *error = e.toString();
    }
}

// Both log entries are made before the throw, so a failing step still shows its full span. The
// name is passed by value because it is used again after the suspension.
QCoro::Task<> step(QStringList *log, QString name, std::chrono::milliseconds wait, bool fail)
{
    log->append(name + QStringLiteral(" starts"));
    co_await delay(wait);
    log->append(name + QStringLiteral(" ends"));
    if (fail)
        throw RepositoryException(QStringLiteral("step failed"));
}

QCoro::Task<> waitSettled(SharedTask<void> shared, bool *done)
{
    co_await shared.settled();
    *done = true;
}

QCoro::Task<> markIdle(SerialQueue *queue, bool *idle)
{
    co_await queue->idle();
    *idle = true;
}
} // namespace

// The tests start coroutines detached and watch local flags and strings through the QTRY macros,
// which run the event loop that the delays need. Those locals are written through pointers, so a
// test waits for its coroutines to finish before it returns.
class TestAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detachedTaskRunsToTheEndAndItsExceptionIsLogged()
    {
        QStringList errors;
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &e, const QString &) {
                             errors << m + QStringLiteral(" / ") + e;
                         }});
        bool ran = false;
        runDetached(failLater(&ran), lcSync, QStringLiteral("detached"));
        QTRY_VERIFY(ran);
        // Polled separately from ran, since the flag is set before the exception is thrown and
        // logged. The entry is made of the category, the given label and the exception's text.
        QTRY_COMPARE(errors, QStringList{QStringLiteral("sync: detached / RepositoryException: boom")});
        AppLog::clearSink();
    }

    void sharedTaskGivesEveryAwaiterTheSameOutcome()
    {
        int starts = 0;
        auto shared = SharedTask<int>::start(answerLater(&starts));
        int a = 0, b = 0;
        runDetached(store(shared, &a), QStringLiteral("a"));
        runDetached(store(shared, &b), QStringLiteral("b"));
        QTRY_COMPARE(a, 42);
        QTRY_COMPARE(b, 42);
        // Two awaiters, one run: the second joins the work already started.
        QCOMPARE(starts, 1);
    }

    void sharedTaskValueIsNotMovedAwayByTheFirstAwaiter()
    {
        auto shared = SharedTask<QString>::start(textLater());
        QString a, b, c;
        runDetached(storeText(shared, &a), QStringLiteral("a"));
        runDetached(storeText(shared, &b), QStringLiteral("b"));
        QTRY_COMPARE(b, QStringLiteral("shared text"));
        // No polling needed: a was awaited first and is resumed before b. Had the first awaiter
        // moved the text out, b would have received an empty string.
        QCOMPARE(a, QStringLiteral("shared text"));
        runDetached(storeText(shared, &c), QStringLiteral("c")); // after completion
        QTRY_COMPARE(c, QStringLiteral("shared text"));
    }

    // Waiting for work to be out of the way, however it ended: the failure
    // stays with those who await wait(), and a task never started is settled.
    void settledWaitsForTheEndWhateverItWas()
    {
        QStringList errors;
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &, const QString &) { errors << m; }});
        bool ran = false, settled = false, nothingToWaitFor = false;
        auto failing = SharedTask<void>::start(failLater(&ran));
        runDetached(waitSettled(failing, &settled), QStringLiteral("test: settled"));
        // Nothing has run the event loop yet, so the failing task is still in its 5 ms delay.
        QVERIFY(!settled);
        QTRY_VERIFY(settled);
        QVERIFY(ran);
        QVERIFY(failing.failed());
        runDetached(waitSettled(SharedTask<void>(), &nothingToWaitFor), QStringLiteral("test: never started"));
        // Checked without polling: a task that was never started lets its waiter pass at once,
        // before any turn of the event loop.
        QVERIFY(nothingToWaitFor);
        // The shared task failed, yet nothing is logged, as settled() does not pass the exception
        // on to the detached waiter.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        AppLog::clearSink();
    }

    void timeLimitThrowsWhileWorkGoesOn()
    {
        bool finished = false, timedOut = false;
        runDetached(limited(&finished, &timedOut), QStringLiteral("limit"));
        QTRY_VERIFY(timedOut);
        QVERIFY(!finished);
        // Shows that the limit ends only the waiting, not the work. It also keeps finished alive
        // until the work has written to it.
        QTRY_VERIFY(finished);
    }

    void timeLimitPassesValueAndError()
    {
        int value = 0;
        QString error;
        runDetached(passThrough(&value, &error), QStringLiteral("limit"));
        QTRY_COMPARE(value, 7);
        QTRY_COMPARE(error, QStringLiteral("AppException: bad"));
    }

    void workerJobsRunOffTheUiThreadAndRethrow()
    {
        int value = 0;
        QString error;
        bool off = false;
        runDetached(workerRoundTrip(&value, &error, &off), QStringLiteral("worker"));
        QTRY_COMPARE(value, 42);
        // The job sets this before it returns its result, so it is already final once value is 42.
        QVERIFY(off);
        QTRY_COMPARE(error, QStringLiteral("RepositoryException: disk"));
    }

    void queuedJobsRunOneAfterAnotherAndAFailureDoesNotStopThem()
    {
        QStringList errors;
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &e, const QString &) {
                             errors << m + QStringLiteral(" / ") + e;
                         }});
        SerialQueue queue(lcSync, QStringLiteral("queue"));
        QSignalSpy busy(&queue, &SerialQueue::busyChanged);
        QStringList log;
        // The first is the slower one: the second still waits for it.
        queue.enqueue([&log] { return step(&log, QStringLiteral("a"), 20ms, true); });
        // The lambda is no coroutine itself; it only calls step(), whose frame holds copies of the
        // arguments, so the lambda may go while the step is suspended.
        queue.enqueue([&log] { return step(&log, QStringLiteral("b"), 1ms, false); });
        QVERIFY(queue.isBusy());
        // The first job starts at once and no longer counts as waiting; only b does.
        QCOMPARE(queue.waiting(), 1);
        bool idle = false;
        runDetached(markIdle(&queue, &idle), QStringLiteral("idle"));

        QTRY_VERIFY(idle);
        // Run side by side, b with its 1 ms would end before a with its 20 ms, and the entries
        // would interleave.
        QCOMPARE(log, (QStringList{QStringLiteral("a starts"), QStringLiteral("a ends"), QStringLiteral("b starts"),
                                   QStringLiteral("b ends")}));
        QVERIFY(!queue.isBusy());
        // One change to busy and one back to idle: the queue does not report idle between a and b.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(errors, QStringList{QStringLiteral("sync: queue / RepositoryException: step failed")});
        AppLog::clearSink();
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
