// The bearer tokens of the signed-in user: the access token in memory (and in
// the protected store), the refresh token only in the protected store.
#pragma once

#include "core/secure/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class TokenStore {
public:
    explicit TokenStore(SecureStorage store) : m_store(std::move(store)) {}

    const std::optional<QString> &accessToken() const { return m_accessToken; }
    bool hasSession() const { return m_accessToken && !m_accessToken->isEmpty(); }

    // Reads the stored access token; a failed read, or one the store has not
    // answered within `limit`, leaves it absent. A read given up is never
    // sent to the store if its turn comes later, and a late answer is dropped:
    // a sign-in meanwhile keeps its own token.
    QCoro::Task<> load(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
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
