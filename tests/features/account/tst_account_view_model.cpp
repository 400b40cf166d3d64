// The screens' door to the account: its values are the repository's own, its
// operations reach the server unchanged, onSynced counts only later syncs,
// and signing in through it shows the account in the real drawer.
#include "app/router.h"
#include "app/account_scope.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "features/account/viewmodels/account_view_model.h"
#include "support/api_test_env.h"
#include "support/qml_window.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::await;

// Runs AccountViewModel over one AccountRepository that all the tests share, backed by a fake
// ensemble server and test databases. Calls go in through a view model, and the results are read
// from the repository, another view model, the server's recorded requests or a real QML window.
// Server content and the repository's state carry over from test to test, so a test that signs in
// signs out at its end, and expected counts build on what was stored before.
class TestAccountViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ApiTestEnv> api;
    std::unique_ptr<testsupport::DbTestEnv> db;
    // Ids handed out by the server, not display names: ann is a user id, brass and choir are
    // ensemble ids.
    QString ann, brass, choir;
    // Borrowed from accounts and not deleted here; it must not be used once accounts is reset.
    AccountRepository *repo = nullptr;
    // The account as the composition root holds it; its windows' roots are handed it.
    std::unique_ptr<AccountHolder> accounts;

private Q_SLOTS:
    void initTestCase()
    {
        api = std::make_unique<testsupport::ApiTestEnv>();
        db = std::make_unique<testsupport::DbTestEnv>();
        // The server has to be up before this, because its base URL is copied into the endpoint.
        accounts = std::make_unique<AccountHolder>(AccountOptions{
            .store = api->storage,
            .databases = db->databases(),
            .endpoint = ApiEndpoint{api->server.baseUrl(), TestTls::shared().clientConfiguration()},
            .limits = {3s, 3s, 5s, 5s}});
        ann = api->server.addUser(u"ann@x.org"_s, u"pw"_s, u"Ann"_s);
        const QString bob = api->server.addUser(u"bob@x.org"_s, u"pw"_s, u"Bob"_s);
        // Ann creates Brass and so is its admin, while Choir belongs to Bob and she joins it as a
        // plain user. The drawer tests rely on this difference in roles.
        brass = api->server.addEnsemble(u"Brass"_s, ann);
        choir = api->server.addEnsemble(u"Choir"_s, bob);
        api->server.addMember(choir, ann, u"user"_s);
        repo = await(accounts->repository());
    }

    void cleanupTestCase()
    {
        // Torn down in reverse order of creation, since the account works on both the databases
        // and the server.
        accounts.reset();
        db.reset();
        api.reset();
    }

    void twoViewModelsShowTheSameState()
    {
        auto a = AccountViewModel::of(repo);
        auto b = AccountViewModel::of(repo);
        QSignalSpy heardByB(b.get(), &AccountViewModel::ensemblesChanged);
        // Puts an ensemble straight into the repository without the server, so a signal heard by b
        // can come only from the shared state.
        repo->setEnsembles({Ensemble(u"x"_s, u"X"_s, {}, {}, u"admin"_s)});
        QCOMPARE(heardByB.size(), 1);
        QCOMPARE(a->ensembles().first().id(), b->ensembles().first().id());
        a->switchToEnsemble(u"x"_s);
        QCOMPARE(b->currentEnsembleId(), u"x"_s);
        QVERIFY(b->isCurrentEnsembleAdmin());
        a->switchToLocal();
        QVERIFY(!b->isCurrentEnsembleAdmin());
        // The local context is expressed as an empty ensemble id.
        QCOMPARE(b->currentEnsembleId(), QString());
        // Empties the shared list again, so that later tests don't start with the made-up ensemble
        // x.
        repo->setEnsembles({});
    }

    void onSyncedCallsBackOnlyForLaterSyncs()
    {
        auto vm = AccountViewModel::of(repo);
        // Brings the tick to at least 4 before subscribing. A callback that also reported earlier
        // syncs would then make calls non-zero at once.
        while (repo->syncTick() < 4)
            repo->raiseSyncTick();
        int calls = 0;
        // onSynced returns a function that ends the subscription; after stop() the third tick
        // leaves calls at 2.
        const auto stop = vm->onSynced([&] { ++calls; });
        QCOMPARE(calls, 0);
        repo->raiseSyncTick();
        QCOMPARE(calls, 1);
        repo->raiseSyncTick();
        QCOMPARE(calls, 2);
        stop();
        repo->raiseSyncTick();
        QCOMPARE(calls, 2);
    }

    void signingInShowsTheAccountInTheDrawer()
    {
        auto vm = AccountViewModel::of(repo);
        await(vm->signIn(u"ann@x.org"_s, u"pw"_s));

        // The window is given the same repository that vm signed in to, so the drawer shows Ann
        // without a sign-in of its own.
        QmlWindow w(u"AppScaffold { anchors.fill: parent; title: \"Library\" }"_s, {800, 600},
                    AppServices::Options{.secureStore = api->store, .databases = db->databases(), .account = repo});
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(u"/library"_s);
        w.click(w.find(u"appBarMenu"_s));
        auto *drawer = w.find<QObject>(u"appDrawer"_s);
        // The drawer slides in, and position reaches 1.0 only when it is fully open; clicks inside
        // it wait for that.
        QTRY_COMPARE(drawer->property("position").toReal(), 1.0);
        QCOMPARE(w.find(u"drawerHeaderName"_s)->property("text").toString(), u"Ann"_s);
        QCOMPARE(w.find(u"drawerHeaderSubtitle"_s)->property("text").toString(), u"ann@x.org"_s);

        w.click(w.find(u"drawerSwitchButton"_s));
        QTRY_VERIFY(w.find<QObject>(u"accountSwitcher"_s)->property("opened").toBool());
        QQuickItem *brassTile = nullptr;
        // The assignment is repeated on each retry until the tile exists, which leaves brassTile
        // set for the checks and the click below.
        QTRY_VERIFY((brassTile = w.findVisible(u"switcherEnsemble:"_s + brass)));
        QVERIFY(w.findVisible(u"switcherEnsemble:"_s + choir));
        QVERIFY(w.findVisible(u"switcherAccount"_s));
        QVERIFY(w.visibleTexts(brassTile).contains(u"Brass"_s));

        // Choosing an ensemble there makes it the working context, and the
        // admin's entries follow the role the server gave.
        w.click(brassTile);
        QTRY_COMPARE(repo->currentContext().ensembleId(), brass);
        QVERIFY(vm->isCurrentEnsembleAdmin());
        await(vm->signOut());
        QCOMPARE(repo->currentContext(), AccountContext::personal());
    }

    void updateMemberSendsOnlyWhatIsGiven()
    {
        auto vm = AccountViewModel::of(repo);
        await(vm->signIn(u"ann@x.org"_s, u"pw"_s));
        const QList<RemoteMember> members = await(vm->listMembers(brass));
        QCOMPARE(members.size(), 1);
        // The nullopt argument is the value left unchanged; it must be absent from the request
        // rather than sent as null.
        await(vm->updateMember(brass, members.first().id, std::nullopt, u"admin"_s));
        QJsonObject body;
        // Keeps the body of the last PATCH in the log. Had none been sent, body would stay empty
        // and the key comparison would fail.
        for (const fake::RecordedRequest &r : api->server.requests()) {
            if (r.method == "PATCH")
                body = r.json();
        }
        QCOMPARE(body.keys(), QStringList{u"role"_s});
        await(vm->signOut());
    }

    void theEnsembleContentComesThroughTheAccount()
    {
        // The part, title and file are added before signing in, so that the first sync already
        // finds them.
        const QString part = api->server.addPart(brass, u"Tuba"_s);
        const QString title = api->server.addTitle(brass, u"March"_s);
        api->server.addFile(brass, title, part, FakeEnsembleServer::pdf(u"march"_s), u"March.pdf"_s);
        auto vm = AccountViewModel::of(repo);
        // Listens before the sign-in, as the syncs it starts could otherwise finish unheard.
        QSignalSpy synced(vm.get(), &AccountViewModel::synced);
        await(vm->signIn(u"ann@x.org"_s, u"pw"_s));
        // Both ensembles are new to the device: their first syncs run.
        QTRY_COMPARE(synced.size(), 2);
        QTRY_VERIFY(vm->syncProgress().isEmpty());

        // The open context's repository, once its scope has opened it.
        AccountScope scopes{db->databases(), RepositoryOpenLimits{}};
        vm->followScope(&scopes);
        // Following the scopes is not enough: there is no repository until a scope for the current
        // context has opened.
        QVERIFY(!vm->ensembleRepository());
        QSignalSpy repositoryChanges(vm.get(), &AccountViewModel::ensembleRepositoryChanged);
        vm->switchToEnsemble(brass);
        AccountScopeState *scope = scopes.open(repo->currentContext());
        QTRY_COMPARE(scope->status(), AccountScopeState::Open);
        QVERIFY(repositoryChanges.size() >= 1);
        QCOMPARE(vm->ensembleRepository(), scope->ensembleRepository());
        QCOMPARE(vm->ensembleRepository()->parts().size(), 1);

        // Clears the log so that the count of zero title requests below covers just the cached
        // reads.
        api->server.clearRequests();
        const QList<RemoteTitle> titles = await(vm->cachedTitles(brass));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first().name, u"March"_s);
        QCOMPARE(await(vm->cachedParts(brass)).size(), 1);
        QCOMPARE(api->server.count("GET", u"/ensembles/"_s + brass + u"/titles"_s), 0);
        QVERIFY(await(vm->lastSyncedAt(brass)));
        QCOMPARE(await(vm->previewSync(brass)).total, 0);
        // March.pdf arrived with the first sync, so this one sees 1 file, downloads 0 and counts 1
        // as cached. It still raises synced, taking the count from 2 to 3.
        QCOMPARE(await(vm->syncEnsemble(brass)),
                 (QVariantMap{{u"files"_s, 1}, {u"downloaded"_s, 0}, {u"cached"_s, 1}}));
        QCOMPARE(synced.size(), 3);
        QVERIFY(vm->syncStatus().isValid());

        // Giving the scope back closes the repository some time later, hence the retrying check.
        scopes.release(scope);
        QTRY_VERIFY(!vm->ensembleRepository());
        await(vm->signOut());
    }

    void theDrawerFollowsARunningSync()
    {
        auto vm = AccountViewModel::of(repo);
        QSignalSpy synced(vm.get(), &AccountViewModel::synced);
        await(vm->signIn(u"ann@x.org"_s, u"pw"_s));
        QTRY_COMPARE(synced.size(), 2);
        QTRY_VERIFY(vm->syncProgress().isEmpty());
        vm->switchToEnsemble(brass);
        QmlWindow w(u"AppScaffold { anchors.fill: parent; title: \"Library\" }"_s, {800, 600},
                    AppServices::Options{.secureStore = api->store, .databases = db->databases(), .account = repo});
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(u"/library"_s);

        // The switcher names the admin's role; a member's ensemble has no word.
        w.click(w.find(u"appBarMenu"_s));
        QTRY_COMPARE(w.find<QObject>(u"appDrawer"_s)->property("position").toReal(), 1.0);
        w.click(w.find(u"drawerSwitchButton"_s));
        QTRY_VERIFY(w.find<QObject>(u"accountSwitcher"_s)->property("opened").toBool());
        QQuickItem *brassTile = nullptr;
        QTRY_VERIFY((brassTile = w.findVisible(u"switcherEnsemble:"_s + brass)));
        QVERIFY(w.visibleTexts(brassTile).contains(u"Admin"_s));
        QVERIFY(!w.visibleTexts(w.findVisible(u"switcherEnsemble:"_s + choir)).contains(u"Admin"_s));
        QMetaObject::invokeMethod(w.find<QObject>(u"accountSwitcher"_s), "close");
        QTRY_VERIFY(!w.find<QObject>(u"accountSwitcher"_s)->property("visible").toBool());

        // The drawer's sync tile: synced, then the progress of a sync, then synced again.
        auto *drawer = w.find<QObject>(u"appDrawer"_s);
        // Closing the switcher may leave the drawer open or on its way out. If it is moving, the
        // test waits for 0.0 before pressing the menu button again, so the click doesn't land in
        // the middle of the animation.
        if (drawer->property("position").toReal() < 1.0) {
            QTRY_COMPARE(drawer->property("position").toReal(), 0.0);
            w.click(w.find(u"appBarMenu"_s));
            QTRY_COMPARE(drawer->property("position").toReal(), 1.0);
        }
        QTRY_VERIFY(w.findVisible(u"drawerSyncTitle"_s));
        QTRY_COMPARE(w.findVisible(u"drawerSyncTitle"_s)->property("text").toString(), u"Up to date"_s);
        const QString title = api->server.addTitle(brass, u"Blues"_s);
        const QString file =
            api->server.addFile(brass, title, QString(), FakeEnsembleServer::pdf(u"blues"_s), u"Blues.pdf"_s);
        // Held before the sync starts, so the download can't finish before the progress text is
        // read.
        api->server.hold("GET", u"/files/"_s + file + u"/download"_s);
        // Started without waiting: awaiting it here would block, because the held download is
        // released only further down.
        auto sync = SharedTask<QVariantMap>::start(vm->syncEnsemble(brass));
        QTRY_COMPARE(w.findVisible(u"drawerSyncTitle"_s)->property("text").toString(), u"Downloading 0 of 1"_s);
        QVERIFY(w.findVisible(u"syncStatusButton"_s));
        api->server.release();
        // Only Blues.pdf is new to the device; whatever Brass had before was fetched by the sync
        // after sign-in.
        QCOMPARE(await(sync.wait()).value(u"downloaded"_s).toInt(), 1);
        QTRY_COMPARE(w.findVisible(u"drawerSyncTitle"_s)->property("text").toString(), u"Up to date"_s);
        QVERIFY(w.findVisible(u"drawerSyncSubtitle"_s)->property("text").toString().startsWith(u"Last synced "_s));
        await(vm->signOut());
    }
};

// The test class is declared in a .cpp file, so its moc output must be included after it for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestAccountViewModel)
#include "tst_account_view_model.moc"
