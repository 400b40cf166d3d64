#include "data/account/repositories/account_session.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/settings/app_preferences.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "data/account/repositories/account_repository.h"
#include "data/account/repositories/account_values.h"
#include "data/api/device_id.h"

#include <QPointer>
#include <QTimer>

using account_values::nonEmpty;
using account_values::isBlank;

AccountSession::AccountSession(AccountRepository &account, QObject *parent) : QObject(parent), m_account(account) {}

void AccountSession::leaveFlows()
{
    m_pendingEmail.reset();
    m_pendingAvatarPath.reset();
    m_pendingResetEmail.reset();
}

bool AccountSession::isAnotherAccount(const QString &email) const
{
    // Only an account still on the device can be another one: after a
    // sign-out nothing of it is left to forget. An account whose address is
    // not known cannot be shown to be the same one.
    if (!m_account.m_isRegistered)
        return false;
    const QString previous = m_account.m_email.value_or(QString()).trimmed();
    return previous.isEmpty() || previous.compare(email.trimmed(), Qt::CaseInsensitive) != 0;
}

QCoro::Task<> AccountSession::forgetAccountData()
{
    QPointer self(this);
    // The syncs that run stop (at their next step): with the tokens gone
    // their requests would fail anyway, and a sync must not go on writing
    // for an account that has left the device. They are stopped here, not
    // only left to find their ensemble gone: a sign-in that follows at once
    // brings the ensembles back before they look, and its first syncs would
    // join those old runs instead of starting their own.
    const QList<Ensemble> leaving = m_account.m_ensembles;
    m_account.setEnsembles({});
    for (const Ensemble &e : leaving)
        m_account.stopSync(e.id());
    co_await m_account.ensembleList()._saveEnsembles();
    if (!self)
        co_return;
    const AvatarStore avatars = AvatarStore::forApp(m_account.databases());
    co_await avatars.remove(AvatarOwner::user);
    co_await avatars.keepOnlyEnsembles({});
    if (!self)
        co_return;
    m_account.setAvatarBytes(std::nullopt);
}

QCoro::Task<bool> AccountSession::adoptLogin(LoginResult login, QString displayName, std::optional<QString> email,
                                             QString accountEmail)
{
    QPointer self(this);
    const bool another = isAnotherAccount(accountEmail);
    if (another) {
        // Another account signs in over one whose session ended, without a
        // sign-out between: what a sign-out forgets goes first (the picture,
        // the ensembles; the working context when the login has been taken
        // in), so that nothing of the one shows to the other. The ensembles'
        // database files stay, as after a sign-out; the profile becomes the
        // new account's below. Pictures still on their way for the previous
        // account are dropped when they arrive.
        AppLog::info(lcAccount, QStringLiteral("another account signs in: the previous one's data is forgotten"));
        ++m_account.m_accountGeneration;
        co_await forgetAccountData();
        if (!self)
            co_return another;
    }
    co_await m_account.m_tokenStore->save(login.accessToken, login.refreshToken);
    if (!self)
        co_return another;
    // Another account (or the same one again): pictures still on their way
    // for the previous login are dropped when they arrive.
    ++m_account.m_accountGeneration;
    m_account.setSessionExpired(false);
    m_account.setDisplayName(displayName);
    m_account.setEmail(std::move(email));
    m_account.setRegistered(true);
    co_await AppPreferences::setAccountName(m_account.secureStorage(), m_account.m_displayName);
    co_await AppPreferences::setAccountEmail(m_account.secureStorage(), m_account.m_email.value_or(QString()));
    co_await AppPreferences::setAccountRegistered(m_account.secureStorage(), true);
    if (self)
        Q_EMIT m_account.signedIn();
    co_return another;
}

