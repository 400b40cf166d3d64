// The page frame's account as the root's feed fills it: the context, the
// ensembles in their display form and the sync state are the account's, a
// frame made before a change follows it, and the frame's requests switch the
// account or leave a sentence.
#include "app/app_services.h"
#include "core/widgets/shell_account.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "features/account/models/account_flags.h"
#include "support/db_test_env.h"
#include "support/no_ensemble_server.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Drives one AccountRepository and looks at it through ShellAccount objects that an AppServices
// root serves. The repository and the root are made once in initTestCase and shared by the tests,
// so init puts the repository back to the personal context, no ensembles and no sync status before
// each one. Most tests write to the repository and read the frame's account; the request test goes
// the other way, calling the frame's account and reading the repository and the flags. The last
// test leaves the shared root aside and builds one without an account, to see what a frame shows
// until there is one.
Ensemble ensemble(const QString &id, const QString &name, const QString &role)
{
    return Ensemble(id, name, u"band@example.org"_s, u"https://127.0.0.1:1/a.png"_s, role, u"pic-"_s + id);
}

} // namespace

class TestShellAccountFeed : public QObject {
    Q_OBJECT

    testsupport::DbTestEnv files;
    // The lambda runs while the object is being constructed and reads `files`, so `files` has to
    // stay declared above this member. Destruction goes the other way round: `services`, which was
    // handed the repository, goes before the holder, and the databases go last.
    AccountHolder accounts{[this] {
        AccountOptions options = testsupport::noEnsembleServer();
        options.databases = files.databases();
        return options;
    }()};
    // Not owned here: initTestCase takes it from `accounts`, and the tests use it without a
    // further check.
    AccountRepository *repo = nullptr;
    std::unique_ptr<AppServices> services;

    // A frame's account as QML makes one: served by the root, then begun.
    std::unique_ptr<ShellAccount> frameAccount(AppServices &root)
    {
        // The account is handed back to the caller, while the root stays where it is. In each test
        // the root is older than the account, so the account is destroyed first.
        auto shell = std::make_unique<ShellAccount>();
        root.serve(shell.get());
        shell->classBegin();
        return shell;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The repository comes from a coroutine; waitFor runs an event loop until it is done,
        // which lets this slot stay an ordinary function. If the check below fails, QtTest runs
        // none of the test functions, so none of them meets a null `repo`.
        repo = QCoro::waitFor(accounts.repository());
        QVERIFY(repo);
        services = std::make_unique<AppServices>(
            AppServices::Options{.databases = files.databases(), .account = repo});
    }

    void init()
    {
        // The context leaves the ensemble before the list is emptied, so the list is not cleared
        // under a current ensemble. Sync progress is not reset here; the one test that sets it
        // takes its entries out again.
        repo->switchToLocal();
        repo->setEnsembles({});
        repo->setSyncStatus(std::nullopt);
    }

    void theContextAsTheFrameShowsIt_data()
    {
        QTest::addColumn<QString>("switchTo"); // "" for the personal context
        QTest::addColumn<bool>("inEnsemble");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");

        // The null strings of this row compare equal to empty ones, so the same checks serve it:
        // no id, no name, no role, and a map without entries.
        QTest::newRow("personal") << QString() << false << QString() << QString();
        QTest::newRow("an ensemble the account runs") << u"e1"_s << true << u"The Brass"_s << u"admin"_s;
        QTest::newRow("a member's ensemble") << u"e2"_s << true << u"The Choir"_s << u"member"_s;
        QTest::newRow("a name in its display form") << u"e3"_s << true << u"The Strings"_s << u"member"_s;
    }

    void theContextAsTheFrameShowsIt()
    {
        QFETCH(QString, switchTo);
        QFETCH(bool, inEnsemble);
        QFETCH(QString, name);
        QFETCH(QString, role);
        // The third name is stored with a line break and a right-to-left override. Its row expects
        // "The Strings", so the break has to come out as one space and the override has to vanish.
        const QList<Ensemble> known = {ensemble(u"e1"_s, u"The Brass"_s, u"admin"_s),
                                       ensemble(u"e2"_s, u"The Choir"_s, u"member"_s),
                                       ensemble(u"e3"_s, u"The\n\u202eStrings"_s, u"member"_s)};
        std::unique_ptr<ShellAccount> before = frameAccount(*services);
        // The spy is in place before the list is set, so it sees both steps. Setting the list
        // alone must not count as a change of context: the personal row expects 0 signals, the
        // others exactly 1, from the switch.
        QSignalSpy contextChanges(before.get(), &ShellAccount::currentEnsembleChanged);
        repo->setEnsembles(known);
        if (!switchTo.isEmpty())
            repo->switchToEnsemble(switchTo);
        std::unique_ptr<ShellAccount> after = frameAccount(*services);

        // Both accounts go through the same checks: `before` has to have followed the changes,
        // `after` has to have started from the finished state.
        for (ShellAccount *shell : {before.get(), after.get()}) {
            QVERIFY(shell->ready());
            QCOMPARE(shell->inEnsemble(), inEnsemble);
            QCOMPARE(shell->currentEnsembleId(), switchTo);
            const QVariantMap current = shell->currentEnsemble();
            QCOMPARE(current.value(u"name"_s).toString(), name);
            QCOMPARE(current.value(u"role"_s).toString(), role);
            QCOMPARE(current.value(u"id"_s).toString(), switchTo);
            QCOMPARE(current.isEmpty(), !inEnsemble);
            if (inEnsemble) {
                QCOMPARE(current.value(u"email"_s).toString(), u"band@example.org"_s);
                QCOMPARE(current.value(u"avatarId"_s).toString(), u"pic-"_s + switchTo);
                QCOMPARE(current.value(u"avatarUrl"_s).toString(), u"https://127.0.0.1:1/a.png"_s);
            }
            QStringList names;
            for (const QVariant &e : shell->ensembles())
                names << e.toMap().value(u"name"_s).toString();
            QCOMPARE(names, (QStringList{u"The Brass"_s, u"The Choir"_s, u"The Strings"_s}));
        }
        QCOMPARE(contextChanges.size(), inEnsemble ? 1 : 0);
    }

