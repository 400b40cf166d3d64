#include "features/account/models/account_flags.h"

#include <QQmlEngine>

AccountFlags *AccountFlags::instance()
{
    static AccountFlags *flags = new AccountFlags();
    return flags;
}

AccountFlags *AccountFlags::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void AccountFlags::setPendingJoinAfterAuth(bool value)
{
    if (m_pendingJoinAfterAuth == value)
        return;
    m_pendingJoinAfterAuth = value;
    Q_EMIT pendingJoinAfterAuthChanged();
}
