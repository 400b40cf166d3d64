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

#include <exception>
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
    // Sign-in, registration and reset all end the same way. A login of
    // another account than the one on the device (whose session ended)
    // first forgets what a sign-out forgets, the database files aside;
    // yields whether it was another account's. `accountEmail` names the
    // account that logged in.
    QCoro::Task<bool> adoptLogin(LoginResult login, QString displayName, std::optional<QString> email,
                                 QString accountEmail);
    // The ensemble list of the new login; its failure, if any (a task
    // cannot yield an exception_ptr itself).
    struct Outcome {
        std::exception_ptr failure;
    };
    QCoro::Task<Outcome> loadEnsemblesAfterLogin();
    // The last step of a login: for another account, the personal context,
    // right after the login has returned (also after a failure of the list,
    // which then follows).
    void finishLogin(bool anotherAccount, std::exception_ptr failure);
    // Whether a login of that address is another account than the one on
    // the device: one is on it, and its address is not that one (case aside)
    // or not known.
    bool isAnotherAccount(const QString &email) const;
    // What a sign-out forgets of the account besides its tokens and profile:
    // the running syncs, the ensemble list, the pictures.
    QCoro::Task<> forgetAccountData();

    AccountRepository &m_account;
    std::optional<QString> m_pendingEmail;
    std::optional<QString> m_pendingAvatarPath;
    std::optional<QString> m_pendingResetEmail;
};
