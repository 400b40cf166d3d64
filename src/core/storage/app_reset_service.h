// The wipe: every database file, then every key of the protected store. The
// order matters: with the passphrase gone, a file left behind can no longer
// be opened.
#pragma once

#include "core/db/databases.h"
#include "core/secure/secure_storage.h"
#include "core/util/work_fence.h"

#include <QCoro/QCoroTask>

#include <functional>

class AppResetService {
public:
    using DeleteAllKeys = std::function<QCoro::Task<>()>;

    // Deletes the files of `databases` once the work holding a pass of `fence`
    // is done; `deleteAllKeys` deletes the keys, the deleteAll of `store` when
    // empty.
    AppResetService(Databases databases, WorkFence fence, SecureStorage store, DeleteAllKeys deleteAllKeys = {})
        : m_databases(std::move(databases)), m_fence(std::move(fence)), m_store(std::move(store)),
          m_deleteAllKeys(std::move(deleteAllKeys))
    {
    }

    // Closes the work fence and waits for the work in flight, closes and
    // deletes every database file with its companions, deletes every key, and
    // opens the fence again however it ended. Reports failure (throws) when
    // any database file could not be deleted or the keys could not be
    // deleted: a wipe is never reported as done while data remains. The wipe
    // holds what it needs: it runs on when this object goes first.
    QCoro::Task<> resetAll() const;

private:
    static QCoro::Task<> wipe(Databases databases, WorkFence fence, DeleteAllKeys deleteAllKeys);

    Databases m_databases;
    WorkFence m_fence;
    SecureStorage m_store;
    DeleteAllKeys m_deleteAllKeys;
};
