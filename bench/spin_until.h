// Lets a benchmark's own code wait for what the event loop brings about (a
// document open, a frame drawn) without leaving its measuring function.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

// Spins the event loop until `pred` holds; false when `timeoutMs` passed first.
template <typename Pred>
bool spinUntil(Pred pred, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
