#include "core/settings/app_preferences.h"

#include "core/diagnostics/app_log.h"

#include "core/secure/secure_storage.h"

namespace {
const QString kDefaultTitle = QStringLiteral("Tambrel");

QCoro::Task<> writeQuietly(SecureStorage store, QString key, QString value)
{
    try {
        co_await store.writeValue(key, std::move(value));
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not store ") + key, std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> readTrimmed(SecureStorage store, QString key)
{
    const auto stored = co_await store.readValue(std::move(key));
    if (!stored)
        co_return std::nullopt;
    const QString trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    co_return trimmed;
}
} // namespace

QCoro::Task<std::optional<QString>> AppPreferences::getEnsemblesJson(SecureStorage store)
{
    try {
        co_return co_await store.readValue(SecureKeys::accountEnsembles);
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the stored ensembles"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> AppPreferences::setEnsemblesJson(SecureStorage store, QString json)
{
    co_await writeQuietly(store, SecureKeys::accountEnsembles, std::move(json));
}

QCoro::Task<bool> AppPreferences::getAccountRegistered(SecureStorage store)
{
    try {
        const auto stored = co_await store.readValue(SecureKeys::accountRegistered);
        if (!stored || stored->isEmpty())
            co_return false;
        co_return *stored == QLatin1String("1") || stored->toLower() == QLatin1String("true");
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read whether the account is registered"), std::current_exception());
        co_return false;
    }
}

QCoro::Task<> AppPreferences::setAccountRegistered(SecureStorage store, bool value)
{
    co_await writeQuietly(store, SecureKeys::accountRegistered, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QCoro::Task<std::optional<QString>> AppPreferences::getAccountEmail(SecureStorage store)
{
    try {
        co_return co_await readTrimmed(store, SecureKeys::accountEmail);
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the account email"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> AppPreferences::setAccountEmail(SecureStorage store, std::optional<QString> email)
{
    co_await writeQuietly(store, SecureKeys::accountEmail, email ? email->trimmed() : QString());
}

QCoro::Task<QString> AppPreferences::getAccountName(SecureStorage store)
{
    try {
        const auto name = co_await readTrimmed(store, SecureKeys::accountName);
        if (name)
            co_return *name;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the account name"), std::current_exception());
        co_return QStringLiteral("Personal (local)");
    }
    co_return co_await getDrawerHeaderTitle(store);
}

QCoro::Task<> AppPreferences::setAccountName(SecureStorage store, QString name)
{
    co_await writeQuietly(store, SecureKeys::accountName, name.trimmed());
}

QCoro::Task<QString> AppPreferences::getDrawerHeaderTitle(SecureStorage store)
{
    try {
        const auto stored = co_await store.readValue(SecureKeys::drawerHeaderTitle);
        if (stored && !stored->isEmpty())
            co_return *stored;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the drawer title"), std::current_exception());
    }
    co_return kDefaultTitle;
}

QCoro::Task<std::optional<QString>> AppPreferences::getAccountAvatarPath(SecureStorage store)
{
    try {
        const auto path = co_await readTrimmed(store, SecureKeys::accountAvatarPath);
        if (path)
            co_return path;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the account picture path"), std::current_exception());
        co_return std::nullopt;
    }
    co_return co_await getDrawerHeaderLogoPath(store);
}

QCoro::Task<std::optional<QString>> AppPreferences::getDrawerHeaderLogoPath(SecureStorage store)
{
    try {
        const auto stored = co_await store.readValue(SecureKeys::drawerHeaderLogoPath);
        if (stored && !stored->isEmpty())
            co_return stored;
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not read the drawer logo path"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> AppPreferences::setAccountAvatarPath(SecureStorage store)
{
    co_await writeQuietly(store, SecureKeys::accountAvatarPath, QString());
}
