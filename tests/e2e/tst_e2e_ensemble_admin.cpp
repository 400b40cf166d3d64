// An ensemble's admin in the real application at 1280x800 against the fake
// ensemble server, working in the ensemble: the account switcher opens whole,
// the drawer shows every admin entry down to "Settings", and an invitation to
// someone who is already a member says so instead of "Invite sent".
#include "app/router.h"
#include "core/widgets/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "support/await.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/test_tls.h"

#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eEnsembleAdmin : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeEnsembleServer m_server;
    std::unique_ptr<e2e::App> m_app;
    QTemporaryDir m_desktop;
    QString m_band, m_alex, m_mia, m_miaMember, m_trumpet, m_piano, m_moanin, m_blues;

    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        QVERIFY2(item, qPrintable(u"not shown: "_s + name));
        QVERIFY2(m_app->waitStill(item), qPrintable(u"still moving: "_s + name));
        m_app->click(item);
    }
    void pressText(const QString &text, const char *className)
    {
        QQuickItem *item = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((item = m_app->findText(text, className)), qPrintable(text), 20000);
        QVERIFY(m_app->waitStill(item));
        m_app->click(item);
    }
    void openPage(const QString &drawerTitle, const QString &pageName)
    {
        openDrawer();
        press(u"drawerTile:"_s + drawerTitle);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY2(m_app->waitFor(pageName, 30000), qPrintable(pageName));
        m_app->settle();
    }
    QUrl desktopFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_desktop.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    }
    // The page's bar, or the reader's (shown first) on the home page.
    QQuickItem *menuButton()
    {
        m_app->settle();
        if (QQuickItem *menu = m_app->find(u"appBarMenu"_s))
            return menu;
        return m_app->showReaderBars() ? m_app->find(u"readerMenuButton"_s) : nullptr;
    }
    void openDrawer()
    {
        QQuickItem *menu = menuButton();
        QVERIFY(menu);
        m_app->click(menu);
    }
    QString drawerSyncTitle()
    {
        if (!m_app->find(u"drawerSyncTitle"_s)) {
            QQuickItem *menu = menuButton();
            if (!menu)
                return u"(no menu)"_s;
            m_app->click(menu);
        }
        QQuickItem *title = m_app->waitFor(u"drawerSyncTitle"_s, 20000);
        return title ? title->property("text").toString() : u"(no drawer)"_s;
    }
    void closeDrawer()
    {
        // Once it stands: a key pressed while it slides in may go to the page.
        if (QQuickItem *tile = m_app->find(u"drawerTile:Settings"_s))
            QVERIFY(m_app->waitStill(tile));
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
    QRectF sceneRect(const QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_alex = m_server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        m_mia = m_server.addUser(u"mia@example.org"_s, u"mia-pass-1"_s, u"Mia"_s);
        m_band = m_server.addEnsemble(u"Riverside Big Band"_s, m_alex);
        m_server.state().ensemble(m_band)->joinCode = u"NBQR7K2M"_s;
        m_trumpet = m_server.addPart(m_band, u"Trumpet"_s);
        m_piano = m_server.addPart(m_band, u"Piano"_s);
        m_miaMember = m_server.addMember(m_band, m_mia, u"user"_s, {m_trumpet});
        m_moanin = m_server.addTitle(m_band, u"Moanin'"_s);
        m_blues = m_server.addTitle(m_band, u"Blues March"_s);
        m_server.addFile(m_band, m_blues, m_trumpet, FakeEnsembleServer::pdf(u"bm-tp"_s), u"Blues March - Trumpet.pdf"_s);
        m_server.addFile(m_band, m_blues, m_piano, FakeEnsembleServer::pdf(u"bm-pn"_s), u"Blues March - Piano.pdf"_s);
        ApiEndpoint::setForTests(ApiEndpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()});
        m_app = std::make_unique<e2e::App>(m_home);
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        QCOMPARE(m_app->window()->size(), QSize(1280, 800));
        // Signing in and switching are other tests' paths; here the admin
        // only needs to be at work in the ensemble, its first sync done.
        const QString failure =
            testsupport::failureText(AccountRepository::current()->signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_COMPARE(AccountRepository::current()->ensembles().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(AccountRepository::current()->syncProgress().isEmpty()
                                     && m_server.count("GET", u"/ensembles/"_s + m_band + u"/sync"_s) > 0,
                                 60000);
        AccountRepository::current()->switchToEnsemble(m_band);
        QTRY_VERIFY_WITH_TIMEOUT(AccountScope::instance()->current()
                                     && AccountScope::instance()->current()->accountContext().ensembleId() == m_band
                                     && AccountScope::instance()->current()->status() == AccountScopeState::Open,
                                 150000);
        QTRY_COMPARE_WITH_TIMEOUT(drawerSyncTitle(), u"Up to date"_s, 60000);
        closeDrawer();
    }
    void cleanupTestCase()
    {
        m_app.reset();
        ApiEndpoint::setForTests(std::nullopt);
    }

    // The account switcher stands whole in the window the first time it opens.
    void theAccountSwitcherOpensWhole()
    {
        openDrawer();
        press(u"drawerSwitchButton"_s);
        QQuickItem *last = m_app->waitFor(u"switcherAccount"_s);
        QVERIFY(last);
        QVERIFY(m_app->waitStill(last));
        m_app->screenshot(u"account-switcher-first"_s);
        QVERIFY2(sceneRect(last).bottom() <= m_app->window()->height() - 16,
                 qPrintable(QString::number(sceneRect(last).bottom())));
        m_app->key(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(u"switcherAccount"_s));
        closeDrawer();
    }

    // The admin's drawer at 1280x800 holds every entry down to "Settings".
    void theDrawerShowsSettings()
    {
        openDrawer();
        QQuickItem *settings = m_app->waitFor(u"drawerTile:Settings"_s);
        QVERIFY(settings);
        QVERIFY(m_app->waitStill(settings));
        m_app->screenshot(u"admin-drawer-1280x800"_s);
        QVERIFY2(sceneRect(settings).bottom() <= m_app->window()->height(),
                 qPrintable(QString::number(sceneRect(settings).bottom())));
        closeDrawer();
    }

    // Inviting Mia, who is a member already, sends nothing and says so.
    void invitingAMemberTellsTheTruth()
    {
        Router::instance()->go(u"/ensembles/"_s + m_band + u"/members"_s);
        QVERIFY(m_app->waitFor(u"member:"_s + m_miaMember, 30000));
        m_app->settle();
        const qsizetype invites = m_server.state().ensemble(m_band)->invites.size();
        press(u"inviteButton"_s);
        press(u"inviteByEmail"_s);
        QQuickItem *email = m_app->waitFor(u"inviteEmail"_s);
        QVERIFY(email);
        QTRY_VERIFY(email->hasActiveFocus());
        m_app->type(u"Mia@example.org"_s);
        press(u"dialogConfirm"_s);
        QTRY_COMPARE(NoticeCenter::instance()->current(), u"Mia@example.org is already a member of this ensemble."_s);
        QCOMPARE(m_server.state().ensemble(m_band)->invites.size(), invites);
        m_app->screenshot(u"invite-member-notice"_s);
    }

};

QTEST_MAIN(TestE2eEnsembleAdmin)
#include "tst_e2e_ensemble_admin.moc"