    void theSyncStateOfTheCurrentEnsemble()
    {
        repo->setEnsembles({ensemble(u"e1"_s, u"The Brass"_s, u"admin"_s)});
        repo->switchToEnsemble(u"e1"_s);
        std::unique_ptr<ShellAccount> shell = frameAccount(*services);
        QVERIFY(!shell->syncStatus().isValid()); // none until it is known
        QVERIFY(shell->syncProgress().isEmpty());

        EnsembleSyncStatus status;
        status.neverSynced = false;
        status.serverReachable = true;
        status.pendingChanges = 2;
        status.missingFiles = 1;
        status.lastSyncedAt = u"2024-03-01T10:00:00"_s;
        repo->setSyncStatus(status);
        const QVariantMap shown = shell->syncStatus().toMap();
        QCOMPARE(shown.value(u"neverSynced"_s).toBool(), false);
        QCOMPARE(shown.value(u"serverReachable"_s).toBool(), true);
        QCOMPARE(shown.value(u"pendingChanges"_s).toInt(), 2);
        QCOMPARE(shown.value(u"missingFiles"_s).toInt(), 1);
        QCOMPARE(shown.value(u"lastSyncedAt"_s).toString(), u"2024-03-01T10:00:00"_s);

        // Progress is kept per ensemble id and does not depend on the context: "other" is neither
        // current nor in the list, yet it gets an entry. 0 of 0 is an entry as well; what removes
        // one is nullopt, as the calls further down show.
        repo->setSyncProgress(u"e1"_s, SyncProgress(3, 10));
        repo->setSyncProgress(u"other"_s, SyncProgress(0, 0));
        QCOMPARE(shell->syncProgress().value(u"e1"_s).toMap(),
                 (QVariantMap{{u"done"_s, 3}, {u"total"_s, 10}}));
        QCOMPARE(shell->syncProgress().value(u"other"_s).toMap(),
                 (QVariantMap{{u"done"_s, 0}, {u"total"_s, 0}}));
        repo->setSyncProgress(u"e1"_s, std::nullopt);
        repo->setSyncProgress(u"other"_s, std::nullopt);
        QVERIFY(shell->syncProgress().isEmpty());

        repo->setSyncStatus(std::nullopt);
        QVERIFY(!shell->syncStatus().isValid());
    }

    void theFramesRequestsSwitchTheAccount()
    {
        repo->setEnsembles({ensemble(u"e1"_s, u"The Brass"_s, u"admin"_s)});
        std::unique_ptr<ShellAccount> shell = frameAccount(*services);

        // An empty answer means the switch was made; any text is the sentence for the user.
        QCOMPARE(shell->switchToEnsemble(u"e1"_s), QString());
        QCOMPARE(repo->currentContext().ensembleId(), u"e1"_s);
        QVERIFY(shell->inEnsemble());

        // One the account does not know: the context stays, the user reads why.
        QCOMPARE(shell->switchToEnsemble(u"gone"_s), u"This ensemble is not on this device."_s);
        QCOMPARE(repo->currentContext().ensembleId(), u"e1"_s);

        shell->switchToPersonal();
        QVERIFY(!repo->currentContext().isEnsemble());
        QVERIFY(!shell->inEnsemble());

        // The flag is lowered first so that the true read below can only come from
        // joinAfterSignIn, and lowered again at the end because the root is shared with the other
        // tests.
        services->accountFlags()->setPendingJoinAfterAuth(false);
        shell->joinAfterSignIn();
        QVERIFY(services->accountFlags()->pendingJoinAfterAuth());
        services->accountFlags()->setPendingJoinAfterAuth(false);
    }

    void beforeTheAccountIsThereTheFrameShowsNone()
    {
        // A root whose account nobody has asked for yet.
        AppServices fresh(AppServices::Options{.databases = files.databases(),
                                               .accountOptions = testsupport::noEnsembleServer()});
        // This root was given options instead of a repository, and nothing here waits for one, so
        // the account is not ready and answers with its empty values. A switch is refused with
        // another sentence than the one for an unknown ensemble.
        std::unique_ptr<ShellAccount> shell = frameAccount(fresh);
        QVERIFY(!shell->ready());
        QVERIFY(!shell->registered());
        QVERIFY(!shell->inEnsemble());
        QCOMPARE(shell->pendingInviteCount(), 0);
        QVERIFY(shell->ensembles().isEmpty());
        QCOMPARE(shell->switchToEnsemble(u"e1"_s), u"No ensembles available"_s);
    }
};

QTEST_GUILESS_MAIN(TestShellAccountFeed)
#include "tst_shell_account_feed.moc"
