// The account scope over real encrypted database files: opening in order,
// failure, retry, and disposal on every way out (also of late arrivals).
#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/secure/secure_storage.h"
#include "app/account_scope.h"
#include "support/held_store.h"
#include "support/music_test_helpers.h"

#include <QFile>
#include <QtTest>

namespace {
AccountContext ensembleContext(const QString &id)
{
    return AccountContext::forEnsemble(Ensemble(id, QStringLiteral("Band ") + id));
}

void settle(AccountScopeState *state)
{
    testsupport::await(state->waitUntilSettled());
}

void writeGarbage(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
}
} // namespace

class TestAccountScope : public QObject {
    Q_OBJECT
    // Each test's files, and the scope over them.
    std::unique_ptr<testsupport::DbTestEnv> library;
    std::unique_ptr<AccountScope> scope;

    bool isOpen(const QString &dbName) const { return library->db(dbName)->isOpen(); }

private Q_SLOTS:
    void init()
    {
        library = std::make_unique<testsupport::DbTestEnv>();
        // Opening runs the key derivation of six connections; a loaded
        // sanitizer build can take longer than the production limits.
        scope = std::make_unique<AccountScope>(
            library->databases(), RepositoryOpenLimits{std::chrono::seconds(120), std::chrono::seconds(120)});
    }
    void cleanup()
    {
        scope->release(scope->current());
        scope.reset();
        library.reset();
        AppLog::clearSink();
    }

    void personalScopeOpensTheLibraryFileOnly()
    {
        AccountScopeState *state = scope->open(AccountContext::personal());
        QCOMPARE(state->status(), AccountScopeState::Opening);
        QVERIFY(!state->musicRepository()); // not before the opening completed

        settle(state);

        QCOMPARE(state->status(), AccountScopeState::Open);
        QCOMPARE(scope->requireCurrent(), state);
        QCOMPARE(state->musicRepository()->dbName(), QStringLiteral("app.db"));
        QCOMPARE(state->setlistRepository()->dbName(), QStringLiteral("app.db"));
        QVERIFY(!state->ensembleRepository());
        QVERIFY(isOpen(QStringLiteral("app.db")));
    }

    void ensembleScopeOpensTheEnsembleFileAndItsParts()
    {
        AccountScopeState *state = scope->open(ensembleContext(QStringLiteral("e1")));
        settle(state);

        QCOMPARE(state->status(), AccountScopeState::Open);
        QCOMPARE(state->musicRepository()->dbName(), QStringLiteral("ensemble_e1.db"));
        QVERIFY(state->ensembleRepository());
        QCOMPARE(state->ensembleRepository()->ensembleId(), QStringLiteral("e1"));
        QVERIFY(!QFile::exists(library->path(QStringLiteral("app.db"))));
    }

    void switchingContextDisposesTheOldScope()
    {
        AccountScopeState *first = scope->open(ensembleContext(QStringLiteral("e1")));
        settle(first);
        QPointer<MusicRepository> oldMusic = first->musicRepository();

        AccountScopeState *second = scope->open(ensembleContext(QStringLiteral("e2")));
        QCOMPARE(first->status(), AccountScopeState::Disposed);
        QVERIFY(!first->musicRepository() && !first->setlistRepository() && !first->ensembleRepository());
        QTRY_VERIFY(!oldMusic); // deleted once the pages let go
        settle(second);

        QTRY_VERIFY(!isOpen(QStringLiteral("ensemble_e1.db")));
        QVERIFY(isOpen(QStringLiteral("ensemble_e2.db")));
        QCOMPARE(scope->requireCurrent(), second);
        scope->release(first);
    }

    void failureShowsTheErrorAndRetryOpensAgain()
    {
        QStringList errors;
        AppLog::setSink({{}, [&](AppLog::Level level, const QString &message, const QString &, const QString &) {
                             if (level == AppLog::Error)
                                 errors << message;
                         }});
        writeGarbage(library->path(QStringLiteral("app.db")));

        AccountScopeState *state = scope->open(AccountContext::personal());
        settle(state);
        QCOMPARE(state->status(), AccountScopeState::Failed);
        // The page shows a sentence; the technical text is in the log.
        QVERIFY2(!state->errorText().isEmpty() && !state->errorText().contains(QStringLiteral("Exception")),
                 qPrintable(state->errorText()));
        QVERIFY(!state->musicRepository() && !state->setlistRepository());
        QVERIFY(errors.contains(QStringLiteral("startup: could not open local databases")));

        // Still broken: failed again, with the new error.
        state->retry();
        QCOMPARE(state->status(), AccountScopeState::Opening);
        settle(state);
        QCOMPARE(state->status(), AccountScopeState::Failed);

        QVERIFY(QFile::remove(library->path(QStringLiteral("app.db"))));
        state->retry();
        settle(state);
        QCOMPARE(state->status(), AccountScopeState::Open);
        QVERIFY(state->errorText().isEmpty());
        QVERIFY(state->musicRepository() && state->setlistRepository());
    }

