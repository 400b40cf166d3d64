// A check that something did not happen looks once what is already queued
// has run (posted events, queued signals, zero timers, deferred deletes),
// not after a pause on the clock.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QQuickWindow>
#include <QSignalSpy>

namespace testsupport {

inline void runQueued()
{
    // Twice: what the first round runs may queue a little more.
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Lets `frames` frames of the window go by, and what each of them queued
// run: for work that waits for the next frame.
inline bool passFrames(QQuickWindow *window, int frames = 2)
{
    for (int i = 0; i < frames && window->isExposed(); ++i) {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        if (!swapped.wait(10000))
            return false;
        runQueued();
    }
    runQueued();
    return true;
}

} // namespace testsupport
