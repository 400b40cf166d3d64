// The account repository against the fake ensemble server: start-up with and
// without a stored login (and with the server down or hanging), the account
// flows, context switches with the account scope that follows them, context
// loss, leaving and deleting ensembles, creating one, and the pictures.
#include "core/diagnostics/log_areas.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "app/account_scope.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "data/ensemble_cache/ensemble_cache.h"
#include "support/api_test_env.h"
#include "support/db_test_env.h"
#include "support/held_store.h"
#include "support/run_queued.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::await;

namespace {

// Put into the store before the start, so that the account reports a known device id. The tests
// use it to look the device up on the server and to evict it.
const QString kDevice = u"dev-1"_s;
// A wait for what a server round trip and an encrypted file's opening bring
// about: seconds each under the sanitizer on two busy cores.
constexpr int kServerRoundTrip = 30000;

// One test's world: the fake server with Ann (admin of Brass, member of
// Choir), a temporary application-support folder, the in-memory store, and
// a fresh repository that records the first syncs it starts (or, for a
// `Syncing` world, runs them with its own sync).
class World {
public:
    enum Sync { Recorded, Syncing };
    // Builds the world without starting the account: the holder is asked for its repository only
    // in `start()`. Tests can therefore still change the store, the server's data and its faults
    // after construction.
    explicit World(Sync sync = Recorded)
    {
        // The limits are short so that a request the server never answers ends within seconds. The
        // rows with a hanging server depend on it.
        AccountOptions options{.store = api.storage,
                               .databases = db.databases(),
                               .endpoint = ApiEndpoint{api.server.baseUrl(), TestTls::shared().clientConfiguration()},
                               .limits = {3s, 3s, 5s, 5s}};
        // The hooks replace the syncing: the first notes an ensemble whose first sync would start,
        // the second finishes at once without doing anything, the third notes a stopped sync. They
        // capture this World, so the holder must not outlive it. A `Syncing` world leaves
        // `options.sync` as it is.
        if (sync == Recorded)
            options.sync = {[this](const QString &id) { firstSyncs << id; },
                            [](QString) -> QCoro::Task<> { co_return; },
                            [this](const QString &id) { stoppedSyncs << id; }};
        holder = std::make_unique<AccountHolder>(std::move(options));
        // Ann's ensembles are added as Brass, then Choir, and the expected lists rely on that
        // order. Bob belongs to both as well, so signing in as him gives the same ids, which lets
        // a test tell a fresh list from a list that was kept only by the syncs it starts.
        api.store->values.insert(u"device_id_v1"_s, kDevice);
        ann = api.server.addUser(u"ann@x.org"_s, u"pw"_s, u"Ann"_s);
        bob = api.server.addUser(u"bob@x.org"_s, u"pw2"_s, u"Bob"_s);
        brass = api.server.addEnsemble(u"Brass"_s, ann);
        api.server.addMember(brass, bob, u"user"_s);
        choir = api.server.addEnsemble(u"Choir"_s, bob);
        api.server.addMember(choir, ann, u"user"_s);
    }
    // Takes the world down in order: first the open scope with its database, then the repository,
    // and only afterwards the members, among them the server and the folder.
    ~World()
    {
        if (AccountScopeState *state = scope.current())
            scope.release(state);
        // The repository goes with its holder, with the connections of its
        // server client, before the folder does.
        holder.reset();
    }

    // Runs the event loop until the start is complete, with whatever the store and the server hold
    // at this moment.
    AccountRepository *start() { return await(holder->repository()); }

    // Ann signs in on a device without stored ensembles, so in a `Recorded` world `firstSyncs`
    // already holds Brass and Choir when this returns. The context is still personal.
    AccountRepository *signedIn()
    {
        AccountRepository *repo = start();
        await(repo->session().signIn(u"ann@x.org"_s, u"pw"_s));
        return repo;
    }

    // Opens an account scope for every other context, as the application root does.
    void followContexts(AccountRepository *repo)
    {
        // `guard` is the receiver, so the connection ends with this World at the latest.
        QObject::connect(repo, &AccountRepository::currentContextChanged, &guard, [this, repo] {
            // The signal also comes when only the ensemble's profile changed, for instance its
            // name. The key is the same then, and opening again would close a database that is in
            // use.
            if (repo->currentContext().key() == m_followedKey)
                return;
            m_followedKey = repo->currentContext().key();
            scope.open(repo->currentContext());
        });
    }

    // A missing key gives a null text, which QCOMPARE treats like an empty one. Comparing with
    // QString() therefore accepts both a removed and an emptied value.
    QString stored(const QString &key) const { return api.store->values.value(key); }
    // A value that cannot be decoded counts as an empty list, so a test sees a failed comparison
    // rather than a crash.
    QStringList storedEnsembleIds() const
    {
        QStringList ids;
        for (const Ensemble &e : EnsembleList::decodeEnsembles(stored(u"ui_account_ensembles_v1"_s)).value_or(
                 QList<Ensemble>()))
            ids << e.id();
        return ids;
    }
    // The path of the ensemble's local database, by the naming scheme the tests check: the id is
    // part of the file name.
    QString file(const QString &ensembleId) const { return db.path(u"ensemble_"_s + ensembleId + u".db"_s); }

    // Order matters in the members below: `api` and `db` come before `holder` and `scope`, so they
    // are destroyed after them, and `scope` is initialised from `db`.
    testsupport::ApiTestEnv api;
    testsupport::DbTestEnv db;
    testsupport::LogRecorder log;
    // Receiver for the connections made with lambdas. They are cut when it or the repository goes.
    QObject guard;
    // What the composition root holds; built over the fake server.
    std::unique_ptr<AccountHolder> holder;
    // The scope of the contexts followed, as the application root's.
    AccountScope scope{db.databases(), RepositoryOpenLimits{}};
    // Ids in the order of the calls, with repeats kept, so a second first sync of the same
    // ensemble shows up. Filled by the hooks of a `Recorded` world only.
    QStringList firstSyncs;
    QStringList stoppedSyncs;
    QString ann, bob, brass, choir;

    // Gives the ensemble a part and `titles` titles of one file each; the file ids.
    QStringList seedCharts(const QString &ensembleId, int titles)
    {
        // One part per call; the titles all get their file for this part.
        const QString part = api.server.addPart(ensembleId, u"Trumpet"_s);
        QStringList fileIds;
        // The content names the ensemble and the number, for example "<id> tune 1" for the first
        // title, so a test can tell from the bytes which file it got. The ids come back in title
        // order.
        for (int t = 0; t < titles; ++t) {
            const QString title = api.server.addTitle(ensembleId, u"Tune %1"_s.arg(t + 1));
            fileIds << api.server.addFile(ensembleId, title, part,
                                          FakeEnsembleServer::pdf(u"%1 tune %2"_s.arg(ensembleId).arg(t + 1)),
                                          u"Tune %1.pdf"_s.arg(t + 1));
        }
        return fileIds;
    }
    // Every label of the ensemble's progress entry as the account published it.
    void recordProgress(AccountRepository *repo, const QString &ensembleId, QStringList &labels)
    {
        // The signal is not tied to one ensemble, so it may arrive while this entry is unchanged.
        // A label equal to the last one is therefore skipped, and the list holds the steps only.
        // An entry that is missing is noted as "gone". `labels` is held by reference.
        QObject::connect(repo, &AccountRepository::syncProgressChanged, &guard, [repo, ensembleId, &labels] {
            const auto it = repo->syncProgress().constFind(ensembleId);
            const QString label = it == repo->syncProgress().cend() ? u"gone"_s : it->label();
            if (labels.isEmpty() || labels.last() != label)
                labels << label;
        });
    }

private:
    // Starts with the key of the personal context, so that following opens nothing until the first
    // real switch.
    QString m_followedKey = QStringLiteral("local");
};

// The body of the latest request to exactly this path, whatever its method. Each match overwrites
// the one before; without a match the object is empty.
QJsonObject lastBody(const FakeEnsembleServer &server, const QString &path)
{
    QJsonObject body;
    for (const fake::RecordedRequest &r : server.requests()) {
        if (r.path == path)
            body = r.json();
    }
    return body;
}

// Keeps the list's order, so comparing the result checks the order as well as the members.
QStringList idsOf(const QList<Ensemble> &ensembles)
{
    QStringList ids;
    for (const Ensemble &e : ensembles)
        ids << e.id();
    return ids;
}

// A real, decodable picture. Encoding the same colour again gives the same bytes, so a test may
// call this a second time to get its expected value.
QByteArray pngBytes(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// True only if the file could be opened and took all the bytes. It is closed, and so flushed, when
// `f` goes at the return, before the caller uses the path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Waits until the scope of the current context is open.
bool scopeOpens(const World &w)
{
    // Events are processed while waiting, which the opening needs. The state is fetched anew on
    // each pass because a switch replaces it. Call this after the switch: `followContexts` opens
    // the new scope while the signal is delivered, so the old one is no longer current. Gives
    // false when the time runs out.
    return QTest::qWaitFor(
        [&w] {
            AccountScopeState *scope = w.scope.current();
            return scope && scope->status() == AccountScopeState::Open;
        },
        kServerRoundTrip);
}

} // namespace

// The tests share no account: each builds its own world, or its own store and folder, so they can
// run alone and in any order.
class TestAccountRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsFromTheStoreAndAsksTheServerOnlyWithALogin_data();
    void startsFromTheStoreAndAsksTheServerOnlyWithALogin();
    void aStoreThatDoesNotAnswerLeavesTheStoredProfileOutOfThisRun();
    void aLoginReadThatOutlivesTheRepositoryTouchesNothingGone();
    void signInShowsTheAccountAndSignOutForgetsIt();
    void anotherAccountsSignInForgetsThePreviousOnesData_data();
    void anotherAccountsSignInForgetsThePreviousOnesData();
    void switchingClosesTheOldDatabaseAndOpensTheNew();
    void contextLossActsOnlyForTheCurrentEnsemble_data();
    void contextLossActsOnlyForTheCurrentEnsemble();
    void leavingAndDeleting_data();
    void leavingAndDeleting();
    void deletingTheAccountNeedsThePassword();
    void creatingAnEnsembleMakesItCurrentWithItsParts();
    void idsThatCannotNameAFileNeverReachTheAccount();
    void aFailedPartShowsWhatTheServerHolds();
    void registrationAndResetNeedTheirFirstStep();
    void legacyPictureIsDeletedOnlyInsideTheSupportFolder_data();
    void legacyPictureIsDeletedOnlyInsideTheSupportFolder();
    void aPictureFromBeforeASignOutIsDropped();
    void profileUpdateOfTheCurrentEnsembleKeepsTheScope();
    void newEnsemblesAreSyncedThroughTheAccount();
    void aSwitchDuringASyncShowsOnlyTheCurrentEnsemblesStatus();
    void leavingDuringASyncStopsItForGood();
    void signingOutStopsTheSyncsSoTheNextSignInRunsItsOwn();
    void aChangeMadeHereShowsTheCopyBehind();
};

