/*
 * Keeps the access token in memory in step with the protected store. load() fills the copy that
 * the getters answer from, save() and clear() change memory first and the store afterwards, and
 * the refresh token is fetched anew by readRefresh().
 */
#include "data/api/token_store.h"

#include "core/diagnostics/app_log.h"

#include "core/secure/secure_storage.h"
#include "core/util/async.h"

QCoro::Task<> TokenStore::load(std::chrono::milliseconds limit)
{
    const bool bounded = limit != std::chrono::milliseconds::max();
    // The deadline travels with the read itself, while withTimeout() below ends the wait for it.
    // An unlimited load uses neither.
    const QDeadlineTimer unwantedAfter = bounded ? QDeadlineTimer(limit) : QDeadlineTimer(QDeadlineTimer::Forever);
    try {
        auto read = m_store.readValue(SecureKeys::authAccessToken, unwantedAfter);
        m_accessToken = bounded ? co_await withTimeout(std::move(read), limit) : co_await std::move(read);
    } catch (...) {
        // Read as signed out.
        AppLog::warn(lcApi, QStringLiteral("could not read the stored access token"), std::current_exception());
        m_accessToken.reset();
    }
}

QCoro::Task<std::optional<QString>> TokenStore::readRefresh()
{
    try {
        co_return co_await m_store.readValue(SecureKeys::authRefreshToken);
    } catch (...) {
        AppLog::warn(lcApi, QStringLiteral("could not read the stored refresh token"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> TokenStore::save(QString access, QString refresh)
{
    // Set before the first co_await, so accessToken() already gives the new token while the writes
    // are pending.
    m_accessToken = access;
    co_await m_store.writeValue(SecureKeys::authAccessToken, access);
    co_await m_store.writeValue(SecureKeys::authRefreshToken, refresh);
}

QCoro::Task<> TokenStore::clear()
{
    m_accessToken.reset();
    co_await m_store.writeValue(SecureKeys::authAccessToken, QString());
    co_await m_store.writeValue(SecureKeys::authRefreshToken, QString());
}
