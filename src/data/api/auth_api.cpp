/*
 * Maps each account action to one request of the shared ApiClient and reads the JSON reply into a
 * typed value. Login, completed registration and password reset all end in a LoginResult; nothing
 * here stores its tokens, so that is left to the caller. The calls under "/auth/" pass false as
 * the last argument of post, while those under "/me" run with the session's token.
 */
#include "data/api/auth_api.h"

#include "data/api/json_reader.h"

AuthUser AuthUser::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "AuthUser");
    // The id and the flag are read for checking alone: AuthUser has no field for them. The three
    // texts below carry an empty fallback, the id does not.
    r.text("id");
    r.checkFlag("email_verified");
    return AuthUser{r.text("email", {}), r.text("display_name", {}), r.text("avatar_id", {})};
}

LoginResult AuthApi::_loginResult(const QJsonObject &object)
{
    const JsonReader r(object, "LoginResult");
    LoginResult result;
    result.accessToken = r.text("access_token");
    result.refreshToken = r.text("refresh_token");
    // The nested user goes through the same parser as the reply of "/me", so both sources fill
    // AuthUser alike.
    result.user = AuthUser::fromJson(r.child("user", "AuthUser").object());
    return result;
}

QCoro::Task<LoginResult> AuthApi::login(QString email, QString password, QString deviceId)
{
    const QJsonObject reply = co_await m_client->post(
        QStringLiteral("/auth/login"),
        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password},
                    {QStringLiteral("device_id"), deviceId}},
        false);
    co_return _loginResult(reply);
}

QCoro::Task<> AuthApi::registerBegin(QString displayName, QString email, QString password)
{
    // The reply is dropped because there is no session yet: tokens come from registerComplete,
    // which sends the e-mail address again with the code.
    co_await m_client->post(QStringLiteral("/auth/register/begin"),
                            QJsonObject{{QStringLiteral("email"), email},
                                        {QStringLiteral("password"), password},
                                        {QStringLiteral("display_name"), displayName}},
                            false);
}

QCoro::Task<> AuthApi::registerResend(QString email)
{
    co_await m_client->post(QStringLiteral("/auth/register/resend"), QJsonObject{{QStringLiteral("email"), email}},
                            false);
}

QCoro::Task<LoginResult> AuthApi::registerComplete(QString email, QString code, QString deviceId)
{
    const QJsonObject reply = co_await m_client->post(
        QStringLiteral("/auth/register/complete"),
        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("code"), code},
                    {QStringLiteral("device_id"), deviceId}},
        false);
    co_return _loginResult(reply);
}

QCoro::Task<> AuthApi::passwordForgot(QString email)
{
    co_await m_client->post(QStringLiteral("/auth/password/forgot"), QJsonObject{{QStringLiteral("email"), email}},
                            false);
}

QCoro::Task<LoginResult> AuthApi::passwordReset(QString email, QString code, QString password, QString deviceId)
{
    // Code and new password travel in one request, and the reply already carries tokens, so no
    // login call has to follow.
    const QJsonObject reply = co_await m_client->post(
        QStringLiteral("/auth/password/reset"),
        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("code"), code},
                    {QStringLiteral("password"), password}, {QStringLiteral("device_id"), deviceId}},
        false);
    co_return _loginResult(reply);
}

QCoro::Task<> AuthApi::logout(QString refreshToken)
{
    // The refresh token goes in the body and no bearer token is sent, so signing out does not
    // depend on a valid access token.
    co_await m_client->post(QStringLiteral("/auth/logout"),
                            QJsonObject{{QStringLiteral("refresh_token"), refreshToken}}, false);
}

QCoro::Task<AuthUser> AuthApi::me()
{
    co_return AuthUser::fromJson(co_await m_client->get(QStringLiteral("/me")));
}

QCoro::Task<AuthUser> AuthApi::updateMe(QString displayName)
{
    // The result is parsed from the reply, not built from the name passed in, so the caller sees
    // what the server answered.
    co_return AuthUser::fromJson(
        co_await m_client->patch(QStringLiteral("/me"), QJsonObject{{QStringLiteral("display_name"), displayName}}));
}

QCoro::Task<> AuthApi::deleteMe(QString password)
{
    co_await m_client->del(QStringLiteral("/me"), QJsonObject{{QStringLiteral("password"), password}});
}

QCoro::Task<QString> AuthApi::setMyAvatar(QByteArray bytes)
{
    // The parameter is this coroutine's own value, so its buffer can be moved on instead of
    // copied; it must not be read afterwards.
    const QJsonObject reply = co_await m_client->putBytes(QStringLiteral("/me/avatar"), std::move(bytes));
    co_return JsonReader(reply, "avatar reply").text("avatar_id", {});
}

QCoro::Task<QByteArray> AuthApi::myAvatarBytes()
{
    // The reply is the picture itself, not a JSON object, hence downloadBytes instead of get.
    co_return co_await m_client->downloadBytes(QStringLiteral("/me/avatar"));
}
