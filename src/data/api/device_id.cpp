/*
 * Returns the stored device id or, when there is none, makes and stores one.
 */
#include "data/api/device_id.h"

#include "core/secure/secure_storage.h"

#include <QUuid>

QCoro::Task<QString> DeviceId::getOrCreate(SecureStorage store)
{
    const std::optional<QString> stored = co_await store.readValue(SecureKeys::deviceId);
    if (stored && !stored->isEmpty())
        co_return *stored;
    // QUuid::createUuid draws from the system's random source (version 4).
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Written before it is returned, so a failed write never hands out an id that was not stored.
    co_await store.writeValue(SecureKeys::deviceId, id);
    co_return id;
}
