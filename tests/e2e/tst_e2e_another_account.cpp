// Another account signs in over one whose session ended, in the real
// application against the fake ensemble server: Alex, an admin with a
// picture, works in his band when the server ends the session; Mia signs in
// on the "Sign in" page without signing out first. The hub and the drawer
// then show Mia without Alex's picture, the drawer holds no admin entries,
// the working context is the personal library, and the band's database file
// stays on the device as after a sign-out.
#include "app/account_scope.h"
#include "app/router.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/test_tls.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eAnotherAccount : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeEnsembleServer m_server;
    std::unique_ptr<e2e::App> m_app;
    QString m_band, m_choir;

    AccountRepository *account() const { return m_app->services().account(); }
    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        QVERIFY2(item, qPrintable(u"not shown: "_s + name));
        QVERIFY2(m_app->waitStill(item), qPrintable(u"still moving: "_s + name));
        m_app->click(item);
    }
    // The page's bar, or the reader's (shown first) on the home page.
    QQuickItem *menuButton() const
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
        QQuickItem *header = m_app->waitFor(u"drawerHeaderName"_s, 20000);
        QVERIFY(header);
        QVERIFY(m_app->waitStill(header));
    }
    void closeDrawer()
    {
        m_app->clickAt(m_app->at(0.9, 0.5));
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
    // Whether the drawer's header shows a picture (not the icon in its place).
    bool drawerShowsAPicture() const
    {
        QQuickItem *loader = m_app->find(u"drawerHeaderPicture"_s);
        QQuickItem *picture = loader ? qvariant_cast<QQuickItem *>(loader->property("item")) : nullptr;
        return picture && picture->property("hasImage").toBool();
    }
    bool scopeIs(const QString &ensembleId) const
    {
        AccountScopeState *scope = m_app->services().accountScope()->current();
        return scope && scope->status() == AccountScopeState::Open
               && scope->accountContext().ensembleId() == ensembleId
               && scope->accountContext().isEnsemble() == !ensembleId.isEmpty();
    }

    static QByteArray png(QColor colour)
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const QString alex = m_server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex Admin"_s);
        m_server.state().user(alex)->avatarId = m_server.addAvatar(png(Qt::red));
        const QString mia = m_server.addUser(u"mia@example.org"_s, u"mia-pass-1"_s, u"Mia Member"_s);
        m_band = m_server.addEnsemble(u"Riverside Big Band"_s, alex);
        const QString trumpet = m_server.addPart(m_band, u"Trumpet"_s);
        const QString moanin = m_server.addTitle(m_band, u"Moanin'"_s);
        m_server.addFile(m_band, moanin, trumpet, FakeEnsembleServer::pdf(u"mo-tp"_s), u"Moanin - Trumpet.pdf"_s);
        const QString sam = m_server.addUser(u"sam@example.org"_s, u"sam-pass-1"_s, u"Sam"_s);
        m_choir = m_server.addEnsemble(u"Harbour Choir"_s, sam);
        m_server.addMember(m_choir, mia, u"user"_s, {});
        const ApiEndpoint endpoint{m_server.baseUrl(), TestTls::shared().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(m_home, AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        // Alex's own sign-in is other tests' path; here he only needs to be
        // at work in his band, its first sync done, his picture shown.
        const QString failure =
            testsupport::failureText(account()->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(account()->avatarBytes(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(account()->syncProgress().isEmpty()
                                     && m_server.count("GET", u"/ensembles/"_s + m_band + u"/sync"_s) > 0,
                                 60000);
        account()->switchToEnsemble(m_band);
        QTRY_VERIFY_WITH_TIMEOUT(scopeIs(m_band), 150000);
        QVERIFY(QFile::exists(m_app->services().databases().databasePath(u"ensemble_"_s + m_band + u".db"_s)));
    }
    void cleanupTestCase()
    {
        m_app.reset();
    }

    void anotherAccountFindsNothingOfThePreviousOne()
    {
        m_app->services().router()->go(u"/library"_s);
        QVERIFY(m_app->waitFor(u"appBarMenu"_s, 60000));
        openDrawer();
        QVERIFY(m_app->waitFor(u"drawerTile:Manage parts"_s));
        closeDrawer();

        // The server ends Alex's session; the hub's next request finds it so.
        m_server.endSessions();
        m_app->services().router()->go(u"/account"_s);
        QVERIFY(m_app->waitFor(u"sessionExpiredCard"_s, 30000));
        m_app->settle();
        m_app->screenshot(u"another-account-expired"_s);
        press(u"sessionExpiredSignIn"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/signin"_s, 20000);
        m_app->settle();
        QVERIFY(m_app->typeInto(u"signInEmail"_s, u"mia@example.org"_s));
        QVERIFY(m_app->typeInto(u"signInPassword"_s, u"mia-pass-1"_s));
        press(u"signInSubmit"_s);

        // Back on the hub, as Mia, in the personal library.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/account"_s, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(scopeIs(QString()), 60000);
        QCOMPARE(account()->displayName(), u"Mia Member"_s);
        QVERIFY(!account()->sessionExpired());
        QQuickItem *personal = m_app->waitFor(u"personalTile"_s, 30000);
        QVERIFY(personal);
        QVERIFY(m_app->waitFor(u"ensembleTile:"_s + m_choir + u":tap"_s, 30000));
        QVERIFY(!m_app->find(u"ensembleTile:"_s + m_band + u":tap"_s));
        // Mia's pictures are fetched in the background (her choir's among
        // them): Alex's stays gone once they have come.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.count("GET", u"/me/invites"_s) > 0, 30000);
        m_app->settle();
        QVERIFY(!account()->avatarBytes());
        QQuickItem *hubPicture = m_app->find(u"avatarPicture"_s, personal);
        QVERIFY(hubPicture);
        QVERIFY(!hubPicture->property("hasImage").toBool());
        m_app->screenshot(u"another-account-hub"_s);

        openDrawer();
        QTRY_COMPARE(m_app->find(u"drawerHeaderName"_s)->property("text").toString(), u"Mia Member"_s);
        QCOMPARE(m_app->find(u"drawerHeaderSubtitle"_s)->property("text").toString(), u"mia@example.org"_s);
        QVERIFY(!drawerShowsAPicture());
        QVERIFY(m_app->find(u"drawerTile:Library"_s));
        QVERIFY(!m_app->find(u"drawerTile:Manage parts"_s));
        QVERIFY(!m_app->find(u"drawerTile:Manage people"_s));
        m_app->screenshot(u"another-account-drawer"_s);
        closeDrawer();

        // Nothing of Alex's went to Mia's account, and his band's file stays
        // on the device, as after a sign-out.
        QCOMPARE(m_server.count("PUT", u"/me/avatar"_s), 0);
        QVERIFY(m_server.state().userByEmail(u"mia@example.org"_s)->avatarId.isEmpty());
        QVERIFY(QFile::exists(m_app->services().databases().databasePath(u"ensemble_"_s + m_band + u".db"_s)));
        m_app->services().router()->go(u"/"_s);
        QVERIFY(m_app->waitForHome());
        QVERIFY(!m_app->find(u"ensembleReaderBody"_s));
    }
};

QTEST_MAIN(TestE2eAnotherAccount)
#include "tst_e2e_another_account.moc"
