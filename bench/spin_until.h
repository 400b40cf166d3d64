// Lets a benchmark's own code wait for what the event loop brings about (a
// document open, a frame drawn) without leaving its measuring function.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `pred` holds; false when `timeoutMs` passed first.
// The loop sleeps between events, as the application's does: one that polled
// would take the core that the work it waits for runs on (on one core, half the
// time of a long chart's open went to the polling). The tick wakes it for a
// `pred` that only the clock makes true.
template <typename Pred>
bool spinUntil(Pred pred, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
