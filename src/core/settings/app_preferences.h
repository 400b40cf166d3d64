// The account profile kept between runs, plus three keys of an earlier layout
// that are still read. Every function is best-effort: a failing store gives the
// documented fallback and never reaches the caller.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class AppPreferences {
public:
    static QCoro::Task<std::optional<QString>> getEnsemblesJson();
    static QCoro::Task<> setEnsemblesJson(QString json);
    static QCoro::Task<bool> getAccountRegistered();
    static QCoro::Task<> setAccountRegistered(bool value);
    static QCoro::Task<std::optional<QString>> getAccountEmail();
    static QCoro::Task<> setAccountEmail(std::optional<QString> email);
    static QCoro::Task<QString> getAccountName();
    static QCoro::Task<> setAccountName(QString name);
    static QCoro::Task<QString> getDrawerHeaderTitle();
    static QCoro::Task<std::optional<QString>> getAccountAvatarPath();
    static QCoro::Task<std::optional<QString>> getDrawerHeaderLogoPath();
    // Clears the legacy picture path once the picture has moved into the avatars table.
    static QCoro::Task<> setAccountAvatarPath();
};
