// The account pages in the real application against the fake ensemble
// server: registering with the e-mailed code from the real window lands on
// the account hub, and the drawer shows the new account.
#include "app/router.h"
#include "data/api/api_endpoint.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eAccount : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeEnsembleServer m_server;
    std::unique_ptr<e2e::App> m_app;

    void typeInto(const QString &field, const QString &text)
    {
        QVERIFY2(m_app->typeInto(field, text), qPrintable(field));
        QCOMPARE(m_app->find(field + u"Input"_s)->property("text").toString(), text);
    }
    void press(const QString &name)
    {
        QQuickItem *button = m_app->waitFor(name);
        QVERIFY2(button, qPrintable(name));
        m_app->settle();
        m_app->click(button);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const ApiEndpoint endpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(m_home, AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QVERIFY(m_app->waitForHome());
    }
    void cleanupTestCase()
    {
        m_app.reset();
    }

    void registeringShowsTheAccountInTheDrawer()
    {
        m_app->services().router()->go(u"/register"_s);
        // The page's first making (its QML compiled under the sanitizers) took
        // longer than ten seconds on a loaded machine.
        QVERIFY(m_app->waitFor(u"registerEmailInput"_s, 30000));
        m_app->settle();
        typeInto(u"registerEmail"_s, u"lena.fox@example.org"_s);
        typeInto(u"registerPassword"_s, u"lena-pass-1"_s);
        QCOMPARE(m_app->find(u"registerNameInput"_s)->property("text").toString(), u"Lena Fox"_s);
        press(u"registerSubmit"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/verify"_s, 20000);
        const QString code = m_server.state().registrationCodes.value(u"lena.fox@example.org"_s);
        QCOMPARE(code.size(), 6);
        typeInto(u"verifyCode"_s, code);
        press(u"verifySubmit"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/account"_s, 20000);
        QVERIFY(m_server.state().userByEmail(u"lena.fox@example.org"_s));
        m_app->settle();
        m_app->screenshot(u"account-registered"_s);

        press(u"appBarMenu"_s);
        QQuickItem *name = m_app->waitFor(u"drawerHeaderName"_s);
        QVERIFY(name);
        QTRY_COMPARE(name->property("text").toString(), u"Lena Fox"_s);
        QCOMPARE(m_app->find(u"drawerHeaderSubtitle"_s)->property("text").toString(), u"lena.fox@example.org"_s);
    }
};

QTEST_MAIN(TestE2eAccount)
#include "tst_e2e_account.moc"
