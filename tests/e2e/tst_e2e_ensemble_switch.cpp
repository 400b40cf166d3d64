// Switching into an ensemble in the real application, signed in against the
// fake ensemble server, on a hand-driven clock for the reader's bars: the
// ensemble's reader loads behind its spinner, and once it shows, its bars stay
// their whole time and the first click on "Menu" opens the drawer.
#include "app/account_scope.h"
#include "core/util/timer_source.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/fake_timer_source.h"
#include "support/test_tls.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eEnsembleSwitch : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeEnsembleServer m_server;
    FakeTimerSource m_clock;
    std::unique_ptr<e2e::App> m_app;
    QString m_band, m_blues;

    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        QVERIFY2(item, qPrintable(name));
        QVERIFY(m_app->waitStill(item));
        m_app->click(item);
    }
    bool drawerOpen() const
    {
        for (QObject *popup : m_app->window()->findChildren<QObject *>(u"appDrawer"_s)) {
            if (popup->property("opened").toBool())
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const QString alex = m_server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        m_band = m_server.addEnsemble(u"Riverside Big Band"_s, alex);
        const QString trumpet = m_server.addPart(m_band, u"Trumpet"_s);
        m_blues = m_server.addTitle(m_band, u"Blues March"_s);
        m_server.addFile(m_band, m_blues, trumpet, FakeEnsembleServer::pdf(u"bm-tp"_s), u"Blues March - Trumpet.pdf"_s);
        // The device has not synced the ensemble: its reader reads the
        // charts from the server, and the test holds back the first chart's
        // files, the last thing the reader waits for before it shows.
        m_server.inject("GET", u"/ensembles/"_s + m_band + u"/sync"_s, fake::Fault::error(503, u"unavailable"_s));
        const ApiEndpoint endpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(m_home, AppServices::Options{.accountOptions = {.endpoint = endpoint}},
                                           [this](AppServices &services) { services.registry().provide<TimerSource>(&m_clock); });
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        const QString failure =
            testsupport::failureText(m_app->services().account()->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_COMPARE(m_app->services().account()->ensembles().size(), 1);
    }
    void cleanupTestCase()
    {
        m_server.release();
        m_app.reset();
    }

    void theFirstClickOnMenuAfterASwitchOpensTheDrawer()
    {
        QVERIFY(m_app->waitForHome());
        m_app->settle();
        m_server.hold("GET", u"/ensembles/"_s + m_band + u"/titles/"_s + m_blues);
        press(u"appBarMenu"_s);
        press(u"drawerSwitchButton"_s);
        press(u"switcherEnsemble:"_s + m_band);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->services().accountScope()->current()
                                     && m_app->services().accountScope()->current()->accountContext().ensembleId() == m_band
                                     && m_app->services().accountScope()->current()->status() == AccountScopeState::Open,
                                 150000);
        // The reader waits for its charts behind the spinner while the user's
        // seconds pass, longer than the bars stay.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.heldCount() > 0, 60000);
        QVERIFY(m_app->waitFor(u"ensembleReaderSpinner"_s, 30000));
        m_clock.advance(10000);
        m_server.release();

        // Shown now, with its bars for their whole time.
        QQuickItem *shell = m_app->waitFor(u"ensembleReaderShell"_s, 60000);
        QVERIFY(shell);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->find(u"ensembleReaderSpinner"_s), 30000);
        QVERIFY2(shell->property("barsVisible").toBool(), "the bars hid while the reader was loading");
        QTRY_COMPARE(m_app->find(u"readerTitle"_s)->property("text").toString(), u"Blues March"_s);
        QQuickItem *menu = m_app->waitFor(u"readerMenuButton"_s);
        QVERIFY(menu);
        QVERIFY(m_app->waitStill(menu));
        m_app->screenshot(u"ensemble-reader-after-switch"_s);
        m_app->click(menu);
        QTRY_VERIFY(drawerOpen());
        QVERIFY(m_app->waitFor(u"drawerTile:Home"_s));
        m_app->settle();
        m_app->screenshot(u"ensemble-drawer-after-switch"_s);
    }
};

QTEST_MAIN(TestE2eEnsembleSwitch)
#include "tst_e2e_ensemble_switch.moc"
