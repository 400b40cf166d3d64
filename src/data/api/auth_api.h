// The account endpoints: sign-in, registration and password reset with an
// e-mailed code, sign-out, and the signed-in user's profile, picture and
// deletion. Calls under "/auth/" carry no bearer token.
#pragma once

#include "data/api/api_client.h"

#include <QJsonObject>
#include <QString>

struct AuthUser {
    QString email;
    QString displayName;
    QString avatarId; // "" when the user has no picture

    static AuthUser fromJson(const QJsonObject &object);
};

struct LoginResult {
    QString accessToken;
    QString refreshToken;
    AuthUser user;
};

class AuthApi {
public:
    explicit AuthApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<LoginResult> login(QString email, QString password, QString deviceId);
    QCoro::Task<> registerBegin(QString displayName, QString email, QString password);
    QCoro::Task<> registerResend(QString email);
    QCoro::Task<LoginResult> registerComplete(QString email, QString code, QString deviceId);
    QCoro::Task<> passwordForgot(QString email);
    QCoro::Task<LoginResult> passwordReset(QString email, QString code, QString password, QString deviceId);
    QCoro::Task<> logout(QString refreshToken);
    QCoro::Task<AuthUser> me();
    QCoro::Task<AuthUser> updateMe(QString displayName);
    QCoro::Task<> deleteMe(QString password);
    // The new picture's id, "" when the reply names none.
    QCoro::Task<QString> setMyAvatar(QByteArray bytes);
    QCoro::Task<QByteArray> myAvatarBytes();

    static LoginResult _loginResult(const QJsonObject &object);

private:
    ApiClient *m_client;
};
