// The settings pages' state: storage figures of real database files, removing
// a context's data, clearing cleaned-up copies and wiping everything.
#include "app/app_services.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "core/storage/app_reset_service.h"
#include "core/util/service_registry.h"
#include "core/util/work_fence.h"
#include "data/account/models/ensemble.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "data/ensemble_cache/ensemble_cache.h"
#include "data/music/services/setlist_db_service.h"
#include "features/settings/viewmodels/settings_view_model.h"
#include "support/db_test_env.h"
#include "support/no_ensemble_server.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
// Fills a database with cleaned-up copies: charts rows of bytesEach bytes, keyed sha0, sha1 and so
// on, each with a matching choice row. The payload is real data of the stated byte_size, so the
// file itself grows and measured sizes respond. The handle is taken by value, so the coroutine
// frame keeps the database alive across its suspensions.
QCoro::Task<> addCopies(std::shared_ptr<SqliteEncryptedDb> handle, int charts, int bytesEach)
{
    auto db = co_await handle->_init();
    for (int i = 0; i < charts; ++i) {
        co_await db->execute(u"INSERT INTO enhanced_pdf_cache (source_sha, settings_hash, bytes, byte_size, "
                             u"page_count, created_at, last_used_at) VALUES (?, ?, ?, ?, 1, 1, 1)"_s,
                             {u"sha%1"_s.arg(i), u"h"_s, QByteArray(bytesEach, 'x'), bytesEach});
        co_await db->execute(u"INSERT INTO chart_optimisation (source_sha, choice, updated_at) VALUES (?, ?, 1)"_s,
                             {u"sha%1"_s.arg(i), u"optimised"_s});
    }
}

// Wraps the holder's awaitable in a task that await() can run. The services are held by reference
// and must outlive the task.
QCoro::Task<AccountRepository *> repository(AppServices &services)
{
    co_return co_await services.accountHolder()->repository();
}

// Stands in for a key store that refuses deletion. The co_return after the throw is unreachable
// but makes this a coroutine: the exception is kept in the task and surfaces where it is awaited,
// not at the call.
QCoro::Task<> failingKeyWipe()
{
    throw AppException(u"store locked"_s);
    co_return;
}

// Labels in the order of the rows; tests rely on that order to find the personal library first.
QStringList rowLabels(const SettingsViewModel &vm)
{
    QStringList out;
    for (const QVariant &row : vm.storageRows())
        out << row.toMap().value(u"label"_s).toString();
    return out;
}

// An entry built by hand, so that a removal can be asked for without measuring first. Its size is
// 0 and its label differs from the account's "Big Band"; the id is what ties it to ensemble_e1.db.
StorageEntry ensembleEntry(const QString &id)
{
    return StorageEntry{StorageKind::ensemble, u"Band"_s, id, 0};
}
} // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so every
// case gets its own store, folder, account and root. The one fixture object lives through them
// all, hence whatever a test changes in a member has to be renewed in init().
class TestSettingsViewModel : public QObject {
    Q_OBJECT

