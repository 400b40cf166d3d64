#include "data/api/token_store.h"

#include "core/secure/secure_storage.h"

QCoro::Task<> TokenStore::load()
{
    try {
        m_accessToken = co_await SecureStorage::readValue(SecureKeys::authAccessToken);
    } catch (...) {
        m_accessToken.reset();
    }
}

QCoro::Task<std::optional<QString>> TokenStore::readRefresh()
{
    try {
        co_return co_await SecureStorage::readValue(SecureKeys::authRefreshToken);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> TokenStore::save(QString access, QString refresh)
{
    m_accessToken = access;
    co_await SecureStorage::writeValue(SecureKeys::authAccessToken, access);
    co_await SecureStorage::writeValue(SecureKeys::authRefreshToken, refresh);
}

QCoro::Task<> TokenStore::clear()
{
    m_accessToken.reset();
    co_await SecureStorage::writeValue(SecureKeys::authAccessToken, QString());
    co_await SecureStorage::writeValue(SecureKeys::authRefreshToken, QString());
}
