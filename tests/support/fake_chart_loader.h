// A chart loader whose answers the test scripts per index: bytes, nothing, an
// error, and optionally held back until the test releases them. Counts calls.
#pragma once

#include "core/util/async.h"
#include "features/home/pdf/chart_loader.h"

#include <QHash>
#include <functional>
#include <memory>

class FakeChartLoader : public ChartLoader {
    Q_OBJECT
public:
    using Answer = std::function<std::optional<QByteArray>()>; // may throw

    explicit FakeChartLoader(QObject *parent = nullptr) : ChartLoader(parent) {}

    void answer(int index, Answer answer) { m_answers[index] = std::move(answer); }
    void answerBytes(int index, QByteArray bytes)
    {
        answer(index, [bytes] { return std::optional<QByteArray>(bytes); });
    }
    // Holds back the answers for `index` until release(index).
    void hold(int index);
    void release(int index);

    int calls(int index) const { return m_calls.value(index); }
    int totalCalls() const;
    QList<int> calledIndexes() const;

    QCoro::Task<std::optional<QByteArray>> load(int index) override;

private:
    QHash<int, Answer> m_answers;
    QHash<int, int> m_calls;
    QHash<int, std::shared_ptr<Completion>> m_gates;
};