    // The keyring holds back the database key (stopped, or its unlock prompt
    // still open) until the opening's time is up: the page blames the
    // keyring, not the library. When the keyring then answers that the key
    // is not there (the prompt cancelled, the keyring left locked), the page
    // says that instead; a key that comes at last changes nothing until
    // "Try again".
    void aKeyStillOnItsWayAtTheLimitIsTheKeyringsFault_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("causeAfter");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("the key comes at last") << false << int(StartupRecoveryViewModel::StoreUnreadable)
                                               << QStringLiteral("The system keyring did not answer in time.");
        QTest::newRow("the unlock prompt is cancelled")
            << true << int(StartupRecoveryViewModel::KeyMissing)
            << QStringLiteral("The system keyring stayed locked or no longer holds Tambrel's key.");
    }
    void aKeyStillOnItsWayAtTheLimitIsTheKeyringsFault()
    {
        QFETCH(bool, cancelled);
        QFETCH(int, causeAfter);
        QFETCH(QString, textAfter);
        // The library exists: a key the keyring does not hand over is not made anew.
        testsupport::await(library->db(QStringLiteral("app.db"))->_init());
        testsupport::await(library->db(QStringLiteral("app.db"))->closeDatabase());
        auto held = std::make_shared<testsupport::HeldStore>();
        held->values.insert(SecureKeys::dbPass, QString::fromLatin1(testsupport::DbTestEnv::passphrase));
        if (cancelled)
            held->notFoundReads = 1;
        const SecureStorage store(held);
        const Databases databases(DatabaseEnvironment{
            .directory = library->dir(),
            .passphrase = [store](QString directory) { return store.getOrCreateDbPass(std::move(directory)); }});
        AccountScope impatient(databases, RepositoryOpenLimits{std::chrono::seconds(120), std::chrono::milliseconds(30)});

        AccountScopeState *state = impatient.open(AccountContext::personal());
        settle(state);
        QCOMPARE(state->status(), AccountScopeState::Failed);
        QCOMPARE(state->failureCause(), StartupRecoveryViewModel::StoreUnreadable);
        QCOMPARE(state->errorText(), QStringLiteral("The system keyring did not answer in time."));

        // The opening given up goes on once the keyring answers, and is closed.
        held->release();
        QTRY_COMPARE(held->answered, 1);
        QTRY_COMPARE(int(state->failureCause()), causeAfter);
        QCOMPARE(state->errorText(), textAfter);
        QCOMPARE(state->status(), AccountScopeState::Failed);
        impatient.release(state);
        testsupport::await(databases.deleteAll());
    }

    void failurePartWayDisposesWhatWasAlreadyMade()
    {
        // An ensemble context without its ensemble: music and setlists open
        // (on the personal file), then the ensemble repository refuses.
        AccountScopeState *state =
            scope->open(AccountContext(AccountContextKind::ensemble, std::nullopt));
        settle(state);

        QCOMPARE(state->status(), AccountScopeState::Failed);
        QVERIFY(!state->musicRepository() && !state->setlistRepository() && !state->ensembleRepository());
        QVERIFY(QFile::exists(library->path(QStringLiteral("app.db"))));
        QVERIFY2(!state->errorText().isEmpty() && !state->errorText().contains(QStringLiteral("Exception")),
                 qPrintable(state->errorText()));
        QTRY_VERIFY(!isOpen(QStringLiteral("app.db")));
    }

    void scopeRemovedWhileOpeningDisposesWhatArrivesLate_data()
    {
        QTest::addColumn<bool>("ensemble");
        QTest::newRow("personal") << false;
        QTest::newRow("ensemble") << true;
    }

    void scopeRemovedWhileOpeningDisposesWhatArrivesLate()
    {
        QFETCH(bool, ensemble);
        const AccountContext context = ensemble ? ensembleContext(QStringLiteral("e4")) : AccountContext::personal();
        const QString dbName = ensemble ? QStringLiteral("ensemble_e4.db") : QStringLiteral("app.db");
        AccountScopeState *state = scope->open(context);
        QPointer<AccountScopeState> guard(state);
        auto settled = state->waitUntilSettled();

        scope->release(state);
        QVERIFY_THROWS_EXCEPTION(StateError, scope->requireCurrent());
        testsupport::await(std::move(settled));

        QTRY_VERIFY(!guard);
        // The opening went on and its file was opened, then closed again on arrival.
        QVERIFY(QFile::exists(library->path(dbName)));
        QTRY_VERIFY(!isOpen(dbName));
    }

    void noScopeIsAProgrammingError()
    {
        QVERIFY(!scope->current());
        try {
            scope->requireCurrent();
            QFAIL("expected a failure");
        } catch (const StateError &e) {
            QCOMPARE(e.message(), QStringLiteral("AccountScope not found in context"));
        }
    }
};

QTEST_GUILESS_MAIN(TestAccountScope)
#include "tst_account_scope.moc"
