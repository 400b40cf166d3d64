/*
 * Runs one-shot timers against a counter that moves only in advance(). start() lists an entry and
 * returns a handle sharing it, so firing, cancelling or destroying the handle all set the same
 * done flag.
 */
#include "support/fake_timer_source.h"

#include <QtGlobal>
#include <algorithm>

class FakeTimerSource::Handle final : public PendingTimer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~Handle() override { cancel(); }
    void cancel() override { m_entry->done = true; }
    bool isActive() const override { return !m_entry->done; }

private:
    std::shared_ptr<Entry> m_entry;
};

std::unique_ptr<PendingTimer> FakeTimerSource::start(int ms, std::function<void()> fire)
{
    auto entry = std::make_shared<Entry>();
    entry->due = m_now + std::max(0, ms);
    entry->order = m_order++;
    entry->fire = std::move(fire);
    m_entries.push_back(entry);
    return std::make_unique<Handle>(entry);
}

void FakeTimerSource::advance(int ms)
{
    const qint64 target = m_now + ms;
    // The list is searched afresh for each firing because a callback may start or cancel timers:
    // in advance(100) from 0, a 40 ms timer that starts another of 40 ms gives firings at 40 and
    // 80.
    for (;;) {
        std::shared_ptr<Entry> next;
        for (const auto &e : m_entries) {
            if (e->done || e->due > target)
                continue;
            if (!next || e->due < next->due || (e->due == next->due && e->order < next->order))
                next = e;
        }
        if (!next)
            break;
        m_now = next->due;
        next->done = true;
        auto fire = next->fire;
        fire();
    }
    m_now = target;
    std::erase_if(m_entries, [](const auto &e) { return e->done; });
}

int FakeTimerSource::pendingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto &e) { return !e->done; }));
}
