// The account profile kept between runs in the given protected store, plus
// three keys of an earlier layout that are still read. Every function is
// best-effort: a failing store gives the documented fallback and never
// reaches the caller.
#pragma once

#include "core/secure/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The getters take the time after which their caller no longer waits: a read
// the store has not begun by then is dropped unasked and gives the fallback.
class AppPreferences {
public:
    static QCoro::Task<std::optional<QString>> getEnsemblesJson(SecureStorage store, QDeadlineTimer unwantedAfter = QDeadlineTimer(QDeadlineTimer::Forever));
    static QCoro::Task<> setEnsemblesJson(SecureStorage store, QString json);
    static QCoro::Task<bool> getAccountRegistered(SecureStorage store, QDeadlineTimer unwantedAfter = QDeadlineTimer(QDeadlineTimer::Forever));
    static QCoro::Task<> setAccountRegistered(SecureStorage store, bool value);
    static QCoro::Task<std::optional<QString>> getAccountEmail(SecureStorage store, QDeadlineTimer unwantedAfter = QDeadlineTimer(QDeadlineTimer::Forever));
    static QCoro::Task<> setAccountEmail(SecureStorage store, std::optional<QString> email);
    static QCoro::Task<QString> getAccountName(SecureStorage store, QDeadlineTimer unwantedAfter = QDeadlineTimer(QDeadlineTimer::Forever));
    static QCoro::Task<> setAccountName(SecureStorage store, QString name);
    static QCoro::Task<QString> getDrawerHeaderTitle(SecureStorage store, QDeadlineTimer unwantedAfter = QDeadlineTimer(QDeadlineTimer::Forever));
    static QCoro::Task<std::optional<QString>> getAccountAvatarPath(SecureStorage store);
    static QCoro::Task<std::optional<QString>> getDrawerHeaderLogoPath(SecureStorage store);
    // Clears the legacy picture path once the picture has moved into the avatars table.
    static QCoro::Task<> setAccountAvatarPath(SecureStorage store);
};
