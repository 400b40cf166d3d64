// A hand-driven clock for one-shot timers: nothing fires until the test
// advances time.
#pragma once

#include "core/util/timer_source.h"

#include <QtGlobal>
#include <memory>
#include <vector>

class FakeTimerSource final : public TimerSource {
public:
    std::unique_ptr<PendingTimer> start(int ms, std::function<void()> fire) override;

    // Moves the clock forward, firing every due timer in time order.
    void advance(int ms);
    qint64 now() const { return m_now; }
    // Timers that have neither fired nor been cancelled.
    int pendingCount() const;

private:
    struct Entry {
        qint64 due = 0;
        qint64 order = 0;
        std::function<void()> fire;
        bool done = false;
    };
    class Handle;
    qint64 m_now = 0;
    qint64 m_order = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
