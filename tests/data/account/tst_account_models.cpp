// The account records and the repository's start state and context switches.
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "data/account/models/account_context.h"
#include "data/account/models/ensemble.h"
#include "data/account/models/sync_progress.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "data/account/repositories/ensemble_repository.h"
#include "features/account/viewmodels/account_view_model.h"
#include "support/db_test_env.h"
#include "support/no_ensemble_server.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// An account that talks to no server, keeps its keys in `store` and its
// pictures in the personal file of `databases`.
AccountOptions keptIn(std::shared_ptr<MemorySecureStoreBackend> store, const Databases &databases)
{
    AccountOptions options = testsupport::noEnsembleServer();
    // The backend is shared, so a test that kept its own pointer reads and edits the same values
    // the account sees.
    options.store = SecureStorage(std::move(store));
    options.databases = databases;
    return options;
}
} // namespace

// Qt Test runs all slots on one object, in the order they are declared, so `db` and `holder` carry
// their state from one slot to the next. `repositoryStartsPersonalAndShared` checks an untouched
// repository and therefore has to stay the first slot that uses `holder`; the slots after it that
// set ensembles empty the list again before they end.
class TestAccountModels : public QObject {
    Q_OBJECT

    // The repository keeps its pictures in the personal database.
    std::unique_ptr<testsupport::DbTestEnv> db = std::make_unique<testsupport::DbTestEnv>();
    // The account as the composition root holds it; its repositories go
    // before the database folder does.
    AccountHolder holder{keptIn(std::make_shared<MemorySecureStoreBackend>(), db->databases())};

private Q_SLOTS:
    void startsFromTheStoredProfile_data();
    void startsFromTheStoredProfile();
    void ensembleJson_data();
    void ensembleJson();
    void ensembleJsonRefusesWrongTypes_data();
    void ensembleJsonRefusesWrongTypes();
    void isAdminIsExact_data();
    void isAdminIsExact();
    void contextEquality_data();
    void contextEquality();
    void syncProgressLabel_data();
    void syncProgressLabel();
    void repositoryStartsPersonalAndShared();
    void switchingContexts();
    void contextLossPublishesOneNotice_data();
    void contextLossPublishesOneNotice();
    void ensembleRepositoryOnlyForEnsembles();
    void aResetKeepsTheOldRepositoryForItsWork();
};

namespace {
// Hands the repository out through `out` once the holder has it. Callers drop the returned task
// and wait with QTRY_VERIFY on the pointer, so both the holder and the pointer must outlive the
// coroutine. The pointer stays null until then.
QCoro::Task<> fetchInstance(AccountHolder &holder, AccountRepository **out)
{
    *out = co_await holder.repository();
}
} // namespace

// Each row gives the stored registered flag and the stored list, then the profile expected from
// them. A null `ensembles` text means that the key is not in the store at all.
void TestAccountModels::startsFromTheStoredProfile_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("ensembles");
    QTest::addColumn<bool>("isRegistered");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("ensembleIds");

    const QString two = uR"([{"id":"e1","name":"Band"},{"id":"e2","name":"Choir","role":"admin"}])"_s;
    QTest::newRow("registered") << u"1"_s << two << true << u"Ann"_s << u"ann@x.org"_s
                                << QStringList{u"e1"_s, u"e2"_s};
    QTest::newRow("registered as TRUE") << u"TRUE"_s << QString() << true << u"Ann"_s << u"ann@x.org"_s
                                        << QStringList();
    // Name and e-mail are in the store here too, but without the registered flag they are not
    // shown. The list does not depend on the flag.
    QTest::newRow("not registered keeps the list") << u"0"_s << two << false << QString() << QString()
                                                   << QStringList{u"e1"_s, u"e2"_s};
    QTest::newRow("other text") << u"yes"_s << QString() << false << QString() << QString() << QStringList();
    QTest::newRow("list not json") << u"1"_s << u"[{"_s << true << u"Ann"_s << u"ann@x.org"_s << QStringList();
    QTest::newRow("list not an array") << u"1"_s << uR"({"id":"e1"})"_s << true << u"Ann"_s << u"ann@x.org"_s
                                       << QStringList();
    // One element of the wrong type costs the whole list: e1 is well formed, yet it is not kept
    // either.
    QTest::newRow("list with a bad element")
        << u"1"_s << uR"([{"id":"e1","name":"Band"},{"id":"e2","name":5}])"_s << true << u"Ann"_s
        << u"ann@x.org"_s << QStringList();
}

