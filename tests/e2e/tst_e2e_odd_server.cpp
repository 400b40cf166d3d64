// What a server may send that the real application must not take on trust,
// against the fake ensemble server: names holding line breaks, control
// characters, a right-to-left override and no end are shown on one line
// wherever they appear (the drawer, the account hub, the people of the
// ensemble), and a sync reply of "200 OK" without the content lists fails
// with a sentence while the member's charts stay on the device, also at the
// next start, which is this program started again over the same home.
#include "app/account_scope.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/test_tls.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Long enough that no place of a 1280-wide window shows it whole.
const QString kTail = u" and the name goes on"_s.repeated(12);
// As the server sends them, and as the screen must show them.
const QString kEnsembleName = u"Night\nOwls\x1b[2J\u202Eevil\r\nBand"_s + kTail;
const QString kEnsembleShown = u"Night Owls [2Jevil Band"_s + kTail;
const QString kUserName = u"Alex\u2028\u202Ereversed\x07\x7f" u"Admin"_s + kTail;
const QString kUserShown = u"Alex reversed Admin"_s + kTail;
const QString kMemberName = u"Mia\r\n\u2066Player\u2069\x1b[31m"_s + kTail;
const QString kMemberShown = u"Mia Player [31m"_s + kTail;

const QStringList kCharts{u"Autumn Leaves"_s, u"Blue Bossa"_s};

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The popup (the drawer, say) that shows `item`.
QQuickItem *popupOf(QQuickItem *item)
{
    while (item && !item->inherits("QQuickPopupItem"))
        item = item->parentItem();
    return item;
}
} // namespace

class TestE2eOddServer : public QObject {
    Q_OBJECT

    // Set in a restarted run: the home of the first run.
    std::optional<e2e::Home> m_inherited = e2e::Home::inherited();
    e2e::Home m_fresh;
    std::unique_ptr<FakeEnsembleServer> m_server;
    std::unique_ptr<e2e::App> m_app;
    QString m_night, m_band;

