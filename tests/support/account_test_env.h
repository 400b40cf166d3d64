// A root's account repository signed in on the fake ensemble server,
// as the application has it after a start with a stored login: the account
// and its ensemble list loaded from the server. The first syncs it would
// start are left out unless asked for; its databases live in a temporary
// application-support folder of its own.
#pragma once

#include "app/app_services.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "support/api_test_env.h"
#include "support/db_test_env.h"

namespace testsupport {

class AccountTestEnv {
public:
    enum Sync { NoSync, Syncing };

    // The login stored by `api.signIn` (or none: a signed-out account).
    explicit AccountTestEnv(ApiTestEnv &api, Sync sync = NoSync)
        : services(std::make_unique<AppServices>(
              AppServices::Options{
                  .secureStore = api.store, .databases = db.databases(), .accountOptions = options(api, sync)}))
    {
        repo = await(services->accountHolder()->repository());
    }

    static AccountOptions options(ApiTestEnv &api, Sync sync)
    {
        AccountOptions options{.endpoint = ApiEndpoint{api.server.baseUrl(), TestTls::shared().clientConfiguration()}};
        if (sync == NoSync)
            options.sync = {[](const QString &) {}, [](QString) -> QCoro::Task<> { co_return; }, [](const QString &) {}};
        return options;
    }

    DbTestEnv db;
    // The root that holds the account (and every repository a wipe replaced
    // it with); it goes, and its repositories with it, before the folder does.
    std::unique_ptr<AppServices> services;
    AccountRepository *repo = nullptr;
};

} // namespace testsupport
