// The identifier of this installation, sent with every sign-in so that the
// server can tell this device from the user's others.
#pragma once

#include "core/secure/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

class DeviceId {
public:
    DeviceId() = delete;
    // The id in `store`, or a new random UUID version 4 stored there under
    // "device_id_v1" when there is none (or it is ""). Store failures reach
    // the caller; nothing is cached in memory.
    static QCoro::Task<QString> getOrCreate(SecureStorage store);
};