// The stored profile is called "Stored" and the server's "Ann", so the expected name shows which
// of the two was used. `firstSyncs` lists the ensembles that were not in the stored list and came
// from the server.
void TestAccountRepository::startsFromTheStoreAndAsksTheServerOnlyWithALogin_data()
{
    QTest::addColumn<bool>("login");
    QTest::addColumn<QString>("storedList"); // ids of the stored ensembles
    QTest::addColumn<QString>("fault");      // "", "drop", "hang me", "hang list"
    QTest::addColumn<bool>("asksServer");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QStringList>("ensembles"); // "brass", "choir", "old"
    QTest::addColumn<QStringList>("firstSyncs");

    QTest::newRow("no stored login: no server call") << false << "old" << "" << false << "Stored" << QStringList{"old"}
                                                     << QStringList{};
    QTest::newRow("stored login: the server's account and list")
        << true << "" << "" << true << "Ann" << QStringList{"brass", "choir"} << QStringList{"brass", "choir"};
    // Brass is already on the device, so Choir alone is new and gets a first sync.
    QTest::newRow("only ensembles new to the device are synced")
        << true << "brass" << "" << true << "Ann" << QStringList{"brass", "choir"} << QStringList{"choir"};
    QTest::newRow("server down: the stored profile")
        << true << "old" << "drop" << true << "Stored" << QStringList{"old"} << QStringList{};
    // The request is counted although it is never answered, so the server does count as asked.
    QTest::newRow("account request hangs: the limit holds")
        << true << "old" << "hang me" << true << "Stored" << QStringList{"old"} << QStringList{};
    // The two answers are independent: the account's arrives and replaces the name, the list's
    // does not, so the stored list stays.
    QTest::newRow("list request hangs: the account, the stored list")
        << true << "old" << "hang list" << true << "Ann" << QStringList{"old"} << QStringList{};
}

// Sets up store, login and fault as the row says, starts the account once and compares what it
// shows with the row.
void TestAccountRepository::startsFromTheStoreAndAsksTheServerOnlyWithALogin()
{
    QFETCH(bool, login);
    QFETCH(QString, storedList);
    QFETCH(QString, fault);
    World w;
    // The server gives out its ids when the world is built, so the rows can only use names for
    // them. "old" exists in the store alone, never on the server.
    const QHash<QString, QString> ids{{u"brass"_s, w.brass}, {u"choir"_s, w.choir}, {u"old"_s, u"old"_s}};
    w.api.store->values.insert(u"ui_account_registered_v1"_s, u"1"_s);
    w.api.store->values.insert(u"ui_account_name_v1"_s, u"Stored"_s);
    w.api.store->values.insert(u"ui_account_email_v1"_s, u"stored@x.org"_s);
    // A list is stored only if the row names one; otherwise the key stays missing, as on a new
    // device.
    if (!storedList.isEmpty())
        w.api.store->values.insert(
            u"ui_account_ensembles_v1"_s,
            EnsembleList::encodeEnsembles({Ensemble(ids.value(storedList), u"Stored band"_s)}));
    if (login)
        w.api.signIn(w.ann);
    // The "*" drops every GET, while the other two let one particular request hang and leave the
    // rest answered.
    if (fault == u"drop")
        w.api.server.inject("GET", u"*"_s, fake::Fault{.drop = true});
    else if (fault == u"hang me")
        w.api.server.inject("GET", u"/me"_s, fake::Fault{.hang = true});
    else if (fault == u"hang list")
        w.api.server.inject("GET", u"/ensembles"_s, fake::Fault{.hang = true});

    // This has to return in every row, also when the server is silent: the start ends by its
    // limits, not by an answer.
    AccountRepository *repo = w.start();

    // A dropped connection is tried again by the network layer itself.
    QTEST(w.api.server.count("GET", u"/me"_s) > 0, "asksServer");
    // Stricter than the count above: without a login there is no request of any kind.
    if (!login)
        QVERIFY(w.api.server.requests().isEmpty());
    QTEST(repo->displayName(), "displayName");
    QVERIFY(repo->isRegistered());
    QCOMPARE(repo->currentContext(), AccountContext::personal());
    QFETCH(QStringList, ensembles);
    QStringList expected;
    for (const QString &key : ensembles)
        expected << ids.value(key);
    QCOMPARE(idsOf(repo->ensembles()), expected);
    QFETCH(QStringList, firstSyncs);
    QStringList synced;
    for (const QString &key : firstSyncs)
        synced << ids.value(key);
    // The recorded order has to match too, which is the order of the server's list.
    QCOMPARE(w.firstSyncs, synced);
    // Nothing of the server part is worth a log line.
    QCOMPARE(w.log.lines.filter(u"error "_s), QStringList());
}

// The profile's and the login's reads get no answer from the keyring: the
// start goes on without them once their limits have passed, signed out (the
// server is never asked, nothing is written), an answer coming later is not
// applied, and the user's picture stays (the store never said "signed out").
void TestAccountRepository::aStoreThatDoesNotAnswerLeavesTheStoredProfileOutOfThisRun()
{
    // No World here, since the account needs a store whose answers can be held back and limits of
    // its own.
    testsupport::DbTestEnv db;
    testsupport::ApiTestEnv api;
    const QString ann = api.server.addUser(u"ann@x.org"_s, u"pw"_s, u"Ann"_s);
    // The tokens belong to a real session. If they were applied late, the account would have a
    // login and could talk to the server, which the checks below would show.
    const fake::Session session = api.server.signIn(ann);
    auto held = std::make_shared<testsupport::HeldStore>();
    // Reads of these keys wait until `release()`.
    held->heldKeys = {SecureKeys::accountRegistered, SecureKeys::accountName,     SecureKeys::accountEmail,
                      SecureKeys::accountEnsembles,  SecureKeys::authAccessToken, SecureKeys::authRefreshToken};
    held->values = {{SecureKeys::accountRegistered, u"1"_s},
                    {SecureKeys::accountName, u"Stored"_s},
                    {SecureKeys::accountEnsembles, EnsembleList::encodeEnsembles({Ensemble(u"old"_s, u"Old"_s)})},
                    {SecureKeys::authAccessToken, session.accessToken},
                    {SecureKeys::authRefreshToken, session.refreshToken}};
    // The picture is put in place before the start, so that its presence at the end shows that the
    // unanswered profile was not taken for a signed-out one.
    await(AvatarStore::forApp(db.databases()).put(AvatarOwner::user, QString(), pngBytes(Qt::red)));
    // Both limits are tiny because the store is certain not to answer before them; waiting longer
    // would only slow the test.
    AccountLimits limits;
    limits.storedProfile = 20ms;
    limits.storedTokens = 20ms;
    AccountHolder holder(AccountOptions{.store = SecureStorage(held),
                                        .databases = db.databases(),
                                        .endpoint = ApiEndpoint{api.server.baseUrl(), TestTls::shared().clientConfiguration()},
                                        .limits = limits});

    // Comes back although no held read was answered. Six keys are held, and five reads are waiting
    // at this point.
    AccountRepository *repo = await(holder.repository());
    QCOMPARE(held->held, 5);
    QVERIFY(!repo->tokenStore()->hasSession());
    held->release();
    // All late answers have to be in before the checks that follow, otherwise these would pass
    // without testing anything.
    QTRY_COMPARE_WITH_TIMEOUT(held->answered, 5, kServerRoundTrip);
    QVERIFY(!repo->tokenStore()->hasSession());
    QVERIFY(!repo->isRegistered());
    QCOMPARE(repo->displayName(), QString());
    QVERIFY(repo->ensembles().isEmpty());
    // Nothing was written, so the stored login and profile are still there for the next start.
    QCOMPARE(held->writes, 0);
    QCOMPARE(held->values.value(SecureKeys::authAccessToken), session.accessToken);
    QVERIFY(api.server.requests().isEmpty());
    QVERIFY(await(AvatarStore::forApp(db.databases()).bytes(AvatarOwner::user)));
}

