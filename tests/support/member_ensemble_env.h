// A member of one ensemble on the fake server, signed in through the real
// account repository (its own sync and offline cache) and working in that
// ensemble: what the member's ensemble screens read and start. The first
// sync after signing in is left to the test.
#pragma once

#include "app/app_services.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "features/account/viewmodels/account_view_model.h"
#include "support/api_test_env.h"
#include "support/db_test_env.h"

#include <QtTest>

#include <chrono>
#include <memory>

namespace testsupport {

class MemberEnsembleEnv {
public:
    MemberEnsembleEnv()
    {
        using namespace std::chrono_literals;
        services = std::make_unique<AppServices>(AppServices::Options{
            .secureStore = api.store,
            .databases = db->databases(),
            .accountOptions = {.endpoint = ApiEndpoint{api.server.baseUrl(), TestTls::shared().clientConfiguration()},
                               .limits = {3s, 3s, 5s, 5s}}});
        auto &s = api.server;
        admin = s.addUser(QStringLiteral("alex@example.test"), QStringLiteral("admin-pass-1"), QStringLiteral("Alex"));
        member = s.addUser(QStringLiteral("mia@example.test"), QStringLiteral("member-pass-1"), QStringLiteral("Mia"));
        id = s.addEnsemble(QStringLiteral("Big Band"), admin);
        trumpet = s.addPart(id, QStringLiteral("Trumpet"));
        piano = s.addPart(id, QStringLiteral("Piano"));
        s.addMember(id, member, QStringLiteral("user"), {trumpet});
    }
    ~MemberEnsembleEnv()
    {
        // The files go first, while whatever still reads them (a read the
        // test left running) can finish.
        db.reset();
        account.reset();
        services.reset();
    }

    // Signs in (the member, or the admin) and makes the ensemble the working context.
    void start(bool asAdmin = false)
    {
        repo = await(services->accountHolder()->repository());
        repo->setSyncEntryPoints({[](const QString &) {}, {}, {}});
        account = AccountViewModel::of(repo);
        await(repo->session().signIn(asAdmin ? QStringLiteral("alex@example.test") : QStringLiteral("mia@example.test"),
                           asAdmin ? QStringLiteral("admin-pass-1") : QStringLiteral("member-pass-1")));
        repo->switchToEnsemble(id);
    }
    QVariantMap syncNow() { return await(account->syncEnsemble(id)); }

    QString addChart(const QString &name, const QString &partId)
    {
        const QString title = api.server.addTitle(id, name);
        api.server.addFile(id, title, partId, FakeEnsembleServer::pdf(name), name + QStringLiteral(".pdf"));
        return title;
    }

    std::unique_ptr<DbTestEnv> db = std::make_unique<DbTestEnv>();
    ApiTestEnv api;
    LogRecorder log;
    // The root that holds the account; the screens are handed it.
    std::unique_ptr<AppServices> services;
    AccountRepository *repo = nullptr;
    std::unique_ptr<AccountViewModel> account;
    QString admin, member, id, trumpet, piano;
};

} // namespace testsupport
