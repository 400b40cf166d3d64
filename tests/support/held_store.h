// The protected store of a keyring that does not answer: every read (or only
// those of `heldKeys`, when given) is held until release(), then answered with
// what is stored at that moment; until then nothing comes back, as from a
// Secret Service stopped with SIGSTOP. A
// store still holding reads when it goes answers them first, so that no
// waiting coroutine is left behind.
#pragma once

#include "core/secure/secure_store_backend.h"
#include "core/util/async.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <memory>
#include <optional>

namespace testsupport {

class HeldStore final : public MemorySecureStoreBackend {
public:
    ~HeldStore() override { release(); }

    using MemorySecureStoreBackend::read;
    QCoro::Task<std::optional<QString>> read(QString key, QDeadlineTimer unwantedAfter) override
    {
        if (!heldKeys.isEmpty() && !heldKeys.contains(key))
            co_return co_await MemorySecureStoreBackend::read(std::move(key), unwantedAfter);
        ++held;
        auto answer = m_answer;
        co_await awaitCompletion(answer);
        std::optional<QString> value = co_await MemorySecureStoreBackend::read(std::move(key), unwantedAfter);
        ++answered;
        co_return value;
    }

    // Every read held so far gets its answer, and every later one at once:
    // the keyring has woken up.
    void release() { m_answer->finish(); }

    QSet<QString> heldKeys;
    int held = 0;
    int answered = 0;

private:
    std::shared_ptr<Completion> m_answer = std::make_shared<Completion>();
};

} // namespace testsupport
