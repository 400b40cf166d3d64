// The fence a data wipe closes before it deletes anything: work that writes
// local data (imports) holds a pass while it runs, a closed fence refuses new
// passes, and the wipe waits until every pass is back. Nothing can then write
// a file again after it was deleted.
//
// The composition root holds the one fence (the wipe and the work it guards
// are handed the same one); copies share it, and a pass keeps it alive.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class WorkFence {
    struct State;

public:
    // Held by one piece of running work; gives the pass back when destroyed.
    class Pass {
    public:
        Pass(Pass &&other) noexcept;
        Pass &operator=(Pass &&other) noexcept;
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        ~Pass();

    private:
        friend class WorkFence;
        Pass(std::shared_ptr<State> state, QString what);
        void giveBack();
        std::shared_ptr<State> m_state;
        QString m_what;
    };

    WorkFence();

    // A pass, or none while the fence is closed (the work must not start).
    std::optional<Pass> enter(const QString &what) const;
    bool isClosed() const;

    // Closes the fence and completes once every pass is back.
    QCoro::Task<> closeAndDrain() const;
    void reopen() const;

private:
    static QCoro::Task<> drain(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