    std::shared_ptr<MemorySecureStoreBackend> store;
    std::unique_ptr<DbTestEnv> env;
    // The account of each test, handed to its root as it is: not started, so
    // that it reads and writes nothing in the test's folder by itself.
    std::unique_ptr<AccountRepository> account;
    // Each test's own root; its view models are served by it as the page's are.
    // What the root's data wipe deletes the keys with; the store's own when empty.
    AppResetService::DeleteAllKeys keyWipe;
    // Holds a plain pointer to account and uses the databases of env, so it is declared last and
    // would be destroyed first.
    std::unique_ptr<AppServices> services;

private Q_SLOTS:
    void init()
    {
        // One backend is shared by the account, the root and the test, which lets tests look at
        // store->values directly to see which keys exist.
        store = std::make_shared<MemorySecureStoreBackend>();
        // Cleared because the fixture object is reused: a failing wipe set by one test would
        // otherwise carry over into the next.
        keyWipe = {};
        env = std::make_unique<DbTestEnv>();
        AccountOptions accountOptions = noEnsembleServer();
        accountOptions.store = SecureStorage(store);
        accountOptions.databases = env->databases();
        account = std::make_unique<AccountRepository>(std::move(accountOptions));
        // The lambda reads keyWipe when the wipe runs, not when the root is built, so a test can
        // replace it after init(). For the same reason it may name services, which is not yet
        // assigned at this point.
        services = std::make_unique<AppServices>(AppServices::Options{
            .secureStore = store, .databases = env->databases(),
            .account = account.get(),
            .accountOptions = noEnsembleServer(),
            .deleteAllKeys = [this] { return keyWipe ? keyWipe() : services->secureStorage().deleteAll(); }});
        AccountRepository *repo = await(repository(*services));
        // Each test starts in the personal context; those that need a working ensemble switch to
        // it themselves.
        repo->switchToLocal();
        // The account knows e1 and e2 and no others, so a database file with another id belongs to
        // an ensemble that is no longer joined.
        repo->setEnsembles({Ensemble(u"e1"_s, u"Big Band"_s), Ensemble(u"e2"_s, u"Choir"_s)});
    }
    void cleanup()
    {
        // The order matters: the root points to the account, and both use the databases of env, so
        // users go before what they use.
        services.reset();
        account.reset();
        env.reset();
    }

    void measuresEveryDatabaseWithItsCopies()
    {
        await(SetlistDbService(env->db()).create(u"Gig"_s));
        // Two copies of 300000 bytes put about 600 KB into the personal database, enough to make
        // it the largest and to let the copies dominate it.
        await(addCopies(env->db(), 2, 300000));
        await(EnsembleCache(env->databases(), u"e1"_s).putPart(u"p"_s, u"Tuba"_s));
        // The same file the cache of e1 has just written to, so this row has both music and one
        // copy.
        await(addCopies(env->db(u"ensemble_e1.db"_s), 1, 1000));
        // An id the account does not list: the file is still measured, but under a general label
        // instead of a name.
        await(EnsembleCache(env->databases(), u"gone"_s).putPart(u"p"_s, u"Tuba"_s));

        SettingsViewModel vm;

        services->serve(&vm);
        QVERIFY(!vm.hasStorage());
        await(vm.load());

        QVERIFY(vm.hasStorage());
        QVERIFY(!vm.measuring());
        QVERIFY(!vm.hasError());
        QCOMPARE(vm.storage()->first().kind, StorageKind::localLibrary);
        // The expected size adds SQLite's write-ahead log and shared memory files, which hold real
        // disk space beside the database. QFileInfo gives 0 for a file that does not exist, so the
        // sum holds without them too.
        QCOMPARE(vm.storage()->first().bytes, QFileInfo(env->path()).size() + QFileInfo(env->path() + u"-wal"_s).size()
                                                  + QFileInfo(env->path() + u"-shm"_s).size());
        QStringList labels = rowLabels(vm);
        QCOMPARE(labels.takeFirst(), u"Personal library"_s);
        // The personal row is taken off first because its place is fixed. The two ensemble rows
        // are sorted so that the check does not depend on which small file is larger.
        labels.sort();
        QCOMPARE(labels, (QStringList{u"Big Band"_s, u"Ensemble (no longer joined)"_s}));

        // The personal library is the largest: its bar is full, and its copies
        // take their share of it.
        const QVariantMap personal = vm.storageRows().first().toMap();
        QCOMPARE(personal.value(u"fraction"_s).toDouble(), 1.0);
        QVERIFY(personal.value(u"hasCopies"_s).toBool());
        // A loose lower bound, since page overhead and the side files make the exact share depend
        // on SQLite.
        QVERIFY(personal.value(u"copiesFraction"_s).toDouble() > 0.3);
        QVERIFY(personal.value(u"copiesSubtitle"_s).toString().contains(u" of the above · 2 charts · "_s));
        // The subtitle uses the singular for one chart. The row that is neither e1 nor personal is
        // the ensemble no longer joined, which has no copies and so no weight in the bar.
        for (const QVariant &v : vm.storageRows()) {
            const QVariantMap row = v.toMap();
            if (row.value(u"label"_s) == u"Big Band"_s) {
                QVERIFY(row.value(u"fraction"_s).toDouble() < 1.0);
                QVERIFY(row.value(u"copiesSubtitle"_s).toString().contains(u"· 1 chart ·"_s));
            } else if (row.value(u"label"_s) != u"Personal library"_s) {
                QVERIFY(!row.value(u"hasCopies"_s).toBool());
                QCOMPARE(row.value(u"copiesWeight"_s).toInt(), 0);
            }
        }
    }

