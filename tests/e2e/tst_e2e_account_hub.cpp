// The account hub in the real application, signed in against the fake
// ensemble server: reached through the drawer's account switcher, it switches
// the working context to an ensemble (the home page and the drawer follow)
// and back to the personal library.
#include "app/router.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/test_tls.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eAccountHub : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeEnsembleServer m_server;
    std::unique_ptr<e2e::App> m_app;
    QString m_band;

    // Clicks an item once it is there and stands still (a sheet's tiles
    // rise with it, a wizard's step slides in).
    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        QVERIFY2(item, qPrintable(name));
        QVERIFY(m_app->waitStill(item));
        m_app->click(item);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const QString alex = m_server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        m_band = m_server.addEnsemble(u"Riverside Big Band"_s, alex);
        m_server.addPart(m_band, u"Trumpet"_s);
        const ApiEndpoint endpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(m_home, AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        // Signing in is the sign-in page's part; here the account only needs to be there.
        QVERIFY(m_app->services().account());
        const QString failure =
            testsupport::failureText(m_app->services().account()->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_COMPARE(m_app->services().account()->ensembles().size(), 1);
    }
    void cleanupTestCase()
    {
        m_app.reset();
    }

    void theHubSwitchesToAnEnsembleAndBack()
    {
        QVERIFY(m_app->waitForHome());
        // The drawer's switcher leads to the hub.
        m_app->settle();
        QVERIFY(m_app->find(u"appBarMenu"_s) || m_app->showReaderBars());
        QQuickItem *menu = m_app->find(u"appBarMenu"_s) ? m_app->find(u"appBarMenu"_s) : m_app->find(u"readerMenuButton"_s);
        QVERIFY(menu);
        m_app->click(menu);
        QQuickItem *switchButton = m_app->waitFor(u"drawerSwitchButton"_s);
        QVERIFY(switchButton);
        m_app->settle(); // the drawer has slid in
        m_app->click(switchButton);
        QQuickItem *toHub = m_app->waitFor(u"switcherAccount"_s);
        QVERIFY(toHub);
        m_app->settle(); // the switcher has risen
        m_app->click(toHub);
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        m_app->settle();

        QQuickItem *tile = m_app->waitFor(u"ensembleTile:"_s + m_band + u":tap"_s, 30000);
        QVERIFY(tile);
        m_app->screenshot(u"account-hub"_s);
        m_app->click(tile);
        QTRY_COMPARE(m_app->location(), u"/"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->services().accountScope()->current()
                                     && m_app->services().accountScope()->current()->accountContext().ensembleId() == m_band
                                     && m_app->services().accountScope()->current()->status() == AccountScopeState::Open,
                                 150000);
        QVERIFY(m_app->waitFor(u"ensembleReaderBody"_s, 60000));

        // Back through the hub's personal tile.
        m_app->services().router()->go(u"/account"_s);
        m_app->settle();
        QQuickItem *personal = m_app->waitFor(u"personalTile:tap"_s, 30000);
        QVERIFY(personal);
        m_app->click(personal);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->services().accountScope()->current()
                                     && !m_app->services().accountScope()->current()->accountContext().isEnsemble()
                                     && m_app->services().accountScope()->current()->status() == AccountScopeState::Open,
                                 150000);
        QTRY_COMPARE(m_app->location(), u"/"_s);
        QVERIFY(m_app->waitForHome());
        QVERIFY(!m_app->find(u"ensembleReaderBody"_s));
    }

    // Alex asked to join the Harbour Choir with its code. Once its admin has
    // admitted him, the hub's next look at his requests finds the request
    // gone and brings the choir among his ensembles, with its first sync.
    void anAdmittedJoinRequestBringsTheEnsemble()
    {
        const QString sam = m_server.addUser(u"sam@example.org"_s, u"sam-pass-1"_s, u"Sam"_s);
        const QString choir = m_server.addEnsemble(u"Harbour Choir"_s, sam);
        const QString alex = m_server.state().userByEmail(u"alex@example.org"_s)->id;
        m_server.state().ensemble(choir)->joinRequests.append({u"r-choir"_s, alex});
        QVERIFY(m_app->goThroughDrawer(u"Account & Ensembles"_s));
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        m_app->settle();
        QVERIFY(m_app->waitFor(u"joinRequest:0"_s, 30000));
        m_app->screenshot(u"hub-waiting-to-join"_s);

        m_server.state().ensemble(choir)->joinRequests.clear();
        m_server.addMember(choir, alex, u"user"_s, {});
        QVERIFY(m_app->goThroughDrawer(u"Library"_s));
        QVERIFY(m_app->goThroughDrawer(u"Account & Ensembles"_s));
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        QVERIFY(m_app->waitFor(u"ensembleTile:"_s + choir + u":tap"_s, 30000));
        QVERIFY(!m_app->find(u"joinRequest:0"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.count("GET", u"/ensembles/"_s + choir + u"/sync"_s) > 0, 30000);
        m_app->screenshot(u"hub-admitted"_s);
    }

    // The creation wizard's part list takes no second part of one name (case
    // aside): the dialog stays open and says so under its field.
    void theWizardRefusesATakenPartName()
    {
        QVERIFY(m_app->goThroughDrawer(u"Account & Ensembles"_s));
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        m_app->settle();
        auto addPart = [&](const QString &name) {
            press(u"addPart"_s);
            QQuickItem *field = m_app->waitFor(u"partNameField"_s);
            QVERIFY(field);
            QTRY_VERIFY(field->hasActiveFocus());
            m_app->type(name);
            m_app->key(Qt::Key_Return);
        };
        press(u"createEnsembleButton"_s);
        QQuickItem *name = m_app->waitFor(u"createNameField"_s, 30000);
        QVERIFY(name);
        m_app->settle();
        m_app->click(name);
        QTRY_VERIFY(name->hasActiveFocus());
        m_app->type(u"Wind Trio"_s);
        press(u"createNext"_s);
        // "Custom / Empty" heads the template list, in sight.
        QQuickItem *custom = m_app->waitFor(u"templateCustom"_s);
        QVERIFY(custom);
        QVERIFY(m_app->waitStill(custom));
        QQuickItem *list = m_app->find(u"templateList"_s);
        QVERIFY(list);
        QCOMPARE(custom->mapToItem(list, QPointF()).y(), 0.0);
        press(u"templateCustom"_s);
        addPart(u"Flute"_s);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(m_app->waitFor(u"part:0"_s));
        addPart(u" flute"_s);
        QQuickItem *helper = m_app->waitFor(u"partNameFieldHelper"_s);
        QVERIFY(helper);
        QCOMPARE(helper->property("text").toString(), u"There is already a part named \"Flute\"."_s);
        QCOMPARE(m_app->openPopups(), 1);
        QVERIFY(!m_app->find(u"part:1"_s));
        m_app->screenshot(u"wizard-part-name-taken"_s);
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
        // Out of the wizard without an ensemble.
        press(u"createBack"_s);
        press(u"createBack"_s);
        press(u"appBarBack"_s);
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        m_app->settle();
    }

    // The personal tile's menu deletes the account: the password, then the
    // notice, and the hub without an account.
    void theAccountIsDeletedFromTheHub()
    {
        QVERIFY(m_app->goThroughDrawer(u"Account & Ensembles"_s));
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        m_app->settle();
        press(u"personalMore"_s);
        press(u"hubAction:deleteAccount"_s);
        QVERIFY(m_app->waitFor(u"deleteAccountPasswordInput"_s));
        QVERIFY(m_app->typeInto(u"deleteAccountPassword"_s, u"pass-word-1"_s));
        press(u"deleteAccountConfirm"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.state().userByEmail(u"alex@example.org"_s), 20000);
        // Behind the notices before it, each shown for its time.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->services().noticeCenter()->current(), u"Account deleted"_s, 30000);
        m_app->screenshot(u"account-deleted"_s);
        QQuickItem *personal = m_app->waitFor(u"personalTile"_s, 30000);
        QVERIFY(personal);
        QTRY_COMPARE(personal->property("subtitle").toString(), u"Tap to register or sign in"_s);
    }
};

QTEST_MAIN(TestE2eAccountHub)
#include "tst_e2e_account_hub.moc"
