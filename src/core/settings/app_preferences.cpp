/*
 * Reads and writes the account's profile values in the store it is handed, and keeps no state of
 * its own. Getters turn a failed read into a fallback, logged unless the read was dropped as
 * unwanted. The account name and picture path have a second source: when their own key holds
 * nothing, the matching drawer key is asked. Setters go through writeQuietly, so a finished setter
 * means the attempt is over, not that the value was stored.
 */
#include "core/settings/app_preferences.h"

#include "core/diagnostics/app_log.h"

#include "core/secure/secure_storage.h"

namespace {
// The last resort for the drawer title, and so also for an account name when neither key holds
// text.
const QString kDefaultTitle = QStringLiteral("Tambrel");

// The key is copied into writeValue, not moved, because the log line in the catch block still
// needs it.
QCoro::Task<> writeQuietly(SecureStorage store, QString key, QString value)
{
    try {
        co_await store.writeValue(key, std::move(value));
    } catch (...) {
        AppLog::warn(lcPreferences, QStringLiteral("could not store ") + key, std::current_exception());
    }
}

// Treats blank text as absent: "  Ann " gives "Ann", while "   " gives nullopt. A store failure
// passes through to the caller, which picks the fallback.
QCoro::Task<std::optional<QString>> readTrimmed(SecureStorage store, QString key,
                                                QDeadlineTimer unwantedAfter = QDeadlineTimer(QDeadlineTimer::Forever))
{
    const auto stored = co_await store.readValue(std::move(key), unwantedAfter);
    if (!stored)
        co_return std::nullopt;
    const QString trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    co_return trimmed;
}
// In a catch block: logs the read's failure, unless it was dropped unasked
// because its caller had stopped waiting (the caller says so).
void warnReadFailed(const QString &what)
{
    // Rethrows the exception being handled so it can be sorted by type. Called outside a catch
    // block, this would end the program.
    try {
        throw;
    } catch (const UnwantedRead &) {
        // Nobody waited for it.
    } catch (...) {
        AppLog::warn(lcPreferences, what, std::current_exception());
    }
}
} // namespace

QCoro::Task<std::optional<QString>> AppPreferences::getEnsemblesJson(SecureStorage store, QDeadlineTimer unwantedAfter)
{
    try {
        // Awaited inside the try, so that a failure of the read surfaces here and not at the
        // caller. The text is returned as stored, so an empty string stays distinct from nullopt.
        co_return co_await store.readValue(SecureKeys::accountEnsembles, unwantedAfter);
    } catch (...) {
        warnReadFailed(QStringLiteral("could not read the stored ensembles"));
        co_return std::nullopt;
    }
}

QCoro::Task<> AppPreferences::setEnsemblesJson(SecureStorage store, QString json)
{
    co_await writeQuietly(store, SecureKeys::accountEnsembles, std::move(json));
}

QCoro::Task<bool> AppPreferences::getAccountRegistered(SecureStorage store, QDeadlineTimer unwantedAfter)
{
    try {
        const auto stored = co_await store.readValue(SecureKeys::accountRegistered, unwantedAfter);
        if (!stored || stored->isEmpty())
            co_return false;
        // "1" and "true" in any letter case mean registered. The text is not trimmed, so " 1"
        // gives false.
        co_return *stored == QLatin1String("1") || stored->toLower() == QLatin1String("true");
    } catch (...) {
        warnReadFailed(QStringLiteral("could not read whether the account is registered"));
        co_return false;
    }
}

QCoro::Task<> AppPreferences::setAccountRegistered(SecureStorage store, bool value)
{
    co_await writeQuietly(store, SecureKeys::accountRegistered, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QCoro::Task<std::optional<QString>> AppPreferences::getAccountEmail(SecureStorage store, QDeadlineTimer unwantedAfter)
{
    try {
        co_return co_await readTrimmed(store, SecureKeys::accountEmail, unwantedAfter);
    } catch (...) {
        warnReadFailed(QStringLiteral("could not read the account email"));
        co_return std::nullopt;
    }
}

QCoro::Task<> AppPreferences::setAccountEmail(SecureStorage store, std::optional<QString> email)
{
    // No email is stored as an empty string, not by deleting the key; readTrimmed later reports it
    // as absent.
    co_await writeQuietly(store, SecureKeys::accountEmail, email ? email->trimmed() : QString());
}

// A failed read ends here with a fixed name and does not ask the store again. Only a missing or
// blank name goes on to the drawer title.
QCoro::Task<QString> AppPreferences::getAccountName(SecureStorage store, QDeadlineTimer unwantedAfter)
{
    try {
        const auto name = co_await readTrimmed(store, SecureKeys::accountName, unwantedAfter);
        if (name)
            co_return *name;
    } catch (...) {
        warnReadFailed(QStringLiteral("could not read the account name"));
        co_return QStringLiteral("Personal (local)");
    }
    // Needs no try, since that getter handles its own failures. It gets the same deadline, so the
    // second read does not extend the caller's wait.
    co_return co_await getDrawerHeaderTitle(store, unwantedAfter);
}

// A blank name is stored as empty text, which makes getAccountName fall back to the drawer title.
QCoro::Task<> AppPreferences::setAccountName(SecureStorage store, QString name)
{
    co_await writeQuietly(store, SecureKeys::accountName, name.trimmed());
}

// Unlike the account name, the title is not trimmed: a title of spaces is returned as it is.
// Absent, empty and failed reads all end at the default.
QCoro::Task<QString> AppPreferences::getDrawerHeaderTitle(SecureStorage store, QDeadlineTimer unwantedAfter)
{
    try {
        const auto stored = co_await store.readValue(SecureKeys::drawerHeaderTitle, unwantedAfter);
        if (stored && !stored->isEmpty())
            co_return *stored;
    } catch (...) {
        warnReadFailed(QStringLiteral("could not read the drawer title"));
    }
    co_return kDefaultTitle;
}

// Same order as the name: own key, then the drawer logo, but a failure stops at nullopt. No
// deadline is passed, so these reads are never dropped while they queue.
QCoro::Task<std::optional<QString>> AppPreferences::getAccountAvatarPath(SecureStorage store)
{
    try {
        const auto path = co_await readTrimmed(store, SecureKeys::accountAvatarPath);
        if (path)
            co_return path;
    } catch (...) {
        warnReadFailed(QStringLiteral("could not read the account picture path"));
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
        warnReadFailed(QStringLiteral("could not read the drawer logo path"));
    }
    co_return std::nullopt;
}

// Stores empty text, which readTrimmed takes as absent; from then on getAccountAvatarPath answers
// from the drawer logo key.
QCoro::Task<> AppPreferences::setAccountAvatarPath(SecureStorage store)
{
    co_await writeQuietly(store, SecureKeys::accountAvatarPath, QString());
}