QCoro::Task<AccountSession::Outcome> AccountSession::loadEnsemblesAfterLogin()
{
    Outcome outcome;
    try {
        co_await m_account.ensembleList().loadEnsemblesFromServer();
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void AccountSession::finishLogin(bool anotherAccount, std::exception_ptr failure)
{
    // The working context of another account goes last, as in a sign-out,
    // and only once the login has returned: the switch builds the account's
    // pages anew, and the page that signed in takes its answer (and leaves)
    // first. A context chosen meanwhile stays.
    if (anotherAccount) {
        QTimer::singleShot(0, &m_account, [account = &m_account, key = m_account.currentContext().key()] {
            if (account->currentContext().key() == key)
                account->switchToLocal();
        });
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AccountSession::signIn(QString email, QString password)
{
    QPointer self(this);
    const QString deviceId = co_await DeviceId::getOrCreate(m_account.secureStorage());
    if (!self)
        co_return;
    LoginResult login = co_await m_account.authApi().login(email.trimmed(), password, deviceId);
    if (!self)
        co_return;
    const QString avatarId = login.user.avatarId;
    const AuthUser user = login.user;
    const bool another = co_await adoptLogin(std::move(login), user.displayName, nonEmpty(user.email),
                                             user.email.isEmpty() ? email.trimmed() : user.email);
    if (!self)
        co_return;
    const std::exception_ptr failure = (co_await loadEnsemblesAfterLogin()).failure;
    if (!self)
        co_return;
    if (!failure)
        m_account.pictures().startAvatarRefresh(avatarId);
    finishLogin(another, failure);
}

QCoro::Task<> AccountSession::signOut()
{
    QPointer self(this);
    try {
        const std::optional<QString> refresh = co_await m_account.m_tokenStore->readRefresh();
        if (self && refresh && !refresh->isEmpty())
            co_await m_account.authApi().logout(*refresh);
    } catch (...) {
        // Signing out works without network.
        AppLog::breadcrumb(lcAccount, QStringLiteral("sign-out not told to the server: ") + currentExceptionText(std::current_exception()));
    }
    if (!self)
        co_return;
    ++m_account.m_accountGeneration;
    co_await m_account.m_tokenStore->clear();
    if (!self)
        co_return;
    m_account.setSessionExpired(false);
    m_account.setRegistered(false);
    m_account.setDisplayName(QString());
    m_account.setEmail(std::nullopt);
    co_await AppPreferences::setAccountName(m_account.secureStorage(), QString());
    co_await AppPreferences::setAccountEmail(m_account.secureStorage(), QString());
    if (!self)
        co_return;
    co_await forgetAccountData();
    if (!self)
        co_return;
    co_await AppPreferences::setAccountRegistered(m_account.secureStorage(), false);
    if (!self)
        co_return;
    m_account.switchToLocal();
}

QCoro::Task<> AccountSession::deleteAccount(QString password)
{
    QPointer self(this);
    co_await m_account.authApi().deleteMe(password);
    if (!self)
        co_return;
    co_await signOut();
}

QCoro::Task<> AccountSession::beginRegistration(QString displayName, QString email, QString password,
                                                   std::optional<QString> avatarPath)
{
    QPointer self(this);
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        throw ComingSoonException(QStringLiteral("An email is required to register."));
    co_await m_account.authApi().registerBegin(displayName.trimmed(), trimmed, password);
    if (!self)
        co_return;
    m_pendingEmail = trimmed;
    m_pendingAvatarPath = isBlank(avatarPath) ? std::nullopt : avatarPath;
}

QCoro::Task<> AccountSession::resendRegistrationCode()
{
    if (m_pendingEmail)
        co_await m_account.authApi().registerResend(*m_pendingEmail);
}

QCoro::Task<> AccountSession::completeRegistration(QString code)
{
    QPointer self(this);
    if (!m_pendingEmail)
        throw ComingSoonException(QStringLiteral("Start registration first."));
    const QString deviceId = co_await DeviceId::getOrCreate(m_account.secureStorage());
    if (!self)
        co_return;
    const QString registeringEmail = *m_pendingEmail;
    LoginResult login = co_await m_account.authApi().registerComplete(registeringEmail, code.trimmed(), deviceId);
    if (!self)
        co_return;
    const AuthUser user = login.user;
    const QString registeredEmail = user.email.isEmpty() ? registeringEmail : user.email;
    // The name kept on this device stands in for an empty one from the
    // server, unless it is another account's.
    const QString keptName = isAnotherAccount(registeredEmail) ? QString() : m_account.m_displayName;
    const bool another = co_await adoptLogin(std::move(login), user.displayName.isEmpty() ? keptName : user.displayName,
                                             registeredEmail, registeredEmail);
    if (!self)
        co_return;
    const std::optional<QString> picture = m_pendingAvatarPath;
    m_pendingEmail.reset();
    m_pendingAvatarPath.reset();
    const std::exception_ptr failure = (co_await loadEnsemblesAfterLogin()).failure;
    if (!self)
        co_return;
    if (failure)
        finishLogin(another, failure);
    if (picture && !picture->trimmed().isEmpty()) {
        // A picture that fails to upload leaves the account without one; no error.
        runDetached(
            [](QPointer<AccountSession> self, QString path, quint64 generation) -> QCoro::Task<> {
                try {
                    if (self)
                        co_await self->m_account.pictures().uploadAvatar(path, generation);
                } catch (...) {
                    AppLog::warn(lcAccount, QStringLiteral("the picture upload after registration failed"), std::current_exception());
                }
            }(self, *picture, m_account.m_accountGeneration),
            QStringLiteral("account: picture upload after registration"));
    }
    m_account.pictures().startAvatarRefresh(user.avatarId);
    finishLogin(another, nullptr);
}

QCoro::Task<> AccountSession::beginPasswordReset(QString email)
{
    QPointer self(this);
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        throw ComingSoonException(QStringLiteral("An email is required."));
    co_await m_account.authApi().passwordForgot(trimmed);
    if (!self)
        co_return;
    m_pendingResetEmail = trimmed;
}

QCoro::Task<> AccountSession::resendPasswordResetCode()
{
    if (m_pendingResetEmail)
        co_await m_account.authApi().passwordForgot(*m_pendingResetEmail);
}

QCoro::Task<> AccountSession::completePasswordReset(QString code, QString newPassword)
{
    QPointer self(this);
    if (!m_pendingResetEmail)
        throw ComingSoonException(QStringLiteral("Request a reset code first."));
    const QString deviceId = co_await DeviceId::getOrCreate(m_account.secureStorage());
    if (!self)
        co_return;
    const QString resetEmail = *m_pendingResetEmail;
    LoginResult login = co_await m_account.authApi().passwordReset(resetEmail, code.trimmed(), newPassword, deviceId);
    if (!self)
        co_return;
    const AuthUser user = login.user;
    const QString accountEmail = user.email.isEmpty() ? resetEmail : user.email;
    const bool another = co_await adoptLogin(std::move(login), user.displayName, accountEmail, accountEmail);
    if (!self)
        co_return;
    m_pendingResetEmail.reset();
    const std::exception_ptr failure = (co_await loadEnsemblesAfterLogin()).failure;
    if (!self)
        co_return;
    finishLogin(another, failure);
}

QCoro::Task<> AccountSession::updateDisplayName(QString name)
{
    QPointer self(this);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return;
    if (m_account.m_isRegistered) {
        const AuthUser user = co_await m_account.authApi().updateMe(trimmed);
        if (!self)
            co_return;
        m_account.setDisplayName(user.displayName.isEmpty() ? trimmed : user.displayName);
    } else {
        m_account.setDisplayName(trimmed);
    }
    co_await AppPreferences::setAccountName(m_account.secureStorage(), m_account.m_displayName);
}

QCoro::Task<> AccountSession::updateAvatar(QString path)
{
    co_await m_account.pictures().uploadAvatar(path, m_account.m_accountGeneration);
}