// The application closes while the keyring still holds the stored login's
// read: when the keyring answers at last, the read ends without reaching into
// the repository or the token store, which went with the application.
void TestAccountRepository::aLoginReadThatOutlivesTheRepositoryTouchesNothingGone()
{
    // The folder is declared outside the inner block, so it outlives the account that is closed
    // there.
    testsupport::DbTestEnv db;
    auto held = std::make_shared<testsupport::HeldStore>();
    // Holding the access token alone stops the start at the login's read; the other reads are
    // answered.
    held->heldKeys = {SecureKeys::authAccessToken};
    held->values = {{SecureKeys::authAccessToken, u"stored-token"_s}};
    AccountLimits limits;
    limits.storedTokens = 120s; // the answer, not the limit, ends the read
    {
        // No server stands behind this endpoint. The start never gets as far as a login, so none
        // is needed.
        AccountHolder holder(AccountOptions{.store = SecureStorage(held),
                                            .databases = db.databases(),
                                            .endpoint = ApiEndpoint{u"https://127.0.0.1:9/v1"_s, std::nullopt},
                                            .limits = limits});
        // The start is not awaited because it cannot finish: its read is held until after the
        // holder is gone.
        runDetached(holder.repository(), lcAccount, QStringLiteral("account start"));
        // Wait until the read is really pending. If the block ended earlier, the case under test
        // might not arise.
        QTRY_COMPARE(held->held, 1);
    }
    // The holder was destroyed at the end of the block, so the answer now reaches a read whose
    // repository no longer exists.
    held->release();
    // Once the answer has been given, the resumed read has had its chance to use something gone,
    // which would show as a crash or a sanitizer report. The check below adds that it wrote
    // nothing.
    QTRY_COMPARE(held->answered, 1);
    QCOMPARE(held->writes, 0);
}

// Goes through one account's whole round on a device: refused sign-in, sign-in, sign-out without
// network, and signing in again. The screen's state and the stored values are compared at each
// stage, because the next start depends on the latter.
void TestAccountRepository::signInShowsTheAccountAndSignOutForgetsIt()
{
    World w;
    AccountRepository *repo = w.start();
    QVERIFY(!repo->isRegistered());

    // Wrong credentials change nothing.
    const auto refused = testsupport::apiFailure(repo->session().signIn(u"ann@x.org"_s, u"wrong"_s));
    QVERIFY(refused);
    // Any status from 400 to 499 will do: 401 / 100 gives 4, for instance.
    QCOMPARE(refused->statusCode() / 100, 4);
    QVERIFY(!repo->isRegistered());
    QVERIFY(repo->ensembles().isEmpty());

    // The blanks around the address must not reach the server, as the recorded request body shows.
    await(repo->session().signIn(u"  ann@x.org "_s, u"pw"_s));
    QCOMPARE(lastBody(w.api.server, u"/auth/login"_s).value(u"email"_s).toString(), u"ann@x.org"_s);
    QCOMPARE(lastBody(w.api.server, u"/auth/login"_s).value(u"device_id"_s).toString(), kDevice);
    QVERIFY(repo->isRegistered());
    QCOMPARE(repo->displayName(), u"Ann"_s);
    QCOMPARE(repo->emailText(), u"ann@x.org"_s);
    QCOMPARE(idsOf(repo->ensembles()), (QStringList{w.brass, w.choir}));
    QCOMPARE(w.firstSyncs, (QStringList{w.brass, w.choir}));
    // The sign-in has returned, so the profile, the list and the tokens are already in the store.
    // No wait is needed for them.
    QCOMPARE(w.stored(u"ui_account_registered_v1"_s), u"1"_s);
    QCOMPARE(w.stored(u"ui_account_name_v1"_s), u"Ann"_s);
    QCOMPARE(w.stored(u"ui_account_email_v1"_s), u"ann@x.org"_s);
    QCOMPARE(w.storedEnsembleIds(), (QStringList{w.brass, w.choir}));
    QVERIFY(!w.stored(u"auth_access_token_v1"_s).isEmpty());
    // The invitations are asked for in the background after the sign-in, so this one does need a
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.count("GET", u"/me/invites"_s), 1, kServerRoundTrip);

    // Signing out works without network.
    repo->switchToEnsemble(w.choir);
    // The connection is dropped, so the server never confirms the logout. The local sign-out has
    // to complete all the same.
    w.api.server.inject("POST", u"/auth/logout"_s, fake::Fault{.drop = true});
    await(repo->session().signOut());
    // More than zero rather than exactly one, because a dropped request may be sent again.
    QVERIFY(w.api.server.count("POST", u"/auth/logout"_s) > 0);
    QVERIFY(!repo->isRegistered());
    QCOMPARE(repo->displayName(), QString());
    QVERIFY(!repo->email());
    QVERIFY(repo->ensembles().isEmpty());
    // The context was Choir; it has to go back to personal, as the ensemble is no longer in the
    // list.
    QCOMPARE(repo->currentContext(), AccountContext::personal());
    // The flag is written as "0" rather than removed, which lets a later start tell "signed out"
    // from a store without an answer.
    QCOMPARE(w.stored(u"ui_account_registered_v1"_s), u"0"_s);
    QCOMPARE(w.stored(u"ui_account_name_v1"_s), QString());
    QCOMPARE(w.stored(u"auth_access_token_v1"_s), QString());
    QCOMPARE(w.stored(u"auth_refresh_token_v1"_s), QString());
    QCOMPARE(w.storedEnsembleIds(), QStringList());

    // The next sign-in syncs every ensemble again.
    await(repo->session().signIn(u"ann@x.org"_s, u"pw"_s));
    // The recorder was not cleared, so the two ids appear twice: once for each sign-in.
    QCOMPARE(w.firstSyncs, (QStringList{w.brass, w.choir, w.brass, w.choir}));
}

// The second row spells Ann's address in capitals and with a trailing blank. It has to be
// recognised as the same account, or she would lose her picture and her context.
void TestAccountRepository::anotherAccountsSignInForgetsThePreviousOnesData_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("another");
    QTest::newRow("another account") << u"bob@x.org"_s << u"pw2"_s << true;
    QTest::newRow("the same account") << u"ANN@x.org "_s << u"pw"_s << false;
}

