// A new member's way in, in the real application, by mouse and keys only:
// "Join ensemble" on the account page asks for an account, the sign-in page
// leads back to the join code sheet, the ensemble's admin admits the request
// (on the fake server), and at the next start of the application the
// ensemble list brings the new ensemble with its first sync, shown with its
// progress, after which the member reads their own part. Then the server is
// gone, and at the start after that the member still reads every downloaded
// part, plays a setlist through, and the drawer's sync tile says that the
// server cannot be reached. The restarts are this program started again over
// the same home; the fake server stays in the first process.
#include "app/account_scope.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "features/ensemble/viewmodels/ensemble_reader_view_model.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/pdf_fixtures.h"
#include "support/test_tls.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eEnsembleMember : public QObject {
    Q_OBJECT

    // Set in a restarted run: the home of the first run.
    std::optional<e2e::Home> m_inherited = e2e::Home::inherited();
    e2e::Home m_fresh;
    std::unique_ptr<FakeEnsembleServer> m_server;
    std::unique_ptr<e2e::App> m_app;

    const e2e::Home &home() const { return m_inherited ? *m_inherited : m_fresh; }
    // The server's authority, kept in the home so that a restarted run trusts it too.
    TestTls tls() const { return TestTls::persistent(QDir(home().path()).filePath(u"tls"_s), nullptr); }
    // What a restarted run reads to reach the first run's server.
    QString ensembleId() const { return qEnvironmentVariable("TAMBREL_E2E_ENSEMBLE"); }

    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        if (!item)
            QFAIL(qPrintable(u"not shown: "_s + name));
        m_app->settle();
        m_app->click(item);
    }
    EnsembleReaderViewModel *reader() const
    {
        return m_app->window()->findChild<EnsembleReaderViewModel *>(u"ensembleReaderViewModel"_s);
    }
    bool inEnsemble() const
    {
        AccountScopeState *scope = m_app->services().accountScope()->current();
        return scope && scope->accountContext().ensembleId() == ensembleId()
               && scope->status() == AccountScopeState::Open;
    }
    void openAccountPage()
    {
        QVERIFY(m_app->goThroughDrawer(u"Account & Ensembles"_s));
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        m_app->settle();
    }
    void readerHasTheKeys()
    {
        QQuickItem *shell = m_app->waitFor(u"ensembleReaderShell"_s, 30000);
        QVERIFY(shell);
        QTRY_VERIFY(m_app->window()->activeFocusItem()
                    && (m_app->window()->activeFocusItem() == shell
                        || shell->isAncestorOf(m_app->window()->activeFocusItem())));
    }
    QString drawerSyncTitle()
    {
        if (!m_app->find(u"drawerSyncTitle"_s)) {
            if (!m_app->showReaderBars())
                return u"(no reader bars)"_s;
            m_app->click(m_app->find(u"readerMenuButton"_s));
        }
        QQuickItem *title = m_app->waitFor(u"drawerSyncTitle"_s, 20000);
        return title ? title->property("text").toString() : u"(no drawer)"_s;
    }
    QProcessEnvironment serverEnvironment(const QString &ensembleId) const
    {
        QProcessEnvironment env;
        env.insert(u"TAMBREL_E2E_SERVER"_s, m_server ? m_server->baseUrl() : m_lastBaseUrl);
        env.insert(u"TAMBREL_E2E_ENSEMBLE"_s, ensembleId);
        return env;
    }
    QString m_lastBaseUrl;

