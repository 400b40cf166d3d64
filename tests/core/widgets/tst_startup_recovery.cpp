// The start-up recovery page, driven with real mouse and key events: the
// causes it tells apart (and where it offers the wipe), the typed
// confirmation, cancelling, the wipe with its busy state and failure, and the
// real wipe of real database files ending in a restart.
#include "core/db/sqlite_connection.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/secure/secure_storage.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/restart_widget.h"
#include "core/widgets/startup_recovery.h"
#include "data/music/services/music_db_service.h"
#include "data/music/services/setlist_db_service.h"
#include "support/db_test_env.h"
#include "support/qml_window.h"

#include <QDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::await;
using testsupport::DbTestEnv;

namespace {
struct WipeProbe {
    int runs = 0;
    bool fail = false;
    std::shared_ptr<Completion> gate; // the wipe waits here while set
};

// The coroutine keeps only the pointer, so the probe must outlive a wipe that is still waiting.
// m_probe is a member of the test object and init() assigns new values to it in place, so its
// address stays the same.
QCoro::Task<> probeWipe(WipeProbe *probe)
{
    // Counted before the first suspension, so a test can see runs == 1 while the gate still holds
    // the wipe.
    ++probe->runs;
    if (probe->gate)
        co_await awaitCompletion(probe->gate);
    // Checked after the gate, so a gated wipe can also be made to fail once it is let go.
    if (probe->fail)
        throw AppException(QStringLiteral("disk is read-only"));
}

// QTest::keyClicks only takes widgets; a window gets one key event per character.
void typeText(QWindow *window, const QString &text)
{
    // toLatin1() gives 0 for a character outside Latin-1, so only Latin-1 text can be typed this
    // way. An empty text sends no event.
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Put unescaped between the quotes of errorText in kPage, so it must hold no quote, backslash or
// line break. It must also stay above kPage, which reads it during static initialisation.
const QString kErrorText = QStringLiteral("SqliteException: file is not a database (code 26)");

// The page under a restart wrapper, as in the application, for a damaged file.
const QString kPage = QStringLiteral(
    "RestartWidget { objectName: \"restartWidget\"; anchors.fill: parent\n"
    " StartupRecoveryPage { anchors.fill: parent; errorText: \"%1\"; cause: StartupRecoveryViewModel.Damaged } }")
                          .arg(kErrorText);

// The error an opening ends with, wrapped as the repositories wrap it.
std::exception_ptr openingError(const QString &kind)
{
    // The inner try throws the cause, its handler wraps it, and the outer handler hands the pair
    // back as a pointer. Nothing leaves this function as a thrown exception.
    try {
        try {
            if (kind == u"not a database")
                throw SqliteException(26, QStringLiteral("file is not a database (code 26)"));
            // SQLite keeps the primary code in the low byte of an extended code: 267 = 1 × 256 +
            // 11, which agrees with the 11 in front.
            if (kind == u"malformed")
                throw SqliteException(11, QStringLiteral("database disk image is malformed (code 11)"), 267);
            if (kind == u"no secret service")
                throw SecureStorageException(QStringLiteral("reading db_pass_v1 failed: No Secret Service"));
            if (kind == u"key still on its way")
                throw KeyringNotAnswering(QStringLiteral("reading db_pass_v1 had no answer when the time ran out"));
            if (kind == u"prompt dismissed")
                throw MissingDatabaseKey(QStringLiteral("reading db_pass_v1 failed: not found"));
            // Here 4874 = 19 × 256 + 10, so the primary code is only the general I/O error. No
            // errno is passed, so the extended code and the message are all that can point to a
            // full disk.
            if (kind == u"shared memory cannot grow")
                throw SqliteException(10, QStringLiteral("disk I/O error (code 4874)"), 4874);
            if (kind == u"disk full")
                throw SqliteException(13, QStringLiteral("database or disk is full (code 13)"));
            // The primary code is 10 again (778 = 3 × 256 + 10), but this time ENOSPC goes along
            // as a fourth argument.
            if (kind == u"write found no space")
                throw SqliteException(10, QStringLiteral("disk I/O error (code 778)"), 778, ENOSPC);
            if (kind == u"refused id")
                throw InvalidDatabaseName(QStringLiteral("not a bare database file name: \"a/b\""));
            if (kind == u"busy")
                throw SqliteException(5, QStringLiteral("database is locked (code 5)"));
            // Reached by a kind that matches none of the names above. The "timeout" row relies on
            // this, and a misspelt kind would end here too.
            throw TimeoutException(QStringLiteral("no answer within 5000 ms"));
        } catch (...) {
            // Must run inside the handler, because throw_with_nested attaches the exception being
            // handled. The outer exception is the same for every kind, so only the nested one can
            // tell the causes apart.
            std::throw_with_nested(RepositoryException(QStringLiteral("Failed to create music repository (app.db)")));
        }
    } catch (...) {
        return std::current_exception();
    }
}

// Makes one file impossible to delete, also for root: the immutable flag where
// the file system allows it, else a read-only folder. Undone by the destructor.
class Undeletable {
public:
    explicit Undeletable(const QString &path) : m_path(path), m_dir(QFileInfo(path).absolutePath())
    {
        // Reading rights are enough to query the flags. If the open fails, fd is negative and the
        // flag step is skipped.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
        int flags = 0;
        // The present flags are read first, so that setting the new value adds one bit and keeps
        // the others.
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            // Linux lets only a privileged process set this flag, and not every file system
            // supports it. A refusal leaves m_immutable false, which leads to the folder fallback
            // below.
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        // Deleting a file needs write permission on its folder, not on the file, so 0555 blocks
        // it. Root ignores these permission bits, so for root the fallback is not tried and ok()
        // returns false.
        if (!m_immutable && ::geteuid() != 0)
            m_readOnlyDir = ::chmod(QFile::encodeName(m_dir).constData(), 0555) == 0;
    }
    ~Undeletable()
    {
        // Only what the constructor managed to set is undone. An immutable file can still be
        // opened for reading, which is all the ioctl needs.
        if (m_immutable) {
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                // Clears the one bit in freshly read flags, leaving the rest as they are.
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        // Without write permission back on the folder, the files in it could not be removed later.
        if (m_readOnlyDir)
            ::chmod(QFile::encodeName(m_dir).constData(), 0755);
    }
    // False when neither way worked. The file can then still be deleted, so a test that relies on
    // it has to skip.
    bool ok() const { return m_immutable || m_readOnlyDir; }

private:
    QString m_path;
    QString m_dir;
    // At most one of these two becomes true, since the folder is only changed when the flag could
    // not be set.
    bool m_immutable = false;
    bool m_readOnlyDir = false;
};
} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of a
// data-driven one, so every row starts with a new window, new files, a new store and a reset
// probe.
class TestStartupRecovery : public QObject {
    Q_OBJECT

    // The protected store of the window's root, new for each test.
    std::shared_ptr<MemorySecureStoreBackend> m_store;
    // The files of the window's root.
    std::unique_ptr<DbTestEnv> m_env;
    // Declared after m_env, so it is also destroyed before it if the test object goes away without
    // cleanup().
    std::unique_ptr<QmlWindow> m_qml;
    WipeProbe m_probe;

    // Finds visible items only, so a null result also serves as the check that something is not
    // shown.
    QQuickItem *item(const char *name) { return m_qml->findVisible(QString::fromLatin1(name)); }
    // Looked up anew on each call, because a restart replaces the view model. A pointer kept
    // across a restart would dangle.
    StartupRecoveryViewModel *vm() { return m_qml->find<StartupRecoveryViewModel>(QStringLiteral("startupRecoveryViewModel")); }
    // Uses find instead of item(), because the dialog's properties are also read while it is
    // closed.
    QObject *dialog() { return m_qml->find<QObject>(QStringLiteral("wipeConfirmDialog")); }
    // The tests read its generation(): 1 for the first page, 2 after one restart.
    RestartWidget *restarter() { return m_qml->find<RestartWidget>(QStringLiteral("restartWidget")); }

    // Opens the dialog and waits until the field has the focus.
    void openConfirmation()
    {
        QTRY_VERIFY(!dialog()->property("visible").toBool()); // a closing dialog has finished
        m_qml->click(item("wipeButton"));
        // A popup reports opened only after its opening transition has ended, later than visible,
        // so the next steps do not act on a moving dialog.
        QTRY_VERIFY(dialog()->property("opened").toBool());
        QQuickItem *field = item("wipeConfirmField");
        QVERIFY(field);
        // Key events go to the window and reach whichever item has the active focus. Typing
        // earlier would lose characters.
        QTRY_VERIFY(field->hasActiveFocus());
    }

    // Returns right after the click, while the wipe may still be running, so callers wait for its
    // effects with the QTRY macros.
    void confirmWipe(const QString &word)
    {
        openConfirmation();
        // A failing QVERIFY inside openConfirmation() returns only from that helper. This check
        // stops here too, before typing into a dialog that never opened.
        QVERIFY(!QTest::currentTestFailed());
        typeText(m_qml->window(), word);
        QQuickItem *confirm = item("wipeConfirmButton");
        QVERIFY(confirm && confirm->isEnabled());
        m_qml->click(confirm);
    }

private Q_SLOTS:
    void init()
    {
        // Clears the run count, the failure switch and any gate left by the previous test.
        m_probe = WipeProbe{};
        // The test keeps its own reference, so that realWipe() can fill the store and look into it
        // afterwards.
        m_store = std::make_shared<MemorySecureStoreBackend>();
        m_env = std::make_unique<DbTestEnv>();
        // The window's root gets this test's store and databases, so a real wipe works on the
        // temporary files and keys.
        m_qml = std::make_unique<QmlWindow>(kPage, QSize(720, 640),
                                            AppServices::Options{.secureStore = m_store, .databases = m_env->databases()});
        QVERIFY2(m_qml->ok(), qPrintable(m_qml->errors()));
        QVERIFY(vm());
        // Replaces the wipe with the probe on the current view model only. realWipe() takes it off
        // again.
        vm()->setWipeAction([this]() -> QCoro::Task<> { return probeWipe(&m_probe); });
    }
    void cleanup()
    {
        // The window goes first, because its services use the databases that m_env owns.
        m_qml.reset();
        m_env.reset();
    }

    void showsItsTextsAndTheError()
    {
        // contains() on a string list compares whole entries, so each text here must match in
        // full, unlike the part sentences in causesAreToldApart().
        const QStringList texts = m_qml->visibleTexts();
        for (const QString &t : {QStringLiteral("Couldn't open your local data"), QStringLiteral("Try again"),
                                 QStringLiteral("Wipe app data and start fresh"), kErrorText,
                                 QStringLiteral("The app's local storage could not be unlocked. This can happen after "
                                                "reinstalling, restoring from a backup, or if the storage was damaged.")})
            QVERIFY2(texts.contains(t), qPrintable(t));
    }

    // Only a damaged file is offered the wipe; every other cause has its own
    // sentence and "Try again", and the data stays. A key that stays missing
    // after trying again may really be lost: then the wipe is offered too.
    void causesAreToldApart_data()
    {
        // kind selects the exception in openingError() and attempts is set as the page's
        // failedAttempts. The other three columns are the expected cause, whether the wipe is
        // offered, and a part of the shown sentence.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("cause");
        QTest::addColumn<bool>("wipe");
        QTest::addColumn<QString>("sentence");
        const QString damaged = QStringLiteral("if the storage was damaged");
        const QString keyring = QStringLiteral("couldn't read its key from the system keyring");
        const QString prompt = QStringLiteral("If an unlock prompt was cancelled, try again");
        const QString full = QStringLiteral("The disk is full");
        QTest::newRow("not a database") << "not a database" << 1 << int(StartupRecoveryViewModel::Damaged) << true << damaged;
        QTest::newRow("malformed") << "malformed" << 1 << int(StartupRecoveryViewModel::Damaged) << true << damaged;
        // Three attempts and still no wipe: repeated failure only counts when the key is missing,
        // not when the store can't be read.
        QTest::newRow("no secret service") << "no secret service" << 3 << int(StartupRecoveryViewModel::StoreUnreadable)
                                           << false << keyring;
        QTest::newRow("keyring silent at the limit") << "key still on its way" << 1
                                                     << int(StartupRecoveryViewModel::StoreUnreadable) << false << keyring;
        QTest::newRow("prompt dismissed") << "prompt dismissed" << 1 << int(StartupRecoveryViewModel::KeyMissing)
                                          << false << prompt;
        // The same error as the row above with attempts 2 instead of 1. Cause and sentence stay
        // the same and only the offer of the wipe changes.
        QTest::newRow("key still missing after a retry")
            << "prompt dismissed" << 2 << int(StartupRecoveryViewModel::KeyMissing) << true << prompt;
        QTest::newRow("code 4874") << "shared memory cannot grow" << 1 << int(StartupRecoveryViewModel::DiskFull)
                                   << false << full;
        QTest::newRow("code 13") << "disk full" << 2 << int(StartupRecoveryViewModel::DiskFull) << false << full;
        QTest::newRow("I/O error, no space") << "write found no space" << 1 << int(StartupRecoveryViewModel::DiskFull)
                                             << false << full;
        QTest::newRow("refused id") << "refused id" << 1 << int(StartupRecoveryViewModel::RefusedId) << false
                                    << QStringLiteral("ensemble id that can't be used");
        QTest::newRow("lock held elsewhere") << "busy" << 1 << int(StartupRecoveryViewModel::Other) << false
                                             << QStringLiteral("couldn't be opened just now");
        // The kind "timeout" has no branch of its own in openingError() and gets its final throw.
        QTest::newRow("timed out") << "timeout" << 1 << int(StartupRecoveryViewModel::Other) << false
                                   << QStringLiteral("couldn't be opened just now");
    }
    void causesAreToldApart()
    {
        QFETCH(QString, kind);
        QFETCH(int, attempts);
        QFETCH(int, cause);
        QFETCH(bool, wipe);
        QFETCH(QString, sentence);
        // The sorting of the error is checked on its own first. The result is then set on the page
        // by hand, as no real opening takes place in this test.
        const auto found = StartupRecoveryViewModel::causeOf(openingError(kind));
        QCOMPARE(int(found), cause);
        QQuickItem *page = m_qml->find<QQuickItem>(QStringLiteral("startupRecoveryPage"));
        page->setProperty("failedAttempts", attempts);
        page->setProperty("cause", int(found));

        QTRY_VERIFY(item("recoveryCause")->property("text").toString().contains(sentence));
        // item() returns null for a hidden button, so its conversion to bool says whether the wipe
        // is offered.
        QCOMPARE(bool(item("wipeButton")), wipe);
        if (!wipe) {
            QVERIFY(!m_qml->visibleTexts().contains(QStringLiteral("Wipe app data and start fresh")));
            vm()->wipe(); // refused as well when asked for directly
            QCOMPARE(m_probe.runs, 0);
        }
        // The page is known here only as a QQuickItem, which has no such member signal, so the spy
        // has to name it by string.
        QSignalSpy retry(page, SIGNAL(retryRequested()));
        m_qml->click(item("retryButton"));
        QCOMPARE(retry.count(), 1);
    }

    void aKnownSecretNeverReachesThePage()
    {
        // The key is random, so the check cannot pass through a text fixed in advance.
        const QString pass = SecureStorage::_randomKey();
        // Registered before the error text is set, so that the text is already redacted when the
        // page first shows it.
        crash_reporting::registerSecret(pass);
        vm()->setErrorText(QStringLiteral("SqliteException: could not apply key %1").arg(pass));
        QTRY_VERIFY(m_qml->visibleTexts().contains(QStringLiteral("SqliteException: could not apply key [redacted]")));
        // Looks through every visible text, so the key may not turn up outside the error line
        // either.
        for (const QString &t : m_qml->visibleTexts())
            QVERIFY(!t.contains(pass));
    }

    void tryAgainAsksForARetry()
    {
        QSignalSpy retry(m_qml->find<QQuickItem>(QStringLiteral("startupRecoveryPage")), SIGNAL(retryRequested()));
        m_qml->click(item("retryButton"));
        QCOMPARE(retry.count(), 1);
    }

    // The rows pin the rule: case and surrounding blanks are ignored, so "  Wipe " counts, but the
    // rest must be the whole word, so "WIPE it" and "WIP" do not.
    void confirmationNeedsTheWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("exact") << "WIPE" << true;
        QTest::newRow("lower case") << "wipe" << true;
        QTest::newRow("blanks around") << "  Wipe " << true;
        QTest::newRow("more text") << "WIPE it" << false;
        QTest::newRow("part of it") << "WIP" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void confirmationNeedsTheWord()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        openConfirmation();
        // Checked before typing, so that in the enabled rows it is the typed word that enables the
        // button.
        QVERIFY(!item("wipeConfirmButton")->isEnabled());
        typeText(m_qml->window(), typed);
        QCOMPARE(item("wipeConfirmButton")->isEnabled(), enabled);
    }

    void cancelOrDismissWipesNothingAndClearsTheField_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("outside") << "outside";
    }
    void cancelOrDismissWipesNothingAndClearsTheField()
    {
        QFETCH(QString, how);
        openConfirmation();
        typeText(m_qml->window(), QStringLiteral("WIPE"));
        // The last branch clicks near the window's top left corner, which has to lie outside the
        // dialog.
        if (how == QLatin1String("cancel"))
            m_qml->click(item("wipeCancelButton"));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(m_qml->window(), Qt::Key_Escape);
        else
            m_qml->clickAt(QPoint(5, 5));
        // Waits until the dialog has fully closed, so that a wipe started by the closing would be
        // counted below.
        QTRY_VERIFY(!dialog()->property("visible").toBool());
        QCOMPARE(m_probe.runs, 0);
        QVERIFY(!vm()->wiping());

        // Opened a second time because the word typed before must not be waiting there: one click
        // would then be enough to wipe.
        openConfirmation();
        QCOMPARE(item("wipeConfirmField")->property("text").toString(), QString());
        QVERIFY(!item("wipeConfirmButton")->isEnabled());
    }

