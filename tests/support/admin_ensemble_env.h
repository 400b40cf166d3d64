// An admin on the fake server, signed in through a real account repository
// (with its own syncs, in databases of a temporary folder), and what the
// admin's ensemble pages are handed: a root over that account. The sibling of
// MemberEnsembleEnv for the admin's screens. What the server holds (the
// ensembles, their parts, members and charts) is the test's to add, before
// signIn() or after it.
#pragma once

#include "app/app_services.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "support/api_test_env.h"
#include "support/db_test_env.h"

#include <chrono>
#include <memory>

namespace testsupport {

class AdminEnsembleEnv {
public:
    // Whether the account starts its own syncs (the first one of an ensemble
    // it learns of, the sync state it reads), or none at all.
    enum Sync { Syncing, NoSync };

    explicit AdminEnsembleEnv(const QString &email = QStringLiteral("alex@example.test"),
                              const QString &password = QStringLiteral("admin-pass-1"),
                              const QString &name = QStringLiteral("Alex"))
        : m_email(email), m_password(password)
    {
        admin = api.server.addUser(email, password, name);
    }
    ~AdminEnsembleEnv()
    {
        services.reset();
        accounts.reset();
        db.reset();
    }

    // The account, as the composition root holds it, signed in as the admin;
    // then the root the pages are handed.
    void signIn(Sync sync = Syncing)
    {
        using namespace std::chrono_literals;
        AccountOptions options{.store = api.storage,
                               .databases = db->databases(),
                               .endpoint = ApiEndpoint{api.server.baseUrl(), TestTls::shared().clientConfiguration()},
                               .limits = {3s, 3s, 5s, 5s}};
        if (sync == NoSync)
            options.sync = {[](const QString &) {}, [](QString) -> QCoro::Task<> { co_return; }, [](const QString &) {}};
        accounts = std::make_unique<AccountHolder>(std::move(options));
        repo = await(accounts->repository());
        await(repo->session().signIn(m_email, m_password));
        services = std::make_unique<AppServices>(pageOptions());
    }

    // What a root of the admin's pages is made with (a window that makes its own).
    AppServices::Options pageOptions() const
    {
        return {.secureStore = api.store, .databases = db->databases(), .account = repo};
    }

    QString addEnsemble(const QString &name) { return api.server.addEnsemble(name, admin); }

    ApiTestEnv api;
    std::unique_ptr<DbTestEnv> db = std::make_unique<DbTestEnv>();
    std::unique_ptr<AccountHolder> accounts;
    AccountRepository *repo = nullptr;
    std::unique_ptr<AppServices> services;
    QString admin;

private:
    QString m_email, m_password;
};

} // namespace testsupport
