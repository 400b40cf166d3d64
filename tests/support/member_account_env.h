// A member signed in to the fake server through a root's account repository, working in one ensemble whose cache is still empty (the first
// sync that signing in starts is answered with an error): what the member
// screens read through the account view model in the application.
#pragma once

#include "app/app_services.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "features/account/viewmodels/account_view_model.h"
#include "support/api_test_env.h"

#include <QtTest>

#include <functional>

namespace testsupport {

class MemberAccountEnv {
public:
    // `seed` fills the server's ensemble `ensembleId` before the member signs in.
    explicit MemberAccountEnv(std::function<void(MemberAccountEnv &)> seed)
    {
        using namespace std::chrono_literals;
        services = std::make_unique<AppServices>(AppServices::Options{
            .secureStore = api.store,
            .databases = db.databases(),
            .accountOptions = {.endpoint = ApiEndpoint{api.server.baseUrl(), TestTls::shared().clientConfiguration()},
                               .limits = {3s, 3s, 5s, 5s}}});
        admin = api.server.addUser(QStringLiteral("admin@example.test"), QStringLiteral("admin-pass-1"),
                                   QStringLiteral("Alex"));
        member = api.server.addUser(QStringLiteral("sam@example.test"), QStringLiteral("member-pass-1"),
                                    QStringLiteral("Sam"));
        ensembleId = api.server.addEnsemble(QStringLiteral("Band"), admin);
        seed(*this);
        fake::Fault unavailable = fake::Fault::error(503, QStringLiteral("unavailable"));
        unavailable.times = 1;
        api.server.inject("GET", QStringLiteral("/ensembles/%1/sync").arg(ensembleId), unavailable);
        repo = await(services->accountHolder()->repository());
        vm = AccountViewModel::of(repo);
        await(vm->signIn(QStringLiteral("sam@example.test"), QStringLiteral("member-pass-1")));
        QTest::qWaitFor([&] { return api.server.count("GET", syncPath()) == 1 && vm->syncProgress().isEmpty(); },
                        30000);
        vm->switchToEnsemble(ensembleId);
    }
    ~MemberAccountEnv()
    {
        // Work the screens started and nobody awaits ends before the account goes.
        QTest::qWaitFor(
            [&] {
                return repo->findChildren<AccountViewModel *>(Qt::FindDirectChildrenOnly).isEmpty() &&
                       !repo->ensembleSync().isSyncing(ensembleId);
            },
            30000);
        vm.reset();
        services.reset();
    }

    fake::Ensemble &server() { return *api.server.state().ensemble(ensembleId); }
    QString syncPath() const { return QStringLiteral("/ensembles/%1/sync").arg(ensembleId); }
    void sync() { await(vm->syncEnsemble(ensembleId)); }
    std::optional<QString> stored() { return await(vm->lastOpenedReader(ensembleId)); }

    ApiTestEnv api;
    DbTestEnv db;
    QString admin, member, ensembleId;
    AccountRepository *repo = nullptr;
    std::unique_ptr<AccountViewModel> vm;
    // The root that holds `repo`, to hand the screens: they read through view
    // models over it.
    std::unique_ptr<AppServices> services;
};

} // namespace testsupport
