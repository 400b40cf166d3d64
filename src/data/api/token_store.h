// The bearer tokens of the signed-in user: the access token in memory (and in
// the protected store), the refresh token only in the protected store.
#pragma once

#include "core/secure/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class TokenStore {
public:
    explicit TokenStore(SecureStorage store) : m_store(std::move(store)) {}

    const std::optional<QString> &accessToken() const { return m_accessToken; }
    bool hasSession() const { return m_accessToken && !m_accessToken->isEmpty(); }

    // Reads the stored access token; a failed read leaves it absent.
    QCoro::Task<> load();
    // Absent when nothing is stored or the store cannot be read.
    QCoro::Task<std::optional<QString>> readRefresh();
    // Write failures reach the caller.
    QCoro::Task<> save(QString access, QString refresh);
    // Writes "" under both keys (they are not deleted).
    QCoro::Task<> clear();

private:
    SecureStorage m_store;
    std::optional<QString> m_accessToken;
};
