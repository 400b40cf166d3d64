// What every test of the server client needs: the fake ensemble server on
// 127.0.0.1, a client that trusts only its test authority, the in-memory
// protected store, and a record of every log line.
#pragma once

#include "core/diagnostics/app_log.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "data/api/api_client.h"
#include "support/db_test_env.h"
#include "support/fake_ensemble_server.h"

#include <QStringList>

#include <memory>

namespace testsupport {

// Every AppLog entry as one line: "crumb <category>: <message>",
// "warn <message> | <error>" or "error <message> | <error>".
class LogRecorder {
public:
    LogRecorder()
    {
        AppLog::setSink({[this](const QString &category, const QString &message) {
                             lines << QStringLiteral("crumb ") + category + QStringLiteral(": ") + message;
                         },
                         [this](AppLog::Level level, const QString &message, const QString &error, const QString &) {
                             lines << (level == AppLog::Error ? QStringLiteral("error ") : QStringLiteral("warn ")) +
                                          message + QStringLiteral(" | ") + error;
                         }});
    }
    ~LogRecorder() { AppLog::clearSink(); }
    QStringList starting(const QString &prefix) const { return lines.filter(QRegularExpression(u'^' + QRegularExpression::escape(prefix))); }

    QStringList lines;
};

class ApiTestEnv {
public:
    ApiTestEnv()
    {
        if (!server.start())
            qFatal("the fake ensemble server did not start");
        client = std::make_unique<ApiClient>(
            ApiEndpoint{server.baseUrl(), TestTls::shared().clientConfiguration()}, tokens);
    }
    ~ApiTestEnv()
    {
        client.reset();
    }

    // Signs the user in on the server and keeps the login as the client would.
    fake::Session signIn(const QString &userId)
    {
        const fake::Session session = server.signIn(userId);
        await(tokens->save(session.accessToken, session.refreshToken));
        return session;
    }

    std::shared_ptr<MemorySecureStoreBackend> store = std::make_shared<MemorySecureStoreBackend>();
    // The protected store over it, which the client's tokens and whatever a
    // test builds over this environment are kept in.
    SecureStorage storage{store};
    std::shared_ptr<TokenStore> tokens = std::make_shared<TokenStore>(storage);
    FakeEnsembleServer server;
    std::unique_ptr<ApiClient> client;
};

// Runs `task` and hands back what it threw (which must be an ApiException).
template <typename T>
std::optional<ApiException> apiFailure(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const ApiException &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace testsupport