// Ann's session ended while she worked in Brass, with her picture; someone
// signs in without signing out first. Another account finds nothing of
// Ann's: no picture (none uploaded as its own either), the personal library
// as its working context, its own ensembles; Brass's file stays on the
// device, as after a sign-out. Ann herself again keeps everything.
void TestAccountRepository::anotherAccountsSignInForgetsThePreviousOnesData()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, another);
    World w;
    const QByteArray picture = pngBytes(Qt::red);
    // Both pictures are on the server before Ann signs in, so the refresh after the sign-in
    // fetches them.
    w.api.server.state().user(w.ann)->avatarId = w.api.server.addAvatar(picture);
    w.api.server.state().ensemble(w.brass)->avatarId = w.api.server.addAvatar(pngBytes(Qt::blue));
    AccountRepository *repo = w.signedIn();
    w.followContexts(repo);
    // The pictures arrive in the background. Both have to be on the device before the accounts
    // change, or there would be nothing to forget or to keep.
    QTRY_COMPARE_WITH_TIMEOUT(repo->avatarBytes(), std::optional<QByteArray>(picture), kServerRoundTrip);
    const AvatarStore avatars = AvatarStore::forApp(w.db.databases());
    QTRY_VERIFY_WITH_TIMEOUT(await(avatars.bytes(AvatarOwner::ensemble, w.brass)), kServerRoundTrip);
    repo->switchToEnsemble(w.brass);
    QVERIFY(scopeOpens(w));
    QVERIFY(QFile::exists(w.file(w.brass)));

    // Ends the sessions on the server without a sign-out on the device, so Ann's data is still in
    // place when the next sign-in comes.
    w.api.server.endSessions();
    await(repo->session().signIn(email, password));

    QVERIFY(repo->isRegistered());
    QVERIFY(!repo->sessionExpired());
    if (another) {
        QCOMPARE(repo->displayName(), u"Bob"_s);
        // Right after the sign-in has returned to its page.
        QTRY_COMPARE(repo->currentContext(), AccountContext::personal());
        QVERIFY(scopeOpens(w));
        // The open scope is checked as well as the context, because a scope left open on Brass
        // would go on showing Ann's working place.
        QVERIFY(!w.scope.current()->accountContext().isEnsemble());
        // The picture has to be gone both from memory and from the store. If only the first were
        // cleared, the next start would bring it back.
        QVERIFY(!repo->avatarBytes());
        QVERIFY(!await(avatars.bytes(AvatarOwner::user)));
        // Bob's own ensembles, each synced as new to this device.
        QCOMPARE(idsOf(repo->ensembles()), (QStringList{w.brass, w.choir}));
        // Ann's two first syncs, then Bob's two. The ids are the same, so the list alone could not
        // show that it was loaded anew.
        QCOMPARE(w.firstSyncs, (QStringList{w.brass, w.choir, w.brass, w.choir}));
        QVERIFY(w.stoppedSyncs.contains(w.brass));
        QCOMPARE(w.stored(u"ui_account_name_v1"_s), u"Bob"_s);
        QCOMPARE(w.stored(u"ui_account_email_v1"_s), u"bob@x.org"_s);
        // Ann's picture never becomes Bob's: the pictures' refresh for Bob
        // (which fetches Brass's again) uploads none.
        QTRY_VERIFY_WITH_TIMEOUT(w.api.server.count("GET", u"/ensembles/"_s + w.brass + u"/avatar"_s) >= 2,
                                 kServerRoundTrip);
        // The wait above is what gives this zero its meaning: Bob's refresh has run when Brass's
        // picture was fetched for the second time, and it uploaded nothing.
        QCOMPARE(w.api.server.count("PUT", u"/me/avatar"_s), 0);
        QVERIFY(w.api.server.state().user(w.bob)->avatarId.isEmpty());
        QVERIFY(!repo->avatarBytes());
    } else {
        testsupport::runQueued(); // what would follow the sign-in at once
        QCOMPARE(repo->displayName(), u"Ann"_s);
        // For the same account the working context, its open scope and the picture stay, and no
        // sync is stopped or started.
        QCOMPARE(repo->currentContext().ensembleId(), w.brass);
        QCOMPARE(w.scope.current()->accountContext().ensembleId(), w.brass);
        QCOMPARE(repo->avatarBytes(), std::optional<QByteArray>(picture));
        QVERIFY(await(avatars.bytes(AvatarOwner::user)));
        QCOMPARE(w.firstSyncs, (QStringList{w.brass, w.choir}));
        QVERIFY(w.stoppedSyncs.isEmpty());
    }
    // The ensemble's file stays on the device either way.
    QVERIFY(QFile::exists(w.file(w.brass)));
}

// Follows the database handles through Brass, Choir and personal: at each step the new scope opens
// and the database of the one before gets closed.
void TestAccountRepository::switchingClosesTheOldDatabaseAndOpensTheNew()
{
    World w;
    AccountRepository *repo = w.signedIn();
    w.followContexts(repo);
    // Looks a database up by its file name, which gives the handle the scope works with, so
    // `isOpen()` tells what the scope did to it.
    const auto handle = [&](const QString &id) { return w.db.db(u"ensemble_"_s + id + u".db"_s); };

    repo->switchToEnsemble(w.brass);
    QVERIFY(scopeOpens(w));
    QVERIFY(handle(w.brass)->isOpen());
    QVERIFY(QFile::exists(w.file(w.brass)));

    repo->switchToEnsemble(w.choir);
    QVERIFY(scopeOpens(w));
    QCOMPARE(w.scope.current()->accountContext().ensembleId(), w.choir);
    // Closing goes on after the new scope is open, so it has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!handle(w.brass)->isOpen(), kServerRoundTrip);
    QVERIFY(handle(w.choir)->isOpen());
    // The server learns of the switch in the background; the context itself does not wait for
    // that.
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.state().device(kDevice)->activeEnsembleId, w.choir, kServerRoundTrip);
    // Brass was reported once, when it became current, and leaving it did not report it again.
    QCOMPARE(w.api.server.count("POST", u"/ensembles/"_s + w.brass + u"/activate"_s), 1);

    // An id the device does not know is refused; the context stays.
    try {
        // Caught by hand instead of with the exception macro, since the message is shown to the
        // user and is checked too. QFAIL is reached only if nothing was thrown.
        repo->switchToEnsemble(u"e-unknown"_s);
        QFAIL("an unknown ensemble was switched to");
    } catch (const StateError &e) {
        QCOMPARE(e.message(), u"This ensemble is not on this device."_s);
    }
    QCOMPARE(repo->currentContext().ensembleId(), w.choir);

    // The personal context has no ensemble database, so Choir's is closed, and it has no sync
    // status either.
    repo->switchToLocal();
    QVERIFY(scopeOpens(w));
    QTRY_VERIFY_WITH_TIMEOUT(!handle(w.choir)->isOpen(), kServerRoundTrip);
    QVERIFY(!repo->syncStatus());
}

// Each loss is tried for the current ensemble and for another one. The server's answer has the
// same code in both cases; only the ensemble the request was about makes the difference.
void TestAccountRepository::contextLossActsOnlyForTheCurrentEnsemble_data()
{
    QTest::addColumn<QString>("loss");    // "evict" or "disable"
    QTest::addColumn<bool>("ofCurrent");  // the failing request is about the current ensemble
    QTest::addColumn<QString>("code");
    QTest::newRow("evicted from the current ensemble") << "evict" << true << "context_evicted";
    QTest::newRow("current ensemble disabled") << "disable" << true << "ensemble_disabled";
    QTest::newRow("evicted from another ensemble") << "evict" << false << "context_evicted";
    QTest::newRow("another ensemble disabled") << "disable" << false << "ensemble_disabled";
}

void TestAccountRepository::contextLossActsOnlyForTheCurrentEnsemble()
{
    QFETCH(QString, loss);
    QFETCH(bool, ofCurrent);
    World w;
    AccountRepository *repo = w.signedIn();
    w.followContexts(repo);
    repo->switchToEnsemble(w.brass);
    QVERIFY(scopeOpens(w));
    // Held weakly: whether the scope's state has been deleted or merely disposed when the
    // repository lets go, both count as released below.
    QPointer<AccountScopeState> brassScope = w.scope.current();
    // The switch's own requests are answered before access ends.
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.count("POST", u"/ensembles/"_s + w.brass + u"/activate"_s), 1, kServerRoundTrip);
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.count("GET", u"/ensembles/"_s + w.brass + u"/join-requests"_s), 1, kServerRoundTrip);
    // Choir serves as the other ensemble, as Brass is the current one.
    const QString lost = ofCurrent ? w.brass : w.choir;
    // Eviction takes one ensemble away from this device, whereas disabling takes it away from all
    // its members.
    if (loss == u"evict")
        w.api.server.evictDevice(kDevice, lost);
    else
        w.api.server.disableEnsemble(lost);

    // What the file and the context look like when the repository lets go.
    QStringList atRelease;
    // The slot runs while the signal is being emitted, so it records how things stand at that very
    // moment. Each release adds four entries: the id, the context's key, whether the file exists,
    // and whether Brass's scope is let go.
    connect(repo, &AccountRepository::releasingEnsemble, &w.guard, [&](const QString &id) {
        atRelease << id << repo->currentContext().key() << (QFile::exists(w.file(id)) ? u"file"_s : u"no file"_s)
                  << (!brassScope || brassScope->status() == AccountScopeState::Disposed ? u"disposed"_s
                                                                                         : u"open"_s);
    });
    // The account learns of the loss from the failure of an ordinary request. The caller still
    // gets that failure with its code.
    const auto failure = testsupport::apiFailure(repo->admin().listParts(lost));
    QVERIFY(failure);
    QTEST(failure->code(), "code");

    // A loss elsewhere leaves the context, the list, the syncs and the files alone. One warning in
    // the log is all that remains of it.
    if (!ofCurrent) {
        QCOMPARE(repo->currentContext().ensembleId(), w.brass);
        QVERIFY(!repo->evictionNotice());
        QVERIFY(atRelease.isEmpty());
        QVERIFY(w.stoppedSyncs.isEmpty());
        QCOMPARE(idsOf(repo->ensembles()), (QStringList{w.brass, w.choir}));
        QVERIFY(QFile::exists(w.file(w.brass)));
        QCOMPARE(w.log.starting(u"warn context loss reported for another ensemble"_s).size(), 1);
        return;
    }
    // Checked without a wait: when the failed request has returned to its caller, the context is
    // already personal.
    QCOMPARE(repo->currentContext(), AccountContext::personal());
    QVERIFY(repo->evictionNotice());
    QCOMPARE(repo->evictionNotice()->ensembleName(), u"Brass"_s);
    QCOMPARE(repo->evictionNotice()->ensembleDisabled(), loss == u"disable");
    QCOMPARE(w.log.starting(u"warn context loss while in Brass"_s).size(), 1);
    // The context was personal and the scope let go before the file went.
    QCOMPARE(atRelease, (QStringList{w.brass, u"local"_s, u"file"_s, u"disposed"_s}));
    QCOMPARE(w.stoppedSyncs, QStringList{w.brass});
    // The file is deleted in the background after the release.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(w.file(w.brass)), kServerRoundTrip);
    // An evicted device still belongs to a member, so Brass stays in the list and can be opened
    // again. A disabled ensemble is taken out.
    const QStringList left = loss == u"evict" ? QStringList{w.brass, w.choir} : QStringList{w.choir};
    QCOMPARE(idsOf(repo->ensembles()), left);
    QTRY_COMPARE_WITH_TIMEOUT(w.storedEnsembleIds(), left, kServerRoundTrip);
}