    const e2e::Home &home() const { return m_inherited ? *m_inherited : m_fresh; }
    // The server's authority, kept in the home so that a restarted run trusts it too.
    TestTls tls() const { return TestTls::persistent(QDir(home().path()).filePath(u"tls"_s), nullptr); }
    void startApp(const QString &baseUrl)
    {
        const ApiEndpoint endpoint{baseUrl, tls().clientConfiguration()};
        m_app = std::make_unique<e2e::App>(home(), AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
    }

    void press(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        QVERIFY2(item, qPrintable(u"not shown: "_s + name));
        QVERIFY2(m_app->waitStill(item), qPrintable(u"still moving: "_s + name));
        m_app->click(item);
    }
    void openDrawer()
    {
        m_app->settle();
        QQuickItem *menu = m_app->find(u"appBarMenu"_s);
        if (!menu && m_app->showReaderBars())
            menu = m_app->find(u"readerMenuButton"_s);
        QVERIFY(menu);
        m_app->click(menu);
        QQuickItem *header = m_app->waitFor(u"drawerHeaderName"_s);
        QVERIFY(header);
        QVERIFY(m_app->waitStill(header));
    }
    void closeDrawer()
    {
        m_app->clickAt(m_app->at(0.9, 0.5));
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
    bool inEnsemble(const QString &id) const
    {
        AccountScopeState *scope = m_app->services().accountScope()->current();
        return scope && scope->accountContext().ensembleId() == id && scope->status() == AccountScopeState::Open;
    }
    // Until the home page shows a reader, or the welcome of an empty library.
    void waitForHome()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"emptyHome"_s) || m_app->find(u"homeReaderShell"_s)
                                     || m_app->find(u"ensembleReaderShell"_s),
                                 60000);
        m_app->settle();
    }
    // The switcher of the drawer opens the ensemble, as a user does.
    void switchTo(const QString &id)
    {
        openDrawer();
        press(u"drawerSwitchButton"_s);
        press(u"switcherEnsemble:"_s + id);
        QTRY_VERIFY_WITH_TIMEOUT(inEnsemble(id), 150000);
        QVERIFY(m_app->waitFor(u"ensembleReaderShell"_s, 60000));
        m_app->settle();
    }
    // `label` shows `text` on one line, elided at its end, inside `frame`.
    void onOneLine(const QQuickItem *label, const QString &text, const QQuickItem *frame)
    {
        QVERIFY(label && frame);
        const QString shown = label->property("text").toString();
        QCOMPARE(shown, text);
        QCOMPARE(label->property("lineCount").toInt(), 1);
        QVERIFY2(label->property("truncated").toBool(), qPrintable(shown));
        const QRectF inside = sceneRect(frame).adjusted(-0.5, -0.5, 0.5, 0.5);
        QVERIFY2(inside.contains(sceneRect(label)),
                 qPrintable(u"%1 outside %2"_s.arg(QDebug::toString(sceneRect(label)), QDebug::toString(sceneRect(frame)))));
    }
    // The chart rows of the ensemble's library.
    QStringList listedCharts()
    {
        QStringList names;
        for (const QString &name : kCharts) {
            if (m_app->find(u"ensembleChartRow_"_s + name))
                names << name;
        }
        return names;
    }
    void openLibrary()
    {
        QVERIFY(m_app->goThroughDrawer(u"Library"_s));
        QTRY_COMPARE(m_app->location(), u"/library"_s);
        QVERIFY(m_app->waitFor(u"ensembleChartsBody"_s, 30000));
    }
    // At work in the band, its library listing every chart on the device.
    void openTheBandsCharts(const QString &band)
    {
        if (!inEnsemble(band))
            switchTo(band);
        openLibrary();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(listedCharts(), kCharts, 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (m_inherited)
            return startApp(qEnvironmentVariable("TAMBREL_E2E_SERVER"));
        if (!home().realKeyring())
            QSKIP("no Secret Service on the session bus: the account of a run ends with it (scripts/test starts one)");
        m_server = std::make_unique<FakeEnsembleServer>();
        QVERIFY(m_server->start(0, tls()));
        FakeEnsembleServer &s = *m_server;
        const QString alex = s.addUser(u"alex@example.org"_s, u"pass-word-1"_s, kUserName);
        const QString mia = s.addUser(u"mia@example.org"_s, u"mia-pass-1"_s, kMemberName);
        m_night = s.addEnsemble(kEnsembleName, alex);
        s.addMember(m_night, mia, u"user"_s, {s.addPart(m_night, u"Bass"_s)});
        // Alex plays the trumpet in the big band, whose admin is Mia.
        m_band = s.addEnsemble(u"Riverside Big Band"_s, mia);
        const QString trumpet = s.addPart(m_band, u"Trumpet"_s);
        s.addMember(m_band, alex, u"user"_s, {trumpet});
        for (const QString &name : kCharts)
            s.addFile(m_band, s.addTitle(m_band, name), trumpet, FakeEnsembleServer::pdf(name), name + u".pdf"_s);

        startApp(s.baseUrl());
        // Signing in is the sign-in page's part; here the account only needs to be there.
        const QString failure =
            testsupport::failureText(m_app->services().account()->session().signIn(u"alex@example.org"_s, u"pass-word-1"_s));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_COMPARE(m_app->services().account()->ensembles().size(), 2);
    }
    void cleanupTestCase() { m_app.reset(); }

    void hostileNamesStayOnOneLine()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QVERIFY(m_app->waitForHome());
        // The personal context: the drawer names the account.
        openDrawer();
        onOneLine(m_app->find(u"drawerHeaderName"_s), kUserShown, m_app->find(u"drawerHeader"_s));
        m_app->screenshot(u"hostile-drawer-personal"_s);
        closeDrawer();

        // The hub: the account's tile and the ensemble's.
        QVERIFY(m_app->goThroughDrawer(u"Account & Ensembles"_s));
        QTRY_COMPARE(m_app->location(), u"/account"_s);
        m_app->settle();
        QQuickItem *personal = m_app->waitFor(u"personalTile"_s, 30000);
        QQuickItem *night = m_app->waitFor(u"ensembleTile:"_s + m_night, 30000);
        QVERIFY(personal && night);
        QTRY_COMPARE(m_app->find(u"hubTileTitle"_s, personal)->property("text").toString(), kUserShown);
        onOneLine(m_app->find(u"hubTileTitle"_s, personal), kUserShown, personal);
        onOneLine(m_app->find(u"hubTileTitle"_s, night), kEnsembleShown, night);
        m_app->screenshot(u"hostile-hub"_s);

        // In the ensemble: the drawer's header and its admin section.
        press(u"ensembleTile:"_s + m_night + u":tap"_s);
        QTRY_VERIFY_WITH_TIMEOUT(inEnsemble(m_night), 150000);
        QVERIFY(m_app->waitFor(u"ensembleReaderShell"_s, 60000));
        openDrawer();
        QQuickItem *drawerHeader = m_app->find(u"drawerHeader"_s);
        QTRY_COMPARE(m_app->find(u"drawerHeaderName"_s)->property("text").toString(), kEnsembleShown);
        onOneLine(m_app->find(u"drawerHeaderName"_s), kEnsembleShown, drawerHeader);
        QQuickItem *section = m_app->waitFor(u"drawerSectionLabel"_s);
        QVERIFY(section);
        onOneLine(section, kEnsembleShown.toUpper(), popupOf(section));
        m_app->screenshot(u"hostile-drawer-ensemble"_s);

        // The people of the ensemble: the admin and the member.
        press(u"drawerTile:Manage people"_s);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(m_app->waitFor(u"page-ensemble-members"_s, 30000));
        m_app->settle();
        for (const QString &shown : {kUserShown, kMemberShown}) {
            QQuickItem *title = nullptr;
            QTRY_VERIFY2_WITH_TIMEOUT((title = m_app->findText(shown, "QQuickText")), qPrintable(shown), 30000);
            QQuickItem *row = title;
            while (row && !row->objectName().startsWith(u"member:"_s))
                row = row->parentItem();
            QVERIFY2(row, qPrintable(shown));
            onOneLine(title, shown, row);
        }
        m_app->screenshot(u"hostile-members"_s);
    }

    // "200 OK" with a body that holds none of the content lists, met by
    // "Sync now" in one start of the application and still there at the next.
    void aSyncReplyWithoutTheListsKeepsTheCharts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("{}") << QByteArray("{}");
        QTest::newRow("empty body") << QByteArray();
    }
    void aSyncReplyWithoutTheListsKeepsTheCharts()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QFETCH(QByteArray, body);
        FakeEnsembleServer &s = *m_server;
        if (m_app) {
            // The charts are on the device before the server answers so.
            openTheBandsCharts(m_band);
            if (QTest::currentTestFailed())
                return;
            m_app.reset();
        }
        s.clearFaults();
        fake::Fault reply;
        reply.status = 200;
        reply.body = body;
        s.inject("GET", u"/ensembles/"_s + m_band + u"/sync"_s, reply);
        QProcessEnvironment env;
        env.insert(u"TAMBREL_E2E_SERVER"_s, s.baseUrl());
        env.insert(u"TAMBREL_E2E_ENSEMBLE"_s, m_band);
        env.insert(u"TAMBREL_E2E_REPLY"_s, QString::fromLatin1(QTest::currentDataTag()).remove(u' '));
        for (const QString &run : {u"theSyncFailsAndTheChartsStay"_s, u"theChartsAreThereAtTheNextStart"_s}) {
            s.clearRequests();
            e2e::Restart again(home(), run, env);
            if (!again.passed()) {
                // What the restarted run asked of the server, for the report.
                QStringList asked;
                for (const fake::RecordedRequest &r : s.requests())
                    asked << QString::fromLatin1(r.method) + u' ' + r.path;
                qInfo().noquote() << u"--- the server was asked:\n"_s + asked.join(u'\n');
                QFAIL(qPrintable(again.output()));
            }
        }
    }

    // A restarted run: "Sync now" on the sync page meets the reply.
    void theSyncFailsAndTheChartsStay()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        const QString band = qEnvironmentVariable("TAMBREL_E2E_ENSEMBLE");
        waitForHome();
        openTheBandsCharts(band);
        if (QTest::currentTestFailed())
            return;
        openDrawer();
        press(u"drawerSyncStatus"_s);
        QTRY_COMPARE(m_app->location(), u"/ensembles/"_s + band + u"/sync"_s);
        QQuickItem *button = m_app->waitFor(u"syncNowButton"_s, 30000);
        QVERIFY(button);
        // The page's own first look ends first: the button also stands
        // enabled for the moment before that check begins, and a press that
        // lands once it has begun is not taken.
        QObject *page = m_app->window()->findChild<QObject *>(u"ensembleSyncViewModel"_s);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->property("ready").toBool() && !page->property("running").toBool()
                                     && (page->property("statusKind").toString() != u"lastSynced"_s
                                         || !page->property("message").toString().isEmpty()),
                                 60000);
        QVERIFY(button->isEnabled());
        press(u"syncNowButton"_s);
        const auto shown = [page] {
            return u"running %1, busy %2, button \"%3\", message \"%4\""_s.arg(
                page->property("running").toString(), page->property("busy").toString(),
                page->property("buttonLabel").toString(), page->property("message").toString());
        };
        QQuickItem *message = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((message = m_app->find(u"syncMessage"_s))
                                      && message->property("text").toString().startsWith(u"Sync failed: "_s),
                                  qPrintable(shown()), 60000);
        QCOMPARE(message->property("text").toString(), u"Sync failed: An answer from the server could not be read."_s);
        m_app->screenshot(u"sync-reply-without-lists-"_s + qEnvironmentVariable("TAMBREL_E2E_REPLY"));

        // Back from the sync page, a page of its own, to the charts.
        press(u"appBarBack"_s);
        QTRY_COMPARE(m_app->location(), u"/library"_s);
        QVERIFY(m_app->waitFor(u"ensembleChartsBody"_s, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(listedCharts(), kCharts, 30000);
    }

    // The restarted run: every chart is listed and opens from the device.
    void theChartsAreThereAtTheNextStart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        const QString band = qEnvironmentVariable("TAMBREL_E2E_ENSEMBLE");
        waitForHome();
        openTheBandsCharts(band);
        if (QTest::currentTestFailed())
            return;
        press(u"ensembleChartRow_"_s + kCharts.last());
        QVERIFY(m_app->waitFor(u"fullPageSpread"_s, 30000));
        QVERIFY(!m_app->find(u"chartUnavailableTitle"_s));
    }
};

QTEST_MAIN(TestE2eOddServer)
#include "tst_e2e_odd_server.moc"