    void confirmedWipeRunsDisablesBothButtonsThenRestarts()
    {
        // Must be set before confirming, since the probe looks at the gate as soon as it starts.
        // It holds the page in its busy state for the checks below.
        m_probe.gate = std::make_shared<Completion>();
        // A QPointer turns null when its object is deleted, which shows later that the restart
        // really removed the old view model.
        QPointer<StartupRecoveryViewModel> oldVm = vm();
        confirmWipe(QStringLiteral("wipe"));
        QTRY_COMPARE(m_probe.runs, 1);
        QVERIFY(vm()->wiping());
        QTRY_VERIFY(!item("retryButton")->isEnabled());
        QVERIFY(!item("wipeButton")->isEnabled());
        QVERIFY(item("wipeSpinner"));
        QCOMPARE(item("wipeButtonLabel")->property("text").toString(), QStringLiteral("Wiping…"));
        m_qml->click(item("retryButton")); // ignored while wiping
        vm()->wipe();                      // a second wipe is refused
        // Still the first generation: neither the click nor the second wipe() restarted anything
        // while the first wipe was waiting.
        QCOMPARE(restarter()->generation(), 1);

        // Lets the waiting wipe go on to its end, and only then may the restart come.
        m_probe.gate->finish();
        QTRY_COMPARE(restarter()->generation(), 2);
        // Waited for, because the old page may be deleted a little after the generation has
        // changed.
        QTRY_VERIFY(!oldVm);
        // Checked once more after the restart: the refused second wipe was not merely postponed.
        QCOMPARE(m_probe.runs, 1);
        QVERIFY(item("wipeButton")->isEnabled()); // a fresh page
    }