// Covers the target being current and not being current, and a refusal. Ann is an ordinary member
// of Choir, so she may leave it; Brass she administers alone, so she may delete it but not leave
// it.
void TestAccountRepository::leavingAndDeleting_data()
{
    QTest::addColumn<QString>("op");       // "leave" or "delete"
    QTest::addColumn<QString>("target");   // "brass" or "choir"
    QTest::addColumn<QString>("current");  // the context before
    QTest::addColumn<QString>("refusal");  // the server's code, "" when it agrees
    QTest::newRow("leave the current ensemble") << "leave" << "choir" << "choir" << "";
    QTest::newRow("leave another ensemble") << "leave" << "choir" << "brass" << "";
    QTest::newRow("delete the current ensemble") << "delete" << "brass" << "brass" << "";
    QTest::newRow("the last admin may not leave") << "leave" << "brass" << "brass" << "last_admin";
}

// Gives both ensembles local data, removes one and checks that exactly its data is gone, or that
// nothing changed when the server refused.
void TestAccountRepository::leavingAndDeleting()
{
    QFETCH(QString, op);
    QFETCH(QString, target);
    QFETCH(QString, current);
    QFETCH(QString, refusal);
    World w;
    AccountRepository *repo = w.signedIn();
    w.followContexts(repo);
    const QString targetId = target == u"brass" ? w.brass : w.choir;
    const QString currentId = current == u"brass" ? w.brass : w.choir;
    // The ensemble that is not the target serves as the control: its file and its picture have to
    // survive.
    const QString otherId = targetId == w.brass ? w.choir : w.brass;
    // Both ensembles have a local copy and a cached picture.
    for (const QString &id : {w.brass, w.choir}) {
        // Opening the database creates the file. Without this, "the file is gone" would also hold
        // for a file that never was.
        await(w.db.db(u"ensemble_"_s + id + u".db"_s)->_init());
        await(AvatarStore::forApp(w.db.databases()).put(AvatarOwner::ensemble, id, pngBytes(Qt::red), u"a-"_s + id));
    }
    repo->switchToEnsemble(currentId);
    QVERIFY(scopeOpens(w));
    QStringList atRelease;
    // As the signal is delivered at once, the entries show the context and the file just before
    // the deletion.
    connect(repo, &AccountRepository::releasingEnsemble, &w.guard, [&](const QString &id) {
        atRelease << id << repo->currentContext().key() << (QFile::exists(w.file(id)) ? u"file"_s : u"no file"_s);
    });

    // One task for either operation, so that the refused and the accepted case can share the rest
    // of the test.
    auto task = op == u"leave" ? repo->ensembleList().leaveEnsembleOnServer(targetId) : repo->ensembleList().deleteEnsembleOnServer(targetId);
    // The server decides first: when it refuses, the list, the context, the file and the syncs
    // have to be just as they were.
    if (!refusal.isEmpty()) {
        const auto failure = testsupport::apiFailure(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->code(), refusal);
        QCOMPARE(idsOf(repo->ensembles()), (QStringList{w.brass, w.choir}));
        QCOMPARE(repo->currentContext().ensembleId(), currentId);
        QVERIFY(QFile::exists(w.file(targetId)));
        QVERIFY(atRelease.isEmpty());
        QVERIFY(w.stoppedSyncs.isEmpty());
        return;
    }
    // The operation is complete when it returns, so the checks below need no waits, unlike after a
    // context loss.
    await(std::move(task));
    QCOMPARE(idsOf(repo->ensembles()), QStringList{otherId});
    QCOMPARE(w.storedEnsembleIds(), QStringList{otherId});
    QVERIFY(!QFile::exists(w.file(targetId)));
    // SQLite's write-ahead log lies beside the database and has to go with it. Left behind, it
    // would keep data of the ensemble on the device.
    QVERIFY(!QFile::exists(w.file(targetId) + u"-wal"_s));
    QVERIFY(QFile::exists(w.file(otherId)));
    QVERIFY(!await(AvatarStore::forApp(w.db.databases()).bytes(AvatarOwner::ensemble, targetId)));
    QVERIFY(await(AvatarStore::forApp(w.db.databases()).bytes(AvatarOwner::ensemble, otherId)));
    // When another ensemble is current, the context does not move at all; only losing the current
    // one leads to "local".
    const bool wasCurrent = targetId == currentId;
    QCOMPARE(repo->currentContext().key(), wasCurrent ? u"local"_s : u"ensemble:"_s + currentId);
    // Switched away before the file went, never after.
    QCOMPARE(atRelease, (QStringList{targetId, wasCurrent ? u"local"_s : u"ensemble:"_s + currentId, u"file"_s}));
    QCOMPARE(w.stoppedSyncs, QStringList{targetId});
    // Deleting removes the ensemble from the server, while leaving removes only Ann's membership.
    if (op == u"delete")
        QVERIFY(!w.api.server.state().ensemble(targetId));
    else
        QVERIFY(!w.api.server.state().ensemble(targetId)->member(w.ann));
}

void TestAccountRepository::deletingTheAccountNeedsThePassword()
{
    World w;
    // Ann is the only admin of Brass. Without it she is just a member of Choir, and no ensemble
    // depends on her when the account goes.
    w.api.server.state().ensembles.removeIf([&](const fake::Ensemble &e) { return e.id == w.brass; });
    AccountRepository *repo = w.signedIn();

    // A wrong password is refused by the server, and the user stays signed in with the list
    // unchanged.
    const auto refused = testsupport::apiFailure(repo->session().deleteAccount(u"nope"_s));
    QVERIFY(refused);
    QCOMPARE(refused->code(), u"wrong_password"_s);
    QVERIFY(repo->isRegistered());
    QCOMPARE(idsOf(repo->ensembles()), QStringList{w.choir});

    await(repo->session().deleteAccount(u"pw"_s));
    QVERIFY(!repo->isRegistered());
    QVERIFY(repo->ensembles().isEmpty());
    // The device ends up as after a sign-out.
    QCOMPARE(w.stored(u"ui_account_registered_v1"_s), u"0"_s);
    // The old address and password no longer work, so the account is gone from the server and not
    // only from the device.
    QVERIFY(testsupport::apiFailure(repo->session().signIn(u"ann@x.org"_s, u"pw"_s)));
}

// Creates an ensemble with picture and parts in one call and checks the result in each place it
// has to reach: the returned value, the context, the list, the store, the server and the local
// cache.
void TestAccountRepository::creatingAnEnsembleMakesItCurrentWithItsParts()
{
    World w;
    AccountRepository *repo = w.signedIn();
    w.followContexts(repo);
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(u"logo.png"_s);
    QVERIFY(writeFile(picture, pngBytes(Qt::blue)));

    // "d1" and "d2" are the ids of the drafts. The server gives the parts ids of its own, and
    // those have to be the ones used from then on.
    const Ensemble made = await(repo->ensembleList().createEnsembleOnServer(
        u"Quartet"_s, u"q@x.org"_s, picture, {EnsemblePart(u"d1"_s, u"Violin 1"_s), EnsemblePart(u"d2"_s, u"Cello"_s)}));

    QCOMPARE(made.name(), u"Quartet"_s);
    QCOMPARE(made.roleText(), u"admin"_s);
    QCOMPARE(made.emailText(), u"q@x.org"_s);
    // An id for the picture shows that the upload was part of the creation.
    QVERIFY(!made.avatarIdText().isEmpty());
    QCOMPARE(repo->currentContext().ensembleId(), made.id());
    QCOMPARE(idsOf(repo->ensembles()).last(), made.id());
    QCOMPARE(w.storedEnsembleIds().last(), made.id());
    const fake::Ensemble *onServer = w.api.server.state().ensemble(made.id());
    QVERIFY(onServer);
    QCOMPARE(onServer->parts.size(), 2);
    // The picture is kept on the device right away, byte for byte as it was chosen.
    QCOMPARE(await(AvatarStore::forApp(w.db.databases()).bytes(AvatarOwner::ensemble, made.id())), pngBytes(Qt::blue));
    QVERIFY(scopeOpens(w));
    // In this world no sync runs, so the parts can only have been put into the cache by the
    // creation itself.
    const QList<RemotePart> parts = await(EnsembleCache(w.db.databases(), made.id()).parts());
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).name, u"Violin 1"_s);
    // Compared with the server's id: a draft id in the cache would not match later syncs.
    QCOMPARE(parts.at(0).id, onServer->parts.at(0).id);
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.state().device(kDevice)->activeEnsembleId, made.id(), kServerRoundTrip);
}

