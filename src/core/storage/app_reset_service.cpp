#include "core/storage/app_reset_service.h"

#include "core/secure/secure_storage.h"

QCoro::Task<> AppResetService::resetAll() const
{
    return wipe(m_databases, m_fence, m_deleteAllKeys ? m_deleteAllKeys : DeleteAllKeys([store = m_store] { return store.deleteAll(); }));
}

QCoro::Task<> AppResetService::wipe(Databases databases, WorkFence fence, DeleteAllKeys deleteAllKeys)
{
    // Nothing may write a file back once it was deleted: work in flight
    // finishes first, and new work is refused until the wipe is over.
    co_await fence.closeAndDrain();
    QStringList remaining;
    try {
        remaining = co_await databases.deleteAll();
        // The keys go even when a file stayed: without the passphrase what is
        // left can no longer be read.
        co_await deleteAllKeys();
    } catch (...) {
        fence.reopen();
        throw;
    }
    fence.reopen();
    if (!remaining.isEmpty())
        throw AppException(QStringLiteral("Could not delete %1").arg(remaining.join(QStringLiteral(", "))));
}
