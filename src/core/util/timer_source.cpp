/*
 * Runs one-shot waits on QTimer. Each handle owns its timer, so dropping the handle ends the wait,
 * and an object whose registry gives no source gets the shared system one.
 */
#include "core/util/timer_source.h"

#include "core/util/service_registry.h"

#include <QTimer>

namespace {

class QtPendingTimer final : public PendingTimer {
public:
    QtPendingTimer(int ms, std::function<void()> fire)
    {
        m_timer.setSingleShot(true);
        // To the millisecond: a coarse timer may end a long press's wait
        // late by a twentieth of it.
        m_timer.setTimerType(Qt::PreciseTimer);
        // The connection goes with m_timer, so `fire` and what it captured are released with the
        // handle.
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        m_timer.start(ms);
    }
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<PendingTimer> start(int ms, std::function<void()> fire) override
    {
        return std::make_unique<QtPendingTimer>(ms, std::move(fire));
    }
};

} // namespace

TimerSource *TimerSource::system()
{
    // It holds no state, so one source serves all callers, who must not delete it.
    static QtTimerSource source;
    return &source;
}

TimerSource &timersFor(const QObject *object)
{
    TimerSource *served = serviceFor<TimerSource>(object);
    return served ? *served : *TimerSource::system();
}
