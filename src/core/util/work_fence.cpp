#include "core/util/work_fence.h"

#include "core/util/async.h"

#include <QStringList>

namespace {
struct FenceState {
    bool closed = false;
    int passes = 0;
    std::shared_ptr<Completion> drained;
};

FenceState &state()
{
    static FenceState s;
    return s;
}

void giveBack()
{
    FenceState &s = state();
    --s.passes;
    if (s.passes == 0 && s.drained)
        std::exchange(s.drained, nullptr)->finish();
}
} // namespace

WorkFence::Pass::Pass(QString what) : m_what(std::move(what)), m_held(true)
{
    ++state().passes;
}

WorkFence::Pass::Pass(Pass &&other) noexcept : m_what(std::move(other.m_what)), m_held(std::exchange(other.m_held, false))
{
}

WorkFence::Pass &WorkFence::Pass::operator=(Pass &&other) noexcept
{
    if (this != &other) {
        if (m_held)
            giveBack();
        m_what = std::move(other.m_what);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

WorkFence::Pass::~Pass()
{
    if (m_held)
        giveBack();
}

std::optional<WorkFence::Pass> WorkFence::enter(const QString &what)
{
    if (state().closed) {
        AppLog::breadcrumb(lcFence, QStringLiteral("refused while wiping: ") + what);
        return std::nullopt;
    }
    return Pass(what);
}

bool WorkFence::isClosed()
{
    return state().closed;
}

QCoro::Task<> WorkFence::closeAndDrain()
{
    state().closed = true;
    if (state().passes > 0) {
        if (!state().drained)
            state().drained = std::make_shared<Completion>();
        co_await awaitCompletion(state().drained);
    }
}

void WorkFence::reopen()
{
    state().closed = false;
}