    void failedWipeIsLoggedAndShownAndTheButtonsComeBack()
    {
        QStringList errors;
        // The sink holds a reference to the local list, so it must be removed before this function
        // ends. Each entry becomes "message / error".
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &e, const QString &) { errors << m + " / " + e; }});
        m_probe.fail = true;
        confirmWipe(QStringLiteral("WIPE"));
        // The notice is the signal that the wipe has failed and the page can be checked.
        QTRY_COMPARE(m_qml->services().noticeCenter()->current(), QStringLiteral("Wipe failed: disk is read-only"));
        QVERIFY(!vm()->wiping());
        QVERIFY(item("retryButton")->isEnabled());
        QVERIFY(item("wipeButton")->isEnabled());
        QCOMPARE(item("wipeButtonLabel")->property("text").toString(), QStringLiteral("Wipe app data and start fresh"));
        // A failed wipe must not restart, or the user would lose the page with its buttons.
        QCOMPARE(restarter()->generation(), 1);
        AppLog::clearSink();
        // The whole list is compared, so a second log entry would fail the test as well.
        QCOMPARE(errors, QStringList{"startup recovery: wipe failed / AppException: disk is read-only"});
    }

    // A release build whose root does not serve the wipe (a wiring fault it
    // logs and goes on with) fails closed: no file is deleted (the keys would
    // only go after the files).
    void aWipeThatNothingServesDeletesNothing()
    {
        const DbTestEnv &env = *m_env;
        // Leaves one setlist in the database, which is counted again at the end.
        await(SetlistDbService(env.db()).create(QStringLiteral("Gig")));
        // Closed before the listing, so that SQLite's side files do not make the lists before and
        // after differ.
        await(env.db()->closeDatabase());
        const QStringList files = QDir(env.dir()).entryList(QDir::Files);
        QStringList errors;
        AppLog::setSink({{}, [&](AppLog::Level, const QString &m, const QString &e, const QString &) { errors << m + " / " + e; }});
        // Clears the sink on every way out, including the early return of a failed check, as it
        // refers to a local list.
        auto restoreSink = qScopeGuard([] { AppLog::clearSink(); });
        // A registry of its own that logs a missing service and continues. It provides the notice
        // centre but no AppResetService.
        ServiceRegistry release(ServiceRegistry::OnMissing::LogOnce);
        NoticeCenter notices(nullptr);
        release.provide(&notices);
        // Declared after the registry and the notice centre, so it is destroyed before both.
        StartupRecoveryViewModel unserved;
        release.serve(&unserved);
        // The wipe is refused for causes that do not offer it, so without this the test would
        // never get as far as the missing service.
        unserved.setCause(StartupRecoveryViewModel::Damaged);
        QSignalSpy wiping(&unserved, &StartupRecoveryViewModel::wipingChanged);

        unserved.wipe();

        // Two changes, on and off again: the wipe did start and has ended.
        QTRY_COMPARE(wiping.count(), 2);
        QVERIFY(!unserved.wiping());
        // The first entry ends in " / " because it carries no error text.
        QCOMPARE(errors, (QStringList{"services: StartupRecoveryViewModel asked for AppResetService, which its root "
                                      "does not provide; it goes on without one / ",
                                      "startup recovery: wipe failed / Nothing serves the data wipe."}));
        QCOMPARE(notices.current(), QStringLiteral("Wipe failed: Nothing serves the data wipe."));
        // Compared before the database is opened again below, since opening it can add side files.
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), files);
        QCOMPARE(await(SetlistDbService(env.db()).list()).size(), 1);
    }

    // The default wipe on real files: every database file and every key goes,
    // then the application restarts; a file that stays makes the wipe fail.
    void realWipe_data()
    {
        QTest::addColumn<bool>("fileStays");
        QTest::newRow("everything deleted") << false;
        QTest::newRow("a file cannot be deleted") << true;
    }
    void realWipe()
    {
        QFETCH(bool, fileStays);
        const DbTestEnv &env = *m_env;
        const std::shared_ptr<MemorySecureStoreBackend> store = m_store;
        // Every known key gets a value, so that an empty store at the end proves that all of them
        // were removed.
        for (const QString &key : SecureKeys::all())
            store->values.insert(key, QStringLiteral("value of ") + key);

        // Creates the main database. The next line adds one for an ensemble, so the wipe has more
        // than one file to find.
        await(SetlistDbService(env.db()).create(QStringLiteral("Gig")));
        await(MusicDbService(env.db(QStringLiteral("ensemble_e1.db"))).list());
        // Not a database, so it must survive the wipe.
        env.writeFile(QStringLiteral("notes.txt"), "kept");
        await(env.db()->closeDatabase());
        std::unique_ptr<Undeletable> pinned;
        if (fileStays) {
            // Only possible now that app.db exists, since the flag is set through an open file.
            pinned = std::make_unique<Undeletable>(env.path(QStringLiteral("app.db")));
            if (!pinned->ok())
                QSKIP("this file system lets root delete every file");
        }

        // An empty action takes the probe off, so the view model falls back to its default wipe.
        vm()->setWipeAction({}); // the real one
        confirmWipe(QStringLiteral("WIPE"));

        if (fileStays) {
            QTRY_COMPARE(m_qml->services().noticeCenter()->current(), QStringLiteral("Wipe failed: Could not delete app.db"));
            QCOMPARE(restarter()->generation(), 1);
            QVERIFY(item("retryButton")->isEnabled());
            QVERIFY(QFile::exists(env.path(QStringLiteral("app.db"))));
        } else {
            QTRY_COMPARE(restarter()->generation(), 2);
            // No notice after success: the restart is the only answer the user sees.
            QCOMPARE(m_qml->services().noticeCenter()->current(), QString());
            QVERIFY(item("startupRecoveryPage"));
        }
        // The keys go either way: without the passphrase a file left behind
        // can no longer be read.
        QVERIFY(store->values.isEmpty());
        // entryList() sorts by name, so the expected names must be written in that order.
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files), fileStays ? QStringList({"app.db", "notes.txt"}) : QStringList{"notes.txt"});
        // Lifted before cleanup() destroys m_env, so that app.db can be deleted again. On an early
        // return the unique_ptr does the same.
        pinned.reset();
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it. Qt Test
// finds the test functions through that output.
QTEST_MAIN(TestStartupRecovery)
#include "tst_startup_recovery.moc"