// An id with a blank, a slash or hundreds of letters would open the recovery
// page as soon as its tile is tapped: it is left out wherever ids come in.
void TestAccountRepository::idsThatCannotNameAFileNeverReachTheAccount()
{
    World w;
    // Stored by a version that took every id as it came.
    w.api.store->values.insert(u"ui_account_ensembles_v1"_s,
                               EnsembleList::encodeEnsembles({Ensemble(u"old band"_s, u"Old"_s),
                                                                   Ensemble(u"old-1"_s, u"Kept"_s)}));
    AccountRepository *repo = w.start();
    // "old band" has a blank and is left out of the stored list; "old-1" is usable and stays. The
    // filter works for each entry, not for the list as a whole.
    QCOMPARE(idsOf(repo->ensembles()), QStringList{u"old-1"_s});

    QJsonArray list;
    // Three of the five ids are unusable: one with a blank, one with a slash and one of 300
    // letters. "Band-2_B" shows that capitals, digits, a hyphen and an underscore are allowed.
    for (const QString &id : {w.brass, u"a b"_s, u"e/1"_s, QString(300, u'x'), u"Band-2_B"_s})
        list.append(QJsonObject{{u"id"_s, id}, {u"name"_s, u"Name of "_s + id.left(8)}, {u"role"_s, u"user"_s}});
    w.api.server.inject("GET", u"/ensembles"_s,
                        fake::Fault{.status = 200, .body = QJsonDocument(QJsonObject{{u"ensembles"_s, list}}).toJson()});
    await(repo->session().signIn(u"ann@x.org"_s, u"pw"_s));
    // The list is loaded a second time, so the bad ids come in again and have to be left out
    // again.
    await(repo->ensembleList().loadEnsemblesFromServer());
    QCOMPARE(idsOf(repo->ensembles()), (QStringList{w.brass, u"Band-2_B"_s}));
    QCOMPARE(w.storedEnsembleIds(), (QStringList{w.brass, u"Band-2_B"_s}));
    // One first sync for each usable id, although the list was loaded twice.
    QCOMPARE(w.firstSyncs, (QStringList{w.brass, u"Band-2_B"_s}));
    // One line for the stored "old band" at the start, then three for the sign-in and three for
    // the second load: 7 in all.
    QCOMPARE(w.log.lines.filter(u"cannot name a local file"_s).size(), 1 + 3 + 3);
    // The log must not repeat such an id as it came: neither the 300 letters nor the one with the
    // slash may appear in a line.
    for (const QString &line : w.log.lines)
        QVERIFY2(!line.contains(QString(300, u'x')) && !line.contains(u"e/1"_s), qPrintable(line));

    // A new ensemble the server gives such an id is not added on this device.
    w.api.server.inject("POST", u"/ensembles"_s,
                        fake::Fault{.status = 201, .body = R"({"id": "../app", "name": "Quartet", "role": "admin"})"});
    // "../app" would lead out of the folder when made into a file name. The exception's text is
    // checked because it tells the user that the ensemble exists on the server but not here.
    try {
        await(repo->ensembleList().createEnsembleOnServer(u"Quartet"_s, std::nullopt, std::nullopt, {}));
        QFAIL("an ensemble with an unusable id was added");
    } catch (const StateError &e) {
        QCOMPARE(e.message(), u"The server gave the new ensemble an id this device cannot use, so it was not added here."_s);
    }
    QCOMPARE(repo->currentContext(), AccountContext::personal());
    QCOMPARE(idsOf(repo->ensembles()), (QStringList{w.brass, u"Band-2_B"_s}));
    // No ensemble was opened in this test, so no database file may exist, under a good or a bad
    // name.
    QCOMPARE(QDir(w.db.dir()).entryList({u"ensemble_*"_s}, QDir::Files), QStringList());
}

// Creating an ensemble takes several requests, and a later one can fail when the earlier ones are
// already done. The device then has to show what really exists.
void TestAccountRepository::aFailedPartShowsWhatTheServerHolds()
{
    World w;
    AccountRepository *repo = w.signedIn();
    // The second part is refused by the server (an empty name).
    const auto failure = testsupport::apiFailure(repo->ensembleList().createEnsembleOnServer(
        u"Broken"_s, std::nullopt, std::nullopt, {EnsemblePart(u"d1"_s, u"Tuba"_s), EnsemblePart(u"d2"_s, u""_s)}));
    QVERIFY(failure);
    QCOMPARE(failure->statusCode() / 100, 4);
    // The new ensemble is not made current, because its creation did not come to an end.
    QCOMPARE(repo->currentContext(), AccountContext::personal());
    QStringList names;
    for (const Ensemble &e : repo->ensembles())
        names << e.name();
    // "Broken" is listed although the call failed: the server has already created it, and hiding
    // it would invite the user to create it a second time.
    QCOMPARE(names, (QStringList{u"Brass"_s, u"Choir"_s, u"Broken"_s}));
}

// First calls each step out of turn, then goes through a registration in the right order.
void TestAccountRepository::registrationAndResetNeedTheirFirstStep()
{
    World w;
    AccountRepository *repo = w.start();
    // `run` is a function and not a task, so that a step begins only when the loop calls it, and
    // one at a time.
    struct Case {
        const char *what;
        std::function<QCoro::Task<>()> run;
        QString message;
    };
    const QList<Case> cases = {
        {"blank e-mail", [&] { return repo->session().beginRegistration(u"Zoe"_s, u"   "_s, u"pw"_s); },
         u"An email is required to register."_s},
        {"completing first", [&] { return repo->session().completeRegistration(u"123456"_s); }, u"Start registration first."_s},
        {"blank reset e-mail", [&] { return repo->session().beginPasswordReset(u" "_s); }, u"An email is required."_s},
        {"reset before a code", [&] { return repo->session().completePasswordReset(u"1"_s, u"new"_s); },
         u"Request a reset code first."_s},
    };
    // Only the end of the text is compared, so anything in front of the message does not matter.
    // `what` names the case that failed.
    for (const Case &c : cases)
        QVERIFY2(testsupport::failureText(c.run()).endsWith(c.message), c.what);
    await(repo->session().resendRegistrationCode());
    await(repo->session().resendPasswordResetCode());
    // The four refusals and the two resends with nothing pending are all settled on the device,
    // without a single request.
    QVERIFY(w.api.server.requests().isEmpty());

    // The whole registration: the code e-mailed by the server signs the user in.
    await(repo->session().beginRegistration(u"Zoe"_s, u" zoe@x.org "_s, u"secret-pw"_s));
    // The address is kept without its blanks, as the second step needs it to find the registration
    // again.
    QCOMPARE(repo->session().pendingEmail(), std::optional<QString>(u"zoe@x.org"_s));
    QVERIFY(!repo->isRegistered());
    // A wrong code fails but does not end the registration: the address stays pending, so the user
    // can try another code.
    QVERIFY(testsupport::apiFailure(repo->session().completeRegistration(u"000000"_s)));
    QCOMPARE(repo->session().pendingEmail(), std::optional<QString>(u"zoe@x.org"_s));
    // Read from the fake server's state, which takes the place of the e-mail.
    const QString code = w.api.server.state().registrationCodes.value(u"zoe@x.org"_s);
    QVERIFY(!code.isEmpty());
    // Blanks around the code, as pasting may add them, must not make it wrong.
    await(repo->session().completeRegistration(u" "_s + code + u" "_s));
    QVERIFY(repo->isRegistered());
    QCOMPARE(repo->displayName(), u"Zoe"_s);
    QCOMPARE(repo->emailText(), u"zoe@x.org"_s);
    // The registration is over, so nothing is pending that a resend could act on.
    QVERIFY(!repo->session().pendingEmail());
}

// The path comes from the store and could point anywhere, so a file may be deleted only if it
// really lies in the support folder. The last two rows look like paths inside the folder but lead
// out of it.
void TestAccountRepository::legacyPictureIsDeletedOnlyInsideTheSupportFolder_data()
{
    QTest::addColumn<QString>("where"); // "inside", "outside", "link to outside"
    QTest::addColumn<bool>("deleted");
    QTest::newRow("inside the support folder") << "inside" << true;
    QTest::newRow("elsewhere on the disk") << "outside" << false;
    QTest::newRow("a link inside that leads outside") << "link to outside" << false;
    QTest::newRow("dot-dot out of the support folder") << "dot-dot" << false;
}

