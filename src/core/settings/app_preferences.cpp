#include "core/settings/app_preferences.h"

#include "core/diagnostics/app_log.h"

#include "core/secure/secure_storage.h"

namespace {
const QString kDefaultTitle = QStringLiteral("Tambrel");

QCoro::Task<> writeQuietly(QString key, QString value)
{
    try {
        co_await SecureStorage::writeValue(key, std::move(value));
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not store ") + key, std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> readTrimmed(QString key)
{
    const auto stored = co_await SecureStorage::readValue(std::move(key));
    if (!stored)
        co_return std::nullopt;
    const QString trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    co_return trimmed;
}
} // namespace

QCoro::Task<std::optional<QString>> AppPreferences::getEnsemblesJson()
{
    try {
        co_return co_await SecureStorage::readValue(SecureKeys::accountEnsembles);
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the stored ensembles"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> AppPreferences::setEnsemblesJson(QString json)
{
    co_await writeQuietly(SecureKeys::accountEnsembles, std::move(json));
}

QCoro::Task<bool> AppPreferences::getAccountRegistered()
{
    try {
        const auto stored = co_await SecureStorage::readValue(SecureKeys::accountRegistered);
        if (!stored || stored->isEmpty())
            co_return false;
        co_return *stored == QLatin1String("1") || stored->toLower() == QLatin1String("true");
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read whether the account is registered"), std::current_exception());
        co_return false;
    }
}

QCoro::Task<> AppPreferences::setAccountRegistered(bool value)
{
    co_await writeQuietly(SecureKeys::accountRegistered, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QCoro::Task<std::optional<QString>> AppPreferences::getAccountEmail()
{
    try {
        co_return co_await readTrimmed(SecureKeys::accountEmail);
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the account email"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> AppPreferences::setAccountEmail(std::optional<QString> email)
{
    co_await writeQuietly(SecureKeys::accountEmail, email ? email->trimmed() : QString());
}

QCoro::Task<QString> AppPreferences::getAccountName()
{
    try {
        const auto name = co_await readTrimmed(SecureKeys::accountName);
        if (name)
            co_return *name;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the account name"), std::current_exception());
        co_return QStringLiteral("Personal (local)");
    }
    co_return co_await getDrawerHeaderTitle();
}

QCoro::Task<> AppPreferences::setAccountName(QString name)
{
    co_await writeQuietly(SecureKeys::accountName, name.trimmed());
}

QCoro::Task<QString> AppPreferences::getDrawerHeaderTitle()
{
    try {
        const auto stored = co_await SecureStorage::readValue(SecureKeys::drawerHeaderTitle);
        if (stored && !stored->isEmpty())
            co_return *stored;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the drawer title"), std::current_exception());
    }
    co_return kDefaultTitle;
}

QCoro::Task<std::optional<QString>> AppPreferences::getAccountAvatarPath()
{
    try {
        const auto path = co_await readTrimmed(SecureKeys::accountAvatarPath);
        if (path)
            co_return path;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the account picture path"), std::current_exception());
        co_return std::nullopt;
    }
    co_return co_await getDrawerHeaderLogoPath();
}

QCoro::Task<std::optional<QString>> AppPreferences::getDrawerHeaderLogoPath()
{
    try {
        const auto stored = co_await SecureStorage::readValue(SecureKeys::drawerHeaderLogoPath);
        if (stored && !stored->isEmpty())
            co_return stored;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the drawer logo path"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> AppPreferences::setAccountAvatarPath()
{
    co_await writeQuietly(SecureKeys::accountAvatarPath, QString());
}