void TestAccountModels::startsFromTheStoredProfile()
{
    QFETCH(QString, registered);
    QFETCH(QString, ensembles);
    QFETCH(bool, isRegistered);
    QFETCH(QString, displayName);
    QFETCH(QString, email);
    QFETCH(QStringList, ensembleIds);
    auto store = std::make_shared<MemorySecureStoreBackend>();
    // The blanks around the name are there on purpose: the rows expect "Ann", so the name has to
    // be trimmed when it is read.
    store->values.insert(u"ui_account_name_v1"_s, u"  Ann "_s);
    store->values.insert(u"ui_account_email_v1"_s, u"ann@x.org"_s);
    store->values.insert(u"ui_account_registered_v1"_s, registered);
    // The test is for null, not for empty, because only a null text stands for a missing key.
    if (!ensembles.isNull())
        store->values.insert(u"ui_account_ensembles_v1"_s, ensembles);
    // The account of a start over that store.
    AccountHolder started(keptIn(store, db->databases()));

    AccountRepository *repo = nullptr;
    fetchInstance(started, &repo);
    QTRY_VERIFY(repo);

    QCOMPARE(repo->isRegistered(), isRegistered);
    QCOMPARE(repo->displayName(), displayName);
    QCOMPARE(repo->emailText(), email);
    // The ids are collected in list order, so the comparison also fails when the stored order is
    // lost.
    QStringList ids;
    for (const Ensemble &e : repo->ensembles())
        ids << e.id();
    QCOMPARE(ids, ensembleIds);
    // A start is in the personal context, also when ensembles were stored.
    QCOMPARE(repo->currentContext(), AccountContext::personal());

    // The list goes back to the store in the same form.
    if (!ids.isEmpty()) {
        // The old value goes first, so that the decoding below can only find what `_saveEnsembles`
        // wrote.
        store->values.remove(u"ui_account_ensembles_v1"_s);
        bool saved = false;
        // The lambda captures nothing and takes pointers as parameters. Parameters are copied into
        // the coroutine's frame, whereas captures would live in the temporary lambda object, which
        // is gone after this statement while the save may still be waiting.
        [](AccountRepository *r, bool *done) -> QCoro::Task<> {
            co_await r->ensembleList()._saveEnsembles();
            *done = true;
        }(repo, &saved);
        QTRY_VERIFY(saved);
        QCOMPARE(EnsembleList::decodeEnsembles(store->values.value(u"ui_account_ensembles_v1"_s))->size(),
                 ids.size());
    }
}

// Optional members that are missing from the stored text are written as null. The expected texts
// list their members alphabetically because QJsonObject keeps its keys sorted.
void TestAccountModels::ensembleJson_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");

    QTest::newRow("id and name only")
        << uR"({"id":"e1","name":"Band"})"_s
        << uR"({"avatarId":null,"avatarUrl":null,"email":null,"id":"e1","name":"Band","role":null})"_s;
    QTest::newRow("all six members")
        << uR"({"id":"e1","name":"Band","email":"b@x.org","avatarUrl":"/p.png","role":"admin","avatarId":"a9"})"_s
        << uR"({"avatarId":"a9","avatarUrl":"/p.png","email":"b@x.org","id":"e1","name":"Band","role":"admin"})"_s;
    // An empty role stays an empty text and does not turn into null, so "no role" and "empty role"
    // remain distinct after a round trip.
    QTest::newRow("parts are dropped")
        << uR"({"id":"e1","name":"Band","role":"","parts":[{"id":"p","name":"Tuba"}]})"_s
        << uR"({"avatarId":null,"avatarUrl":null,"email":null,"id":"e1","name":"Band","role":""})"_s;
}

