// The account's session: signing in and out, deleting the account, the
// profile (name and picture) and the registration and password-reset flows.
//
// The account repository owns one of these; the session's tokens and server
// client are the repository's, and what the session changes (the profile,
// the ensemble list, the context) is published there.
#pragma once

#include "data/api/auth_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class AccountRepository;

class AccountSession : public QObject {
    Q_OBJECT
public:
    // `account` is the owner and outlives this object.
    AccountSession(AccountRepository &account, QObject *parent);

    QCoro::Task<> signIn(QString email, QString password);
    // Works without network: the logout call's failures are ignored.
    QCoro::Task<> signOut();
    QCoro::Task<> deleteAccount(QString password);

    // Registration: the server e-mails a code to the address that began it.
    QCoro::Task<> beginRegistration(QString displayName, QString email, QString password,
                                    std::optional<QString> avatarPath = std::nullopt);
    QCoro::Task<> resendRegistrationCode();
    QCoro::Task<> completeRegistration(QString code);
    // The address a registration waits on, none before one began or after it ended.
    const std::optional<QString> &pendingEmail() const { return m_pendingEmail; }

    // Password reset, the same way.
    QCoro::Task<> beginPasswordReset(QString email);
    QCoro::Task<> resendPasswordResetCode();
    QCoro::Task<> completePasswordReset(QString code, QString newPassword);
    const std::optional<QString> &pendingResetEmail() const { return m_pendingResetEmail; }

    // Forgets a registration or reset that was begun and not completed.
    void leaveFlows();

    // The profile.
    QCoro::Task<> updateDisplayName(QString name);
    QCoro::Task<> updateAvatar(QString path);

private:
    // Sign-in, registration and reset all end the same way.
    QCoro::Task<> adoptLogin(LoginResult login, QString displayName, std::optional<QString> email);

    AccountRepository &m_account;
    std::optional<QString> m_pendingEmail;
    std::optional<QString> m_pendingAvatarPath;
    std::optional<QString> m_pendingResetEmail;
};
