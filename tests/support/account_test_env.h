// The process-wide account repository signed in on the fake ensemble server,
// as the application has it after a start with a stored login: the account
// and its ensemble list loaded from the server. The first syncs it would
// start are left out unless asked for; its databases live in a temporary
// application-support folder of its own.
#pragma once

#include "data/account/repositories/account_repository.h"
#include "support/api_test_env.h"
#include "support/db_test_env.h"

namespace testsupport {

class AccountTestEnv {
public:
    enum Sync { NoSync, Syncing };

    // The login stored by `api.signIn` (or none: a signed-out account).
    explicit AccountTestEnv(ApiTestEnv &api, Sync sync = NoSync)
    {
        ApiEndpoint::setForTests(ApiEndpoint{api.server.baseUrl(), TestTls::shared().clientConfiguration()});
        if (sync == NoSync)
            AccountRepository::setDefaultSyncEntryPoints({[](const QString &) {},
                                                          [](QString) -> QCoro::Task<> { co_return; },
                                                          [](const QString &) {}});
        AccountRepository::resetInstance();
        repo = await(AccountRepository::instance());
    }
    ~AccountTestEnv()
    {
        // The application keeps its repository to the end; a test lets its
        // own go before its folder does.
        delete AccountRepository::current();
        AccountRepository::resetInstance();
        AccountRepository::setDefaultSyncEntryPoints({});
        ApiEndpoint::setForTests(std::nullopt);
    }

    DbTestEnv db;
    AccountRepository *repo = nullptr;
};

} // namespace testsupport