    void refreshAskedWhileOneRunsRunsOnceMore()
    {
        SettingsViewModel vm;
        services->serve(&vm);
        QSignalSpy measured(&vm, &SettingsViewModel::storageChanged);
        bool firstDone = false;
        // Named, so that its captures outlive the suspended task.
        auto body = [&]() -> QCoro::Task<> {
            co_await vm.refreshStorage();
            firstDone = true;
        };
        // A QCoro task starts at once and runs to its first suspension, so measuring() is already
        // true when the call returns.
        auto first = body();
        QVERIFY(vm.measuring());
        // Two more requests while it runs: they are taken at once, are not
        // lost, and make one rerun (each measurement tells its sizes once).
        auto second = vm.refreshStorage();
        auto third = vm.refreshStorage();
        QVERIFY(second.isReady() && third.isReady());
        QTRY_VERIFY(firstDone);
        QVERIFY(!vm.measuring());
        // Three requests give two measurements: the running one and a single rerun for both later
        // requests. The first call ends after the rerun, so the count is final once firstDone is
        // set.
        QCOMPARE(measured.count(), 2);
    }

    // The ensemble removed is e1 in both rows. Working in e1 must end in the personal context;
    // working in e2 must leave the context alone.
    void removingTheWorkingEnsembleSwitchesToPersonalFirst_data()
    {
        QTest::addColumn<QString>("working");
        QTest::addColumn<bool>("personalAfter");
        QTest::newRow("the working ensemble") << u"e1"_s << true;
        QTest::newRow("another ensemble") << u"e2"_s << false;
    }

    void removingTheWorkingEnsembleSwitchesToPersonalFirst()
    {
        QFETCH(QString, working);
        QFETCH(bool, personalAfter);
        // Creates ensemble_e1.db, so that the check for its absence below proves a deletion.
        await(EnsembleCache(env->databases(), u"e1"_s).putPart(u"p"_s, u"Tuba"_s));
        AccountRepository *repo = await(repository(*services));
        repo->switchToEnsemble(working);

        SettingsViewModel vm;

        services->serve(&vm);
        QVERIFY(await(vm.removeStorage(ensembleEntry(u"e1"_s))));

        QCOMPARE(!repo->currentContext().isEnsemble(), personalAfter);
        QVERIFY(!QFile::exists(env->path(u"ensemble_e1.db"_s)));
        QVERIFY(!vm.hasError());
        QVERIFY(!rowLabels(vm).contains(u"Big Band"_s));
    }