void TestAccountModels::ensembleJson()
{
    QFETCH(QString, stored);
    QFETCH(QString, written);
    const Ensemble e = Ensemble::fromJson(QJsonDocument::fromJson(stored.toUtf8()).object());
    QVERIFY(e.parts().isEmpty());
    // Comparing text rather than objects also pins down that no further member is written, such as
    // the parts.
    QCOMPARE(QString::fromUtf8(QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact)), written);
}

// A name is required and has to be a string. The e-mail may be missing, as the rows of
// `ensembleJson_data` show, but if it is there it has to be a string as well.
void TestAccountModels::ensembleJsonRefusesWrongTypes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("name missing") << uR"({"id":"e1"})"_s;
    QTest::newRow("name is a number") << uR"({"id":"e1","name":3})"_s;
    QTest::newRow("email is an object") << uR"({"id":"e1","name":"B","email":{}})"_s;
}

void TestAccountModels::ensembleJsonRefusesWrongTypes()
{
    QFETCH(QString, stored);
    QVERIFY_THROWS_EXCEPTION(JsonTypeError, Ensemble::fromJson(QJsonDocument::fromJson(stored.toUtf8()).object()));
}

// Only the exact text "admin" counts: another case, an empty role and an absent role all give
// false.
void TestAccountModels::isAdminIsExact_data()
{
    QTest::addColumn<std::optional<QString>>("role");
    QTest::addColumn<bool>("admin");
    QTest::newRow("admin") << std::optional<QString>(u"admin"_s) << true;
    QTest::newRow("Admin") << std::optional<QString>(u"Admin"_s) << false;
    QTest::newRow("user") << std::optional<QString>(u"user"_s) << false;
    QTest::newRow("empty") << std::optional<QString>(u""_s) << false;
    QTest::newRow("absent") << std::optional<QString>() << false;
}

void TestAccountModels::isAdminIsExact()
{
    QFETCH(std::optional<QString>, role);
    QFETCH(bool, admin);
    QCOMPARE(Ensemble(u"e"_s, u"n"_s, {}, {}, role).isAdmin(), admin);
}

// Two contexts are equal when kind and ensemble id agree. Name and e-mail do not count, so a
// renamed ensemble is still the same context.
void TestAccountModels::contextEquality_data()
{
    QTest::addColumn<AccountContext>("a");
    QTest::addColumn<AccountContext>("b");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<QString>("textOfA");

    const auto band = AccountContext::forEnsemble(Ensemble(u"e1"_s, u"Band"_s));
    QTest::newRow("personal and personal") << AccountContext::personal() << AccountContext::personal() << true
                                           << u"Local mode"_s;
    QTest::newRow("same id, other name")
        << band << AccountContext::forEnsemble(Ensemble(u"e1"_s, u"Renamed"_s, u"x@y.z"_s)) << true << u"Band"_s;
    QTest::newRow("other id") << band << AccountContext::forEnsemble(Ensemble(u"e2"_s, u"Band"_s)) << false
                              << u"Band"_s;
    QTest::newRow("ensemble and personal") << band << AccountContext::personal() << false << u"Band"_s;
    // Built directly, as `forEnsemble` always has an ensemble to give. Such a context is not the
    // personal one and falls back to the text "Ensemble".
    QTest::newRow("ensemble kind without ensemble")
        << AccountContext(AccountContextKind::ensemble, std::nullopt) << AccountContext::personal() << false
        << u"Ensemble"_s;
}

void TestAccountModels::contextEquality()
{
    QFETCH(AccountContext, a);
    QFETCH(AccountContext, b);
    QFETCH(bool, equal);
    QFETCH(QString, textOfA);
    QCOMPARE(a == b, equal);
    // Keys have to agree with operator==, since code that follows context changes may compare keys
    // alone.
    QCOMPARE(a.key() == b.key(), equal);
    // Equal contexts must hash alike to work as hash keys. Unequal ones may collide by chance, so
    // nothing is asked of them.
    if (equal)
        QCOMPARE(qHash(a), qHash(b));
    QCOMPARE(a.toString(), textOfA);
}

