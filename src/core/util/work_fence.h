// The fence a data wipe closes before it deletes anything: work that writes
// local data (imports, clean-up builds, syncs) holds a pass while it runs, a
// closed fence refuses new passes, and the wipe waits until every pass is
// back. Nothing can then write a file again after it was deleted.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class Completion;

class WorkFence {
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
        explicit Pass(QString what);
        QString m_what;
        bool m_held = false;
    };

    // A pass, or none while the fence is closed (the work must not start).
    static std::optional<Pass> enter(const QString &what);
    static bool isClosed();

    // Closes the fence and completes once every pass is back.
    static QCoro::Task<> closeAndDrain();
    static void reopen();
};