    void failedRemovalIsReportedAndStillRefreshes()
    {
        // A directory in place of the personal database: it cannot be deleted as a file.
        QVERIFY(QDir(env->dir()).mkpath(u"app.db/keep"_s));
        SettingsViewModel vm;
        services->serve(&vm);
        // Fills the storage list, as startRemoval() takes an index into it; index 0 is the
        // personal library.
        await(vm.refreshStorage());
        // Attached after the first refresh, so the one signal expected below comes from the
        // measurement that follows the failure.
        QSignalSpy measured(&vm, &SettingsViewModel::storageChanged);
        QSignalSpy finished(&vm, &SettingsViewModel::removalFinished);

        // Returns without a result to wait for; the outcome arrives through removalFinished, hence
        // the QTRY check.
        vm.startRemoval(0);

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false); // not removed: the page must not restart
        QCOMPARE(finished.first().at(1).toBool(), true);  // the personal library
        QVERIFY2(vm.errorText().contains(u"app.db"_s), qPrintable(vm.errorText()));
        QCOMPARE(measured.count(), 1); // measured again after the failure
    }

    void clearingCopiesKeepsTheCharts()
    {
        await(SetlistDbService(env->db()).create(u"Gig"_s));
        await(addCopies(env->db(), 3, 10000));
        SettingsViewModel vm;
        services->serve(&vm);
        await(vm.refreshStorage());
        // One entry per database with copies, not per chart: three copies in the personal library
        // make one.
        QCOMPARE(vm.optimisedCopies().size(), 1);
        QSignalSpy cleared(&vm, &SettingsViewModel::clearingFinished);

        vm.startClearing(0);

        QTRY_COMPARE(cleared.count(), 1);
        QVERIFY(cleared.first().at(0).toBool());
        // Three copies of 10000 bytes are 30000 bytes; divided by 1024 that is 29.3, shown as 29
        // KB. The figure is the size of the copies, not the shrinkage of the file.
        QCOMPARE(cleared.first().at(1).toString(), u"Freed 29 KB from Personal library. Your music is untouched."_s);
        QCOMPARE(vm.optimisedCopies().size(), 0);
        QVERIFY(!vm.storageRows().first().toMap().value(u"hasCopies"_s).toBool());
        QCOMPARE(await(SetlistDbService(env->db()).list()).size(), 1);
    }

    void wipeDeletesEveryFileAndKeyAndResetsSettings()
    {
        await(SetlistDbService(env->db()).create(u"Gig"_s));
        await(EnsembleCache(env->databases(), u"e1"_s).putPart(u"p"_s, u"Tuba"_s));
        // These three values differ from the defaults checked below (Light, true and 3), so the
        // checks can tell a reset from settings left as they were.
        await(services->settings()->setThemeMode(AppSettings::ThemeMode::Dark));
        await(services->settings()->setKeepScreenAwake(false));
        await(services->settings()->setControlsAutoHideSeconds(10));
        // Without keys beforehand, the empty store at the end would prove nothing.
        QVERIFY(!store->values.isEmpty());

        SettingsViewModel vm;

        services->serve(&vm);
        QSignalSpy saving(&vm, &SettingsViewModel::savingChanged);
        QVERIFY(await(vm.wipeAllData()));

        // Two changes: saving goes on when the wipe starts and off when it ends.
        QCOMPARE(saving.count(), 2);
        QVERIFY(!vm.saving());
        QVERIFY(!vm.hasError());
        QCOMPARE(QDir(env->dir()).entryList(QDir::Files), QStringList());
        QVERIFY(store->values.isEmpty());
        AppSettings *settings = services->settings();
        QCOMPARE(settings->themeMode(), AppSettings::ThemeMode::Light);
        QCOMPARE(settings->keepScreenAwake(), true);
        QCOMPARE(settings->controlsAutoHideSeconds(), 3);
        QCOMPARE(settings->verticalZoom(), 1.0);
        // The fence is closed during a wipe and has to open again, or later work would be refused.
        QVERIFY(!services->workFence().isClosed());
    }

    void failedWipeIsReportedAndLeavesTheSettings()
    {
        await(SetlistDbService(env->db()).create(u"Gig"_s));
        await(services->settings()->setThemeMode(AppSettings::ThemeMode::Dark));
        keyWipe = &failingKeyWipe;
        SettingsViewModel vm;
        services->serve(&vm);
        QSignalSpy finished(&vm, &SettingsViewModel::wipeFinished);

        vm.startWipe();

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        // The text thrown by the key wipe reaches the page's error.
        QVERIFY(vm.errorText().contains(u"store locked"_s));
        // The settings may be reset only once the keys are gone; a refused key wipe must leave
        // them untouched.
        QCOMPARE(services->settings()->themeMode(), AppSettings::ThemeMode::Dark);
        QVERIFY(!vm.saving());
        QVERIFY(!services->workFence().isClosed());
    }

    // Both outcomes of a wipe: a complete one makes the root drop its account, a refused one keeps
    // it.
    void aWipeLeavesTheNextAccountToAFreshStart_data()
    {
        QTest::addColumn<bool>("wiped");
        QTest::newRow("wiped") << true;
        QTest::newRow("the store refused") << false;
    }
    void aWipeLeavesTheNextAccountToAFreshStart()
    {
        QFETCH(bool, wiped);
        if (!wiped)
            keyWipe = &failingKeyWipe;
        AccountRepository *before = await(repository(*services));
        SettingsViewModel vm;
        services->serve(&vm);
        QSignalSpy finished(&vm, &SettingsViewModel::wipeFinished);

        vm.startWipe();

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), wiped);
        if (!wiped) {
            QCOMPARE(services->account(), before);
            return;
        }
        // The root forgets the old account; the next one starts from the emptied store.
        QVERIFY(!services->account());
        AccountRepository *after = await(repository(*services));
        // The comparison of addresses is sound because the fixture still owns the old account, so
        // the new one cannot have been given its memory.
        QVERIFY(after != before);
        QCOMPARE(services->account(), after);
        QVERIFY(after->ensembles().isEmpty());
        QVERIFY(!after->isRegistered());
        // The old account is let go, not emptied: its two ensembles from init() are still there.
        QCOMPARE(before->ensembles().size(), 2);
    }

    void wipeWithoutARootDeletesNothing()
    {
        await(SetlistDbService(env->db()).create(u"Gig"_s));
        await(services->settings()->setThemeMode(AppSettings::ThemeMode::Dark));
        const QStringList files = QDir(env->dir()).entryList(QDir::Files);
        QVERIFY(!files.isEmpty());
        // A copy of the values, not a reference, so it can be compared with the store after the
        // attempt.
        const auto keys = store->values;
        QVERIFY(!keys.isEmpty());
        // A release build whose root serves the page nothing (a wiring fault
        // it logs and goes on with).
        ServiceRegistry release(ServiceRegistry::OnMissing::LogOnce);
        SettingsViewModel vm;
        release.serve(&vm);

        QVERIFY(!await(vm.wipeAllData()));

        QVERIFY(vm.hasError());
        QVERIFY(!vm.saving());
        // entryList() sorts by name by default, so equal folders give equal lists.
        QCOMPARE(QDir(env->dir()).entryList(QDir::Files), files);
        QCOMPARE(store->values, keys);
        QCOMPARE(services->settings()->themeMode(), AppSettings::ThemeMode::Dark);
        // Reading the setlist back shows that the database still opens with its key, beyond the
        // file merely being there.
        QCOMPARE(await(SetlistDbService(env->db()).list()).size(), 1);
        QVERIFY(!services->workFence().isClosed());
    }

    void wipeWaitsForWorkInFlightAndRefusesNewWork()
    {
        await(SetlistDbService(env->db()).create(u"Gig"_s));
        // The pass stands for work in progress for as long as it is held; the optional lets the
        // test give it back at a chosen moment.
        std::optional<WorkFence::Pass> running = services->workFence().enter(u"an import"_s);
        QVERIFY(running);
        SettingsViewModel vm;
        services->serve(&vm);
        bool done = false;
        auto body = [&]() -> QCoro::Task<> {
            co_await vm.wipeAllData();
            done = true;
        };
        auto wipe = body();

        // Twenty turns of the event loop give the wipe ample chance to go on, so that done staying
        // false means it is waiting for the pass.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!done);
        QVERIFY(QFile::exists(env->path()));
        // The fence closes before the wait, not after it; otherwise new work could keep entering
        // and hold the wipe back.
        QVERIFY(services->workFence().isClosed());
        QVERIFY(!services->workFence().enter(u"a late import"_s));

        // Gives the pass back, which is what the suspended wipe waits for.
        running.reset();
        QTRY_VERIFY(done);
        QVERIFY(!QFile::exists(env->path()));
        // The pass returned here is a temporary and is dropped at once, so it holds nothing open.
        QVERIFY(services->workFence().enter(u"after the wipe"_s));
    }

    // Case and blanks around the word are forgiven; the rest must match whole, so neither a part
    // of the word, nor more words, nor a blank inside it confirms.
    void typedWords_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << u"WIPE"_s << u"WIPE"_s << true;
        QTest::newRow("lower case") << u"wipe"_s << u"WIPE"_s << true;
        QTest::newRow("mixed case") << u"WiPe"_s << u"WIPE"_s << true;
        QTest::newRow("blanks around") << u"  wipe \t"_s << u"WIPE"_s << true;
        QTest::newRow("more words") << u"WIPE IT"_s << u"WIPE"_s << false;
        QTest::newRow("blank inside") << u"WI PE"_s << u"WIPE"_s << false;
        QTest::newRow("short") << u"WIP"_s << u"WIPE"_s << false;
        QTest::newRow("wrong word") << u"DELETE"_s << u"WIPE"_s << false;
        QTest::newRow("empty") << QString() << u"WIPE"_s << false;
        QTest::newRow("delete, any case, blanks") << u" delete "_s << u"DELETE"_s << true;
        QTest::newRow("delet") << u"DELET"_s << u"DELETE"_s << false;
        QTest::newRow("delete now") << u"DELETE NOW"_s << u"DELETE"_s << false;
    }

    void typedWords()
    {
        QFETCH(QString, typed);
        QFETCH(QString, word);
        QFETCH(bool, matches);
        QCOMPARE(SettingsViewModel::matchesTypedWord(typed, word), matches);
    }

    // Weights are thousandths of the bar. A share of 0.0004 rounds to 0 but is raised to 1,
    // leaving 999; 0.9996 rounds to 1000 and the database still keeps 1, so the sum can be 1001.
    // 0.0625 gives 62.5, which rounds up to 63. Shares outside 0 to 1 are clamped.
    void storageBarWeights_data()
    {
        QTest::addColumn<double>("copies");
        QTest::addColumn<int>("database");
        QTest::addColumn<int>("copiesWeight");
        QTest::newRow("no copies") << 0.0 << 1000 << 0;
        QTest::newRow("only copies") << 1.0 << 0 << 1000;
        QTest::newRow("half") << 0.5 << 500 << 500;
        QTest::newRow("a trace of copies shows") << 0.0004 << 999 << 1;
        QTest::newRow("nearly all copies keeps a trace") << 0.9996 << 1 << 1000;
        QTest::newRow("halves round away from zero") << 0.0625 << 937 << 63;
        QTest::newRow("above one") << 1.5 << 0 << 1000;
        QTest::newRow("below zero") << -0.2 << 1000 << 0;
    }

    void storageBarWeights()
    {
        QFETCH(double, copies);
        QFETCH(int, database);
        QFETCH(int, copiesWeight);
        QCOMPARE(SettingsViewModel::barWeights(copies), std::make_pair(database, copiesWeight));
    }

    void barsOfEmptyDatabasesAreEmpty()
    {
        // The personal database is never opened: 0 bytes, nothing to compare with.
        SettingsViewModel vm;
        services->serve(&vm);
        await(vm.refreshStorage());
        // The account lists two ensembles, but neither has a database file, so the personal
        // library is the sole row.
        QCOMPARE(vm.storageRows().size(), 1);
        // With a largest size of 0 the fraction has to be 0.0, not the result of dividing zero by
        // zero.
        QCOMPARE(vm.storageRows().first().toMap().value(u"fraction"_s).toDouble(), 0.0);
    }
};

// Runs on a QCoreApplication: the tests need an event loop for their tasks and signals, but no
// display.
QTEST_GUILESS_MAIN(TestSettingsViewModel)
#include "tst_settings_view_model.moc"
