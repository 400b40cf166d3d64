/*
 * Plays back the scripted answer for an index after counting the call, waiting first at that
 * index's gate if hold() placed one.
 */
#include "support/fake_chart_loader.h"

#include <algorithm>

void FakeChartLoader::hold(int index)
{
    m_gates[index] = std::make_shared<Completion>();
}

void FakeChartLoader::release(int index)
{
    // take() also drops the gate from the map, so later loads pass straight through and a second
    // release does nothing.
    if (auto gate = m_gates.take(index))
        gate->finish();
}

int FakeChartLoader::totalCalls() const
{
    int total = 0;
    for (int n : m_calls)
        total += n;
    return total;
}

QList<int> FakeChartLoader::calledIndexes() const
{
    QList<int> keys = m_calls.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QCoro::Task<std::optional<QByteArray>> FakeChartLoader::load(int index)
{
    ++m_calls[index];
    if (auto gate = m_gates.value(index))
        co_await awaitCompletion(gate);
    // The answer at the time it is given, so a test can change it while held.
    Answer answer = m_answers.value(index);
    if (!answer)
        co_return std::nullopt;
    co_return answer();
}
