#include "core/storage/app_reset_service.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/secure/secure_storage.h"

namespace {
AppResetService::DeleteAllKeys &deleteAllKeysFn()
{
    static AppResetService::DeleteAllKeys fn;
    return fn;
}
} // namespace

void AppResetService::setDeleteAllKeys(DeleteAllKeys deleteAllKeys)
{
    deleteAllKeysFn() = std::move(deleteAllKeys);
}

QCoro::Task<> AppResetService::resetAll()
{
    const QStringList remaining = co_await SqliteEncryptedDb::deleteAllDatabaseFiles();
    // The keys go even when a file stayed: without the passphrase what is
    // left can no longer be read.
    auto deleteAllKeys = deleteAllKeysFn() ? deleteAllKeysFn() : DeleteAllKeys(&SecureStorage::deleteAll);
    co_await deleteAllKeys();
    if (!remaining.isEmpty())
        throw AppException(QStringLiteral("Could not delete %1").arg(remaining.join(QStringLiteral(", "))));
}