// In each row the picture is taken over into the picture store. What differs is whether the
// original file may be removed afterwards.
void TestAccountRepository::legacyPictureIsDeletedOnlyInsideTheSupportFolder()
{
    QFETCH(QString, where);
    QFETCH(bool, deleted);
    World w;
    // A second temporary folder beside the support folder plays the rest of the disk.
    QTemporaryDir elsewhere;
    const QByteArray bytes = pngBytes(Qt::green);
    const QString outsideFile = elsewhere.filePath(u"me.png"_s);
    QString stored;
    if (where == u"inside") {
        stored = w.db.dir() + u"/me.png"_s;
        QVERIFY(writeFile(stored, bytes));
    } else if (where == u"outside") {
        stored = outsideFile;
        QVERIFY(writeFile(stored, bytes));
    } else if (where == u"link to outside") {
        // The link itself lies inside, its target outside. A check of the path's text alone would
        // accept it.
        QVERIFY(writeFile(outsideFile, bytes));
        stored = w.db.dir() + u"/me.png"_s;
        QVERIFY(QFile::link(outsideFile, stored));
    } else {
        QVERIFY(writeFile(outsideFile, bytes));
        // With the support folder /tmp/A and the file /tmp/B/me.png, the relative path is
        // "../B/me.png". `section` cuts off its first piece, and the result is /tmp/A/../B/me.png:
        // it begins with the support folder yet names the file outside.
        stored = w.db.dir() + u"/../"_s + QDir(w.db.dir()).relativeFilePath(outsideFile).section(u'/', 1);
        // Makes sure that the composed path really leads to the file; otherwise the row would pass
        // for the wrong reason.
        QVERIFY(QFile::exists(stored));
    }
    w.api.store->values.insert(u"ui_account_registered_v1"_s, u"1"_s);
    w.api.store->values.insert(u"ui_account_avatar_path_v1"_s, stored);

    AccountRepository *repo = w.start();

    QCOMPARE(repo->avatarBytes(), std::optional<QByteArray>(bytes));
    QCOMPARE(await(AvatarStore::forApp(w.db.databases()).bytes(AvatarOwner::user)), std::optional<QByteArray>(bytes));
    // The stored path is cleared in each row, also when the file stays, so the next start does not
    // take the picture over again.
    QCOMPARE(w.stored(u"ui_account_avatar_path_v1"_s), QString());
    // `exists` follows links, so for the link row a true result means that both the link and its
    // target are still there.
    QCOMPARE(!QFileInfo::exists(stored), deleted);
    if (where != u"inside")
        QVERIFY(QFile::exists(outsideFile));
}

void TestAccountRepository::aPictureFromBeforeASignOutIsDropped()
{
    World w;
    const QString pictureId = w.api.server.addAvatar(pngBytes(Qt::red));
    // Gives Ann a picture before she signs in; Bob has none. Whatever picture is seen at the end
    // can therefore only be hers.
    w.api.server.state().user(w.ann)->avatarId = pictureId;
    AccountRepository *repo = w.signedIn();
    QTRY_VERIFY_WITH_TIMEOUT(repo->avatarBytes(), kServerRoundTrip); // the sign-in's own refresh
    // Without the stored copy the refresh below has to fetch the picture from the server.
    await(AvatarStore::forApp(w.db.databases()).remove(AvatarOwner::user));

    w.api.server.hold("GET", u"/me/avatar"_s);
    // Started but not awaited, since its request is held. The id differs from the one known so
    // far, which calls for a download.
    auto refresh = repo->pictures()._refreshAvatars(u"other-id"_s);
    // From here on the download for Ann is under way and stays open while the accounts change.
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.heldCount(), 1, kServerRoundTrip);
    await(repo->session().signOut());
    await(repo->session().signIn(u"bob@x.org"_s, u"pw2"_s));
    // Ann's picture arrives only now, when Bob is signed in.
    w.api.server.release();
    // The refresh has to be over before the checks, or they would pass simply because it had not
    // stored anything yet.
    await(std::move(refresh));

    // Bob has no picture; Ann's never shows under his name.
    QVERIFY(!repo->avatarBytes());
    QVERIFY(!await(AvatarStore::forApp(w.db.databases()).bytes(AvatarOwner::user)));
}

void TestAccountRepository::profileUpdateOfTheCurrentEnsembleKeepsTheScope()
{
    World w;
    AccountRepository *repo = w.signedIn();
    w.followContexts(repo);
    repo->switchToEnsemble(w.brass);
    QVERIFY(scopeOpens(w));
    // Created after the switch, so it counts only what the update causes.
    QSignalSpy changes(repo, &AccountRepository::currentContextChanged);

    await(repo->ensembleList().updateEnsembleProfile(w.brass, std::nullopt, std::nullopt, u"Brass Band"_s));

    // The signal has to come although it is the same ensemble, so that whoever shows the name
    // updates it. One is enough.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(repo->currentContext().ensemble()->name(), u"Brass Band"_s);
    QCOMPARE(repo->ensembles().first().name(), u"Brass Band"_s);
    QCOMPARE(w.api.server.state().ensemble(w.brass)->name, u"Brass Band"_s);
    // The new name has reached the context, the list, the server and now the store, so the next
    // start shows it too.
    QCOMPARE(EnsembleList::decodeEnsembles(w.stored(u"ui_account_ensembles_v1"_s))->first().name(),
             u"Brass Band"_s);
    // The key is the same, so whoever rebuilds by key keeps the scope.
    QCOMPARE(repo->currentContext().key(), u"ensemble:"_s + w.brass);
}

// With the repository's own sync: two new ensembles are copied to the device, progress is shown
// meanwhile, and the charts can be read from the copy.
void TestAccountRepository::newEnsemblesAreSyncedThroughTheAccount()
{
    World w(World::Syncing);
    const QStringList brassFiles = w.seedCharts(w.brass, 2);
    w.seedCharts(w.choir, 1);
    AccountRepository *repo = w.start();
    QStringList brassLabels;
    // Connected before the sign-in, which starts the syncs, so that the first label is not missed.
    w.recordProgress(repo, w.brass, brassLabels);

    await(repo->session().signIn(u"ann@x.org"_s, u"pw"_s));

    // The list is there before the first syncs start: both run to the end.
    QCOMPARE(idsOf(repo->ensembles()), (QStringList{w.brass, w.choir}));
    // The tick goes up by one for each sync that is done, so 2 means both ensembles.
    QTRY_COMPARE_WITH_TIMEOUT(repo->syncTick(), 2, kServerRoundTrip);
    QTRY_VERIFY_WITH_TIMEOUT(repo->syncProgress().isEmpty(), kServerRoundTrip);
    // First the general text while the total is unknown, then 0, 1 and 2 of the two files, and at
    // the end the entry is removed.
    QCOMPARE(brassLabels, (QStringList{u"Syncing…"_s, u"Downloading 0 of 2"_s, u"Downloading 1 of 2"_s,
                                       u"Downloading 2 of 2"_s, u"gone"_s}));
    EnsembleCache cache = repo->cacheFor(w.brass);
    QCOMPARE(await(cache.listTitles()).size(), 2);
    // No file is listed without its content, so both downloads are complete and not merely
    // announced.
    QVERIFY(await(cache.filesMissingContent()).isEmpty());
    QCOMPARE(await(repo->cacheFor(w.choir).listTitles()).size(), 1);
    // Synced in the background from the personal context: no badge.
    QVERIFY(!repo->syncStatus());

    // The charts now come from the cache, without the server.
    repo->switchToEnsemble(w.brass);
    QTRY_VERIFY_WITH_TIMEOUT(repo->syncStatus(), kServerRoundTrip);
    QVERIFY(!repo->syncStatus()->neverSynced);
    QCOMPARE(repo->syncStatus()->pendingChanges, 0);
    // Forgets the requests of the sync, so that the count below concerns this one read.
    w.api.server.clearRequests();
    // The first seeded file belongs to "tune 1", so the expected bytes can be built again from
    // that name.
    QCOMPARE(await(repo->content().fileBytes(brassFiles[0], QString())),
             FakeEnsembleServer::pdf(w.brass + u" tune 1"_s));
    QCOMPARE(w.api.server.count("GET", u"/files/"_s + brassFiles[0] + u"/download"_s), 0);

    // The same list loaded again starts no sync.
    await(repo->ensembleList().loadEnsemblesFromServer());
    // Both ensembles are known by now, and only new ones get a first sync.
    QVERIFY(repo->syncProgress().isEmpty());
}

// A status that was asked for one ensemble can arrive when another is on screen. It must not be
// published as the status of the one now shown.
void TestAccountRepository::aSwitchDuringASyncShowsOnlyTheCurrentEnsemblesStatus()
{
    World w(World::Syncing);
    w.seedCharts(w.brass, 1);
    AccountRepository *repo = w.signedIn();
    // Both first syncs are over, so the holds and counts below concern only what this test starts.
    QTRY_COMPARE_WITH_TIMEOUT(repo->syncTick(), 2, kServerRoundTrip);
    // Told apart by reachability: Choir's server preview fails.
    w.api.server.inject("GET", u"/ensembles/"_s + w.choir + u"/sync/preview"_s, fake::Fault::error(500, u"boom"_s));
    repo->switchToEnsemble(w.brass);
    QTRY_VERIFY_WITH_TIMEOUT(repo->syncStatus() && repo->syncStatus()->serverReachable, kServerRoundTrip);

    // Brass's sync ends with a status refresh, held at the server ...
    w.api.server.hold("GET", u"/ensembles/"_s + w.brass + u"/sync/preview"_s);
    // Runs on while the test does other things; the shared task keeps the result for `wait()` at
    // the end.
    auto sync = SharedTask<QVariantMap>::start(repo->ensembleSync().syncEnsemble(w.brass));
    // The held request shows that Brass's sync has come to its status refresh and can go no
    // further.
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.heldCount(), 1, kServerRoundTrip);
    // ... while the user moves to Choir.
    repo->switchToEnsemble(w.choir);
    // Empty at once: Brass's status must not stay on screen until Choir's has come.
    QVERIFY(!repo->syncStatus());
    QList<EnsembleSyncStatus> shown;
    // Notes each status that is published. The signal also comes when the status is cleared, and
    // those times are skipped.
    connect(repo, &AccountRepository::syncStatusChanged, &w.guard, [&] {
        if (repo->syncStatus())
            shown << *repo->syncStatus();
    });
    // The one expected status is Choir's own. Brass's is still held, so it cannot be the one
    // counted.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kServerRoundTrip);
    w.api.server.release();
    // The sync itself succeeds with its one file; switching away does not abort it.
    QCOMPARE(await(sync.wait()).value(u"files"_s).toInt(), 1);

    // Two first syncs and this one: a sync counts also when its ensemble is no longer current.
    QCOMPARE(repo->syncTick(), 3);
    QCOMPARE(repo->currentContext().ensembleId(), w.choir);
    // Still one after Brass's answer has come in, so that answer was not published. The one shown
    // is Choir's, recognisable by the server being unreachable.
    QCOMPARE(shown.size(), 1);
    QVERIFY(!shown.first().serverReachable);
    QVERIFY(!repo->syncStatus()->serverReachable);
}