private Q_SLOTS:
    void initTestCase()
    {
        if (m_inherited) {
            // A restarted run: the first run's server (or where it was).
            const ApiEndpoint endpoint{qEnvironmentVariable("TAMBREL_E2E_SERVER"), tls().clientConfiguration()};
            m_app = std::make_unique<e2e::App>(home(), AppServices::Options{.accountOptions = {.endpoint = endpoint}});
            QVERIFY2(m_app->window(), qPrintable(m_app->error()));
            return;
        }
        if (!home().realKeyring())
            QSKIP("no Secret Service on the session bus: the store of a run ends with it (scripts/test starts one)");
        m_server = std::make_unique<FakeEnsembleServer>();
        QVERIFY(m_server->start(0, tls()));
        const ApiEndpoint endpoint{m_server->baseUrl(), tls().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(home(), AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
    }
    void cleanupTestCase()
    {
        m_app.reset();
    }

    void aNewMemberJoinsSyncsAndReadsOnAndOffline()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        FakeEnsembleServer &s = *m_server;
        const QString alex = s.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        const QString mia = s.addUser(u"mia@example.org"_s, u"mia-pass-1"_s, u"Mia"_s);
        const QString band = s.addEnsemble(u"Riverside Big Band"_s, alex);
        s.state().ensemble(band)->joinCode = u"NBQR7K2M"_s;
        const QString trumpet = s.addPart(band, u"Trumpet"_s);
        const QString sax = s.addPart(band, u"Alto Sax"_s);
        const QString autumn = s.addTitle(band, u"Autumn Leaves"_s);
        const QString trumpetFile = s.addFile(band, autumn, trumpet, makeTestPdf(2), u"Autumn Leaves - Trumpet.pdf"_s);
        s.addFile(band, autumn, sax, makeTestPdf(1), u"Autumn Leaves - Alto Sax.pdf"_s);
        const QString bossa = s.addTitle(band, u"Blue Bossa"_s);
        s.state().ensemble(band)->title(bossa)->tacets.insert(trumpet, u"Drums only"_s);
        s.addSetlist(band, u"Friday Gig"_s, {autumn, bossa});

        QVERIFY(m_app->waitForHome());
        openAccountPage();
        // Joining needs an account: the sign-in page, then back to the code.
        press(u"joinEnsembleButton"_s);
        press(u"authRequiredSignIn"_s);
        QTRY_COMPARE(m_app->location(), u"/signin"_s);
        m_app->settle();
        QVERIFY(m_app->typeInto(u"signInEmail"_s, u"mia@example.org"_s));
        QVERIFY(m_app->typeInto(u"signInPassword"_s, u"mia-pass-1"_s));
        press(u"signInSubmit"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/account"_s, 20000);
        QQuickItem *code = m_app->waitFor(u"joinCodeField"_s, 30000);
        QVERIFY(code);
        QTRY_VERIFY(code->hasActiveFocus());
        m_app->type(u"nbqr 7k2m"_s);
        QCOMPARE(code->property("text").toString(), u"NBQR · 7K2M"_s);
        m_app->key(Qt::Key_Return);
        QQuickItem *sent = m_app->waitFor(u"joinCodeConfirmation"_s, 20000);
        QVERIFY(sent);
        QCOMPARE(sent->property("text").toString(),
                 u"Your request to join Riverside Big Band has been sent. You'll get access when the admin admits you."_s);
        press(u"joinCodeDone"_s);
        QVERIFY(m_app->waitFor(u"joinRequest:0"_s, 20000));
        QCOMPARE(s.state().ensemble(band)->joinRequests.size(), 1);
        m_app.reset();

        // The admin admits Mia with the trumpet part. Her part waits on the
        // server until the restarted application has shown the sync under way.
        s.state().ensemble(band)->joinRequests.clear();
        s.addMember(band, mia, u"user"_s, {trumpet});
        s.hold("GET", u"/files/"_s + trumpetFile + u"/download"_s);
        {
            e2e::Restart again(home(), u"admittedAfterRestart"_s, serverEnvironment(band));
            QVERIFY2(again.waitForOutput(u"the sync is under way"_s), qPrintable(again.output()));
            s.release();
            QVERIFY2(again.passed(), qPrintable(again.output()));
        }

        // The server goes; the application starts again without it.
        m_lastBaseUrl = s.baseUrl();
        m_server.reset();
        e2e::Restart offline(home(), u"offlineAfterRestart"_s, serverEnvironment(band));
        QVERIFY2(offline.passed(), qPrintable(offline.output()));
    }

    // The second run: the ensemble list of the start brings the new ensemble.
    void admittedAfterRestart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        QVERIFY(m_app->waitForHome());
        openAccountPage();
        press(u"ensembleTile:"_s + ensembleId() + u":tap"_s);
        QTRY_VERIFY_WITH_TIMEOUT(inEnsemble(), 120000);
        QVERIFY(m_app->waitFor(u"ensembleReaderShell"_s, 60000));

        // The drawer tells how far the first sync has come.
        QString seen;
        QTRY_VERIFY2_WITH_TIMEOUT((seen = drawerSyncTitle()).startsWith(u"Downloading "_s), qPrintable(seen), 30000);
        m_app->screenshot(u"member-first-sync"_s);
        std::printf("the sync is under way\n");
        std::fflush(stdout);
        QTRY_COMPARE_WITH_TIMEOUT(drawerSyncTitle(), u"Up to date"_s, 60000);
        m_app->key(Qt::Key_Escape);

        // The member's own part: the trumpet's two pages.
        QTRY_VERIFY_WITH_TIMEOUT(reader() && reader()->reader()->overlayTitle() == u"Autumn Leaves"_s, 30000);
        QVERIFY(m_app->waitFor(u"fullPageSpread"_s, 30000));
        QVERIFY(!m_app->find(u"chartUnavailableTitle"_s));
    }

    // The third run, with the server gone.
    void offlineAfterRestart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        auto where = [this] {
            AccountScopeState *scope = m_app->services().accountScope()->current();
            return scope ? scope->accountContext().ensembleId() + u" status "_s + QString::number(int(scope->status()))
                               + u" at "_s + m_app->location()
                         : u"no scope"_s;
        };
        // The application starts in the personal library; the drawer's
        // switcher opens the ensemble from the list stored on the device.
        QVERIFY(m_app->waitForHome());
        QQuickItem *menu = m_app->find(u"appBarMenu"_s);
        if (!menu && m_app->showReaderBars())
            menu = m_app->find(u"readerMenuButton"_s);
        QVERIFY(menu);
        m_app->click(menu);
        press(u"drawerSwitchButton"_s);
        press(u"switcherEnsemble:"_s + ensembleId());
        QTRY_VERIFY2_WITH_TIMEOUT(inEnsemble(), qPrintable(where()), 60000);
        QVERIFY(m_app->waitFor(u"ensembleReaderShell"_s, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(reader() && reader()->reader()->overlayTitle() == u"Autumn Leaves"_s, 30000);
        QVERIFY(m_app->waitFor(u"fullPageSpread"_s, 30000));

        // A setlist from its running order, played through by the turn key.
        QVERIFY(m_app->goThroughDrawer(u"Setlists"_s));
        QVERIFY(m_app->waitFor(u"ensembleSetlistCard_Friday Gig"_s, 30000));
        press(u"ensembleSetlistRunningOrder"_s);
        press(u"ensembleRunningOrderRow_0"_s);
        QTRY_COMPARE(m_app->location(), u"/"_s);
        QTRY_VERIFY_WITH_TIMEOUT(reader() && reader()->reader()->overlayTitle() == u"Autumn Leaves"_s, 30000);
        QVERIFY(m_app->waitFor(u"fullPageSpread"_s, 30000));
        readerHasTheKeys();
        // Two pages, then the next title.
        // Each press is waited out (the spread moves, or the next title comes)
        // before the next: one sent while a slow turn is still landing is not
        // the user's pace.
        auto spread = [this]() -> int {
            QQuickItem *item = m_app->find(u"fullPageSpread"_s);
            if (!item || !item->parentItem())
                return -1;
            for (QObject *child : item->parentItem()->children()) {
                if (child->inherits("SetlistHorizontalPdfViewState"))
                    return child->property("currentSpread").toInt();
            }
            return -1;
        };
        for (int i = 0; i < 5 && reader()->reader()->overlayTitle() == u"Autumn Leaves"_s; ++i) {
            const int before = spread();
            m_app->key(Qt::Key_Right);
            QTest::qWaitFor([&] { return reader()->reader()->overlayTitle() != u"Autumn Leaves"_s || spread() != before; }, 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(reader()->reader()->overlayTitle(), u"Blue Bossa"_s, 30000);
        QQuickItem *tacet = m_app->waitFor(u"chartUnavailableTitle"_s, 30000);
        QVERIFY(tacet);
        QCOMPARE(tacet->property("text").toString(), u"Tacet"_s);

        // What needs the server says that it cannot be reached.
        QTRY_COMPARE_WITH_TIMEOUT(drawerSyncTitle(), u"Offline"_s, 30000);
        m_app->screenshot(u"member-offline"_s);
    }
};

QTEST_MAIN(TestE2eEnsembleMember)
#include "tst_e2e_ensemble_member.moc"