// A total of 0 means that the number of files is not known yet, so 0 of 0 gives the general text
// while 0 of 12 already gives the counts. Large numbers such as 1234 get no group separator.
void TestAccountModels::syncProgressLabel_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("label");
    QTest::newRow("fetching") << 0 << 0 << u"Syncing\u2026"_s;
    QTest::newRow("started") << 0 << 12 << u"Downloading 0 of 12"_s;
    QTest::newRow("half") << 1234 << 2000 << u"Downloading 1234 of 2000"_s;
}

void TestAccountModels::syncProgressLabel()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(QString, label);
    QCOMPARE(SyncProgress(done, total).label(), label);
}


void TestAccountModels::repositoryStartsPersonalAndShared()
{
    AccountRepository *first = nullptr;
    AccountRepository *second = nullptr;
    // Both requests start before either is waited for. They have to end with the same repository,
    // not with one each.
    fetchInstance(holder, &first);
    fetchInstance(holder, &second);
    QTRY_VERIFY(first && second);
    QCOMPARE(first, second);
    QCOMPARE(holder.current(), first);

    // From here on the untouched state is checked: no profile, no status, no notice and all
    // counters at 0.
    QCOMPARE(first->currentContext(), AccountContext::personal());
    QVERIFY(!first->isRegistered());
    QCOMPARE(first->displayName(), QString());
    QVERIFY(!first->email());
    QVERIFY(first->ensembles().isEmpty());
    QVERIFY(!first->avatarBytes());
    QVERIFY(!first->syncStatus());
    QVERIFY(first->syncProgress().isEmpty());
    QVERIFY(!first->evictionNotice());
    QVERIFY(!first->sessionExpired());
    QCOMPARE(first->pendingInviteCount(), 0);
    QCOMPARE(first->pendingJoinRequestCount(), 0);
    QCOMPARE(first->syncTick(), 0);
}

void TestAccountModels::switchingContexts()
{
    AccountRepository *repo = nullptr;
    fetchInstance(holder, &repo);
    QTRY_VERIFY(repo);
    auto vm = AccountViewModel::of(repo);
    repo->setEnsembles({});
    QVERIFY_THROWS_EXCEPTION(StateError, vm->switchToEnsemble(u"e1"_s));
    // The variant that does not throw logs a warning instead. The expectation has to stand before
    // the call, and the test fails if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"switch to ensemble failed"_s));
    QCOMPARE(vm->trySwitchToEnsemble(u"e1"_s), u"No ensembles available"_s);
    QCOMPARE(repo->currentContext(), AccountContext::personal());

    repo->setEnsembles({Ensemble(u"e1"_s, u"Band"_s), Ensemble(u"e2"_s, u"Choir"_s)});
    // The spy sees three changes in all: to e2, to e1 and to personal. Switching to e2 a second
    // time and the refused unknown id add none.
    QSignalSpy changes(vm.get(), &AccountViewModel::currentContextChanged);
    vm->switchToEnsemble(u"e2"_s);
    QCOMPARE(repo->currentContext().ensembleId(), u"e2"_s);
    vm->switchToEnsemble(u"e2"_s);
    QCOMPARE(changes.size(), 1);
    // An id the device does not know never switches to another ensemble.
    QVERIFY_THROWS_EXCEPTION(StateError, vm->switchToEnsemble(u"unknown"_s));
    QCOMPARE(repo->currentContext().ensembleId(), u"e2"_s);
    vm->switchToEnsemble(u"e1"_s);
    vm->switchToLocal();
    QCOMPARE(changes.size(), 3);
    QVERIFY(!repo->syncStatus());

    repo->setSyncProgress(u"e1"_s, SyncProgress(0, 0));
    QCOMPARE(repo->syncProgress().value(u"e1"_s).label(), u"Syncing\u2026"_s);
    // Passing no progress removes the ensemble's entry, so an empty map means that nothing is
    // syncing.
    repo->setSyncProgress(u"e1"_s, std::nullopt);
    QVERIFY(repo->syncProgress().isEmpty());
    // The repository is shared with the later slots, so its list is emptied again.
    repo->setEnsembles({});
}