void TestAccountRepository::leavingDuringASyncStopsItForGood()
{
    World w(World::Syncing);
    const QStringList files = w.seedCharts(w.choir, 2);
    // Choir's first sync waits at its first download.
    for (const QString &file : files)
        w.api.server.hold("GET", u"/files/"_s + file + u"/download"_s);
    AccountRepository *repo = w.signedIn();
    // Both downloads would be held, but one is waiting: the files are fetched one after the other,
    // and the second has not been asked for.
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.heldCount(), 1, kServerRoundTrip);
    QVERIFY(repo->ensembleSync().isSyncing(w.choir));
    QTRY_COMPARE_WITH_TIMEOUT(repo->syncTick(), 1, kServerRoundTrip); // Brass's
    // The copy exists already, so leaving has something to delete while the sync is still using
    // it.
    QVERIFY(QFile::exists(w.file(w.choir)));

    // Leaving has to finish although the sync is stuck in a request; it must not wait for the
    // download.
    await(repo->ensembleList().leaveEnsembleOnServer(w.choir));

    QVERIFY(!repo->syncProgress().contains(w.choir));
    QVERIFY(!QFile::exists(w.file(w.choir)));
    w.api.server.release();
    // This line is the sign that the old run has ended. Only after it do the checks below mean
    // something, since a run still going could write later.
    QTRY_COMPARE_WITH_TIMEOUT(w.log.starting(u"warn sync: first sync of "_s + w.choir + u" after joining failed"_s).size(), 1, kServerRoundTrip);
    // The reason given has to be that the ensemble is gone, not a failed download.
    QVERIFY(w.log.starting(u"warn sync: first sync of "_s + w.choir).first().contains(u"no longer on this device"_s));
    // Nothing downloaded after the leave, nothing counted, nothing re-created.
    QCOMPARE(w.api.server.count("GET", u"/files/"_s + files[0] + u"/download"_s) +
                 w.api.server.count("GET", u"/files/"_s + files[1] + u"/download"_s),
             1);
    // Brass's sync alone is counted; the one that was stopped is not.
    QCOMPARE(repo->syncTick(), 1);
    // Checked again after the old run has ended, because a late write would have opened the
    // database and created the file anew.
    QVERIFY(!QFile::exists(w.file(w.choir)));
    QVERIFY(!QFile::exists(w.file(w.choir) + u"-wal"_s));
    QVERIFY(!repo->ensembleSync().isSyncing(w.choir));
}

void TestAccountRepository::signingOutStopsTheSyncsSoTheNextSignInRunsItsOwn()
{
    World w(World::Syncing);
    // The request for the ensemble's contents, which comes before any download.
    const QString snapshot = u"/ensembles/"_s + w.brass + u"/sync"_s;
    // Brass's first sync waits for its snapshot.
    w.api.server.hold("GET", snapshot);
    AccountRepository *repo = w.signedIn();
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.heldCount(), 1, kServerRoundTrip);
    QVERIFY(repo->ensembleSync().isSyncing(w.brass));

    await(repo->session().signOut());
    // The sync counts as ended as soon as the sign-out returns, although its request is still held
    // and the old run has not noticed yet.
    QVERIFY(!repo->ensembleSync().isSyncing(w.brass));
    QVERIFY(!repo->syncProgress().contains(w.brass));

    // Signed in again before the old run looked: the new first sync asks for
    // a snapshot of its own rather than waiting on the old one's.
    w.seedCharts(w.brass, 1);
    await(repo->session().signIn(u"ann@x.org"_s, u"pw"_s));
    // Two held requests: the old run's and a new one. Had the new sign-in joined the old sync, the
    // count would have stayed at 1.
    QTRY_COMPARE_WITH_TIMEOUT(w.api.server.heldCount(), 2, kServerRoundTrip);
    w.api.server.release();
    QTRY_VERIFY_WITH_TIMEOUT(!repo->ensembleSync().isSyncing(w.brass), kServerRoundTrip);
    // The title added between the two sign-ins is there, so the new run brought its own data and
    // the old run did not undo it.
    QCOMPARE(await(repo->cacheFor(w.brass).listTitles()).size(), 1);
    // The old run ends at its next step.
    QTRY_COMPARE_WITH_TIMEOUT(w.log.starting(u"warn sync: first sync of "_s + w.brass + u" after joining failed"_s).size(), 1, kServerRoundTrip);
}

// After a change made on this device the server is ahead of the local copy. The badge has to say
// so at once, by counting on the device, until a sync closes the gap.
void TestAccountRepository::aChangeMadeHereShowsTheCopyBehind()
{
    World w(World::Syncing);
    w.seedCharts(w.brass, 1);
    AccountRepository *repo = w.signedIn();
    // Both first syncs are done, so the copy of Brass is complete and the count can start from 0.
    QTRY_COMPARE_WITH_TIMEOUT(repo->syncTick(), 2, kServerRoundTrip);
    repo->switchToEnsemble(w.brass);
    QTRY_VERIFY_WITH_TIMEOUT(repo->syncStatus() && repo->syncStatus()->serverReachable, kServerRoundTrip);
    QCOMPARE(repo->syncStatus()->pendingChanges, 0);
    const QString preview = u"/ensembles/"_s + w.brass + u"/sync/preview"_s;
    // Clears the preview requests of the switch, so that a new one would stand out below.
    w.api.server.clearRequests();

    // At once, and without asking the server: a chart made here, and a
    // tacet mark set by the title editor.
    const RemoteTitle made = await(repo->admin().createTitle(w.brass, u"New tune"_s));
    // Read directly after the call, without a wait: the count has already been raised when the
    // change returns.
    QCOMPARE(repo->syncStatus()->pendingChanges, 1);
    // Brass has one part, the one `seedCharts` added.
    const QString part = w.api.server.state().ensemble(w.brass)->parts.constFirst().id;
    await(repo->content().setTacet(w.brass, made.id, part, u"Drums only"_s));
    // The count goes up for changes made through `admin()` and through `content()` alike: 1 for
    // the title, 1 for the tacet mark.
    QCOMPARE(repo->syncStatus()->pendingChanges, 2);
    // Only the number changes; what was known about the server stays as it was.
    QVERIFY(repo->syncStatus()->serverReachable);
    // Shows that the new count was not fetched from the server.
    QCOMPARE(w.api.server.count("GET", preview), 0);

    // A change the server refused changes nothing.
    w.api.server.inject("DELETE", u"/ensembles/"_s + w.brass + u"/titles/"_s + made.id,
                        fake::Fault::error(500, u"boom"_s));
    QVERIFY(!testsupport::failureText(repo->admin().deleteTitle(w.brass, made.id)).isEmpty());
    // Counting before the server has agreed would give 3 here and announce a change that does not
    // exist.
    QCOMPARE(repo->syncStatus()->pendingChanges, 2);

    // A sync brings the device's copy up to date again.
    await(repo->ensembleSync().syncEnsemble(w.brass));
    QTRY_COMPARE_WITH_TIMEOUT(repo->syncStatus()->pendingChanges, 0, kServerRoundTrip);

    // Brass changed while Choir is on screen: Choir's badge stays.
    repo->switchToEnsemble(w.choir);
    QTRY_VERIFY_WITH_TIMEOUT(repo->syncStatus(), kServerRoundTrip);
    // A copy, because the repository's own status may be replaced while the rename runs.
    const EnsembleSyncStatus choir = *repo->syncStatus();
    await(repo->admin().renameTitle(w.brass, made.id, u"Renamed"_s));
    // The rename belongs to Brass, so the number shown for Choir has to be the same as before.
    QCOMPARE(repo->syncStatus()->pendingChanges, choir.pendingChanges);
}

// No display is needed: QImage draws and encodes without a GUI application.
QTEST_GUILESS_MAIN(TestAccountRepository)
#include "tst_account_repository.moc"
