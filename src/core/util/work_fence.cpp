/*
 * Counts work in progress and lets a closer wait until it has ended. Entering hands out a pass
 * unless the fence is closed; a pass that goes lowers the count, and the last one finishes the
 * completion the drain awaits. Fence, passes and drain share the state, so it outlives whichever
 * goes first.
 */
#include "core/util/work_fence.h"

#include "core/diagnostics/app_log.h"
#include "core/util/async.h"

struct WorkFence::State {
    bool closed = false;
    int passes = 0;
    std::shared_ptr<Completion> drained;
};

WorkFence::WorkFence() : m_state(std::make_shared<State>()) {}

WorkFence::Pass::Pass(std::shared_ptr<State> state, QString what) : m_state(std::move(state)), m_what(std::move(what))
{
    ++m_state->passes;
}

WorkFence::Pass::Pass(Pass &&other) noexcept : m_state(std::move(other.m_state)), m_what(std::move(other.m_what)) {}

WorkFence::Pass &WorkFence::Pass::operator=(Pass &&other) noexcept
{
    if (this != &other) {
        giveBack();
        m_state = std::move(other.m_state);
        m_what = std::move(other.m_what);
    }
    return *this;
}

WorkFence::Pass::~Pass()
{
    giveBack();
}

void WorkFence::Pass::giveBack()
{
    // Emptied first, so a pass counts down once; a moved-from pass holds no state and gives
    // nothing back.
    const std::shared_ptr<State> state = std::exchange(m_state, nullptr);
    if (!state)
        return;
    --state->passes;
    if (state->passes == 0 && state->drained)
        std::exchange(state->drained, nullptr)->finish();
}

std::optional<WorkFence::Pass> WorkFence::enter(const QString &what) const
{
    if (m_state->closed) {
        AppLog::breadcrumb(lcFence, QStringLiteral("refused while wiping: ") + what);
        return std::nullopt;
    }
    return Pass(m_state, what);
}

bool WorkFence::isClosed() const
{
    return m_state->closed;
}

QCoro::Task<> WorkFence::closeAndDrain() const
{
    return drain(m_state);
}

QCoro::Task<> WorkFence::drain(std::shared_ptr<State> state)
{
    state->closed = true;
    if (state->passes > 0) {
        // Drains that overlap wait on the same completion; with no passes out, none is made.
        if (!state->drained)
            state->drained = std::make_shared<Completion>();
        co_await awaitCompletion(state->drained);
    }
}

void WorkFence::reopen() const
{
    m_state->closed = false;
}
