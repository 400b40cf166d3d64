// The protected store, with its reads of the reading mode answered only once
// `answer` finished, as a slow keyring answer would: with what was stored when
// they were asked. `modeReads` counts those reads; a test that holds a later
// read puts a fresh `answer` in place before it.
#pragma once

#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/util/async.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace testsupport {

class SlowModeStore final : public MemorySecureStoreBackend {
public:
    std::shared_ptr<Completion> answer = std::make_shared<Completion>();
    int modeReads = 0;

    using MemorySecureStoreBackend::read;
    QCoro::Task<std::optional<QString>> read(QString key, QDeadlineTimer unwantedAfter) override
    {
        if (key != SecureKeys::pdfViewVariant)
            co_return co_await MemorySecureStoreBackend::read(key, unwantedAfter);
        ++modeReads;
        const std::optional<QString> asked = values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
        auto held = answer;
        co_await awaitCompletion(held);
        co_return asked;
    }
};

} // namespace testsupport
