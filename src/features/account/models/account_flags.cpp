/*
 * Stores the shared account state and signals a change only when a value really differs, so
 * writing the same value back wakes no binding and cannot start a loop.
 */
#include "features/account/models/account_flags.h"

#include "core/util/service_registry.h"

#include <QQmlEngine>

AccountFlags::AccountFlags(QObject *parent) : QObject(parent) {}

AccountFlags *AccountFlags::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<AccountFlags>(engine);
}

void AccountFlags::setPendingJoinAfterAuth(bool value)
{
    if (m_pendingJoinAfterAuth == value)
        return;
    m_pendingJoinAfterAuth = value;
    Q_EMIT pendingJoinAfterAuthChanged();
}

void AccountFlags::setHubAction(const QString &key)
{
    if (m_hubAction == key)
        return;
    m_hubAction = key;
    Q_EMIT hubActionChanged();
}
