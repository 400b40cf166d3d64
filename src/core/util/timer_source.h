// One-shot timers behind a seam, so that screens whose behaviour is all about
// waiting (bars that hide themselves, messages that fade) can be tested with a
// hand-driven clock instead of real sleeps.
#pragma once

#include <functional>
#include <memory>

class QObject;

class PendingTimer {
public:
    virtual ~PendingTimer() = default;
    // Idempotent; a cancelled timer never fires.
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Calls `fire` once after `ms` milliseconds on the thread that asked, unless
    // cancelled first or the returned handle is dropped.
    virtual std::unique_ptr<PendingTimer> start(int ms, std::function<void()> fire) = 0;

    // Real QTimer-based timers.
    static TimerSource *system();
};

// The timers for `object`: the `TimerSource` its root serves (real timers, or
// a test's hand-driven clock); the system's where a release build finds none.
TimerSource &timersFor(const QObject *object);