// Eviction leaves both ensembles in the list, while a disabled ensemble is taken out, which leaves
// 1 of 2. In the personal context there is nothing to lose, so no notice is expected.
void TestAccountModels::contextLossPublishesOneNotice_data()
{
    QTest::addColumn<bool>("inEnsemble");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<int>("ensemblesLeft");
    QTest::newRow("evicted in an ensemble") << true << false << 2;
    QTest::newRow("disabled in an ensemble") << true << true << 1;
    QTest::newRow("evicted while personal") << false << false << 2;
}

void TestAccountModels::contextLossPublishesOneNotice()
{
    QFETCH(bool, inEnsemble);
    QFETCH(bool, disabled);
    QFETCH(int, ensemblesLeft);
    AccountRepository *repo = nullptr;
    fetchInstance(holder, &repo);
    QTRY_VERIFY(repo);
    repo->setEnsembles({Ensemble(u"e1"_s, u"Band"_s), Ensemble(u"e2"_s, u"Choir"_s)});
    // The context is set in both cases, because the shared repository may still be in the one an
    // earlier row left.
    if (inEnsemble)
        repo->switchToEnsemble(u"e1"_s);
    else
        repo->switchToLocal();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(inEnsemble ? u"context loss while in Band"_s
                                                       : u"context loss while in personal"_s));
    if (disabled)
        repo->handleEnsembleDisabled();
    else
        repo->handleContextEvicted();

    QCOMPARE(repo->currentContext(), AccountContext::personal());
    QCOMPARE(repo->ensembles().size(), ensemblesLeft);
    // The notice exists only if an ensemble was really lost.
    QCOMPARE(repo->evictionNotice().has_value(), inEnsemble);
    if (inEnsemble) {
        // The context is already personal here, so the notice has to carry the name of the lost
        // ensemble itself.
        QCOMPARE(repo->evictionNotice()->ensembleName(), u"Band"_s);
        QCOMPARE(repo->evictionNotice()->ensembleDisabled(), disabled);
    }
    // Clearing is also called in the row without a notice, where it has to leave things as they
    // are.
    repo->clearEvictionNotice();
    QVERIFY(!repo->evictionNotice());
    repo->setEnsembles({});
}

namespace {
// `databases` and `context` are taken by value because the callers pass temporaries that end
// before a suspended coroutine goes on. `error` and `id` point to the caller's locals, which have
// to stay until one of them is set.
QCoro::Task<> openEnsembleRepo(Databases databases, AccountContext context, QString *error, QString *id)
{
    // The callers drop the task, so an exception leaving it would not reach the test. Its message
    // is handed out as text instead.
    try {
        auto repo = co_await EnsembleRepository::initializeForContext(databases, context);
        *id = repo->ensembleId();
        repo->dispose();
    } catch (const StateError &e) {
        *error = e.message();
    }
}
} // namespace

void TestAccountModels::ensembleRepositoryOnlyForEnsembles()
{
    QString error, id;
    openEnsembleRepo(db->databases(), AccountContext::personal(), &error, &id);
    QTRY_COMPARE(error, u"EnsembleRepository can only be initialized for ensemble context"_s);
    // Cleared so that the check at the end speaks about the second call alone.
    error.clear();
    openEnsembleRepo(db->databases(), AccountContext::forEnsemble(Ensemble(u"e7"_s, u"Band"_s)), &error, &id);
    QTRY_COMPARE(id, u"e7"_s);
    QVERIFY(error.isEmpty());
}

void TestAccountModels::aResetKeepsTheOldRepositoryForItsWork()
{
    AccountRepository *old = nullptr;
    fetchInstance(holder, &old);
    QTRY_VERIFY(old);
    // A QPointer turns null when its object is destroyed, so it tells whether the old repository
    // outlives the reset.
    QPointer<AccountRepository> kept(old);

    holder.reset();
    QVERIFY(!holder.current());
    AccountRepository *fresh = nullptr;
    fetchInstance(holder, &fresh);
    QTRY_VERIFY(fresh);
    QCOMPARE(holder.current(), fresh);
    // The addresses can be compared because the old object is still alive and its memory cannot
    // have been reused.
    QVERIFY(fresh != old);
    // Work that still holds the old one goes on with it.
    QVERIFY(kept);
    kept->switchToLocal();
}

// A QCoreApplication is enough: the QTRY macros need an event loop, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestAccountModels)
#include "tst_account_models.moc"
