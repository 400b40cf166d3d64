// The page frame, its drawer, the account switcher, the sync action and the
// context banner on real QML, driven by real mouse events over the real
// account repository and router.
#include "app/router.h"
#include "core/widgets/context_switch_banner.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "support/run_queued.h"
#include "support/qml_window.h"
#include "support/db_test_env.h"
#include "support/no_ensemble_server.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

// The placeholder takes further AppScaffold properties, and an empty string leaves the plain page.
// The counter sits on the root, where the tests read it through the window. The body holds no view
// of the routes, so navigating changes the router's location while this same frame stays on
// screen.
const QString kScaffold = QStringLiteral(
    "property int homes: 0\n"
    "AppScaffold { objectName: \"scaffold\"; anchors.fill: parent; title: \"Library\"; %1\n"
    "  Label { anchors.centerIn: parent; text: \"Body\" } }");

// The id "e1" is what the tests pass to switchToEnsemble and expect in routes and object names.
// The role decides whether the drawer has its admin section.
Ensemble brass(const QString &role = QStringLiteral("admin"))
{
    return Ensemble(QStringLiteral("e1"), QStringLiteral("The Brass"), QStringLiteral("brass@example.org"), {}, role, {});
}

} // namespace

// All tests share one account repository, obtained once in initTestCase and put back to the
// personal context by init before each test. Each test then sets the account state it needs,
// builds a window over that repository, and checks both what is shown and where the router stands.
class TestAppScaffold : public QObject {
    Q_OBJECT

    // The account every window's root is handed, with its pictures in a
    // temporary folder.
    testsupport::DbTestEnv files;
    // This initializer calls files.databases() while the test object is being constructed, so
    // files has to stay declared above it. The reverse order of destruction also lets the account
    // go before its folder.
    AccountHolder accounts{[this] {
        AccountOptions options = testsupport::noEnsembleServer();
        options.databases = files.databases();
        return options;
    }()};
    // Null until initTestCase has run. It comes from accounts and is not deleted here.
    AccountRepository *repo = nullptr;
    // Reads repo at the moment of the call, so it is of use only after initTestCase. The window's
    // root gets the same databases as the account.
    AppServices::Options withAccount() const
    {
        return AppServices::Options{.databases = files.databases(), .account = repo};
    }

    // Returns only once the drawer is fully out (position 1.0), because its tiles move while it
    // slides and a click aimed at one could miss. The result is null if it does not get there in
    // time, which is why the callers wrap the call in QVERIFY.
    QQuickItem *openDrawer(QmlWindow &w)
    {
        w.click(w.find(QStringLiteral("appBarMenu")));
        auto *drawer = w.find<QObject>(QStringLiteral("appDrawer"));
        if (!QTest::qWaitFor([&] { return drawer->property("position").toReal() == 1.0; }))
            return nullptr;
        return w.find(QStringLiteral("drawerList"));
    }

    // Tiles are named after their title, so "Home" is found as "drawerTile:Home". The result is
    // null when no such tile is visible, and the test for plain members relies on that.
    QQuickItem *tile(QmlWindow &w, const QString &title)
    {
        return w.findVisible(QStringLiteral("drawerTile:") + title);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs an event loop until the coroutine has finished, so the slots that follow can use
        // the repository without waiting.
        repo = QCoro::waitFor(accounts.repository());
        QVERIFY(repo);
    }

    void init()
    {
        // The context goes back to personal before the list is emptied, so the ensemble being
        // removed is no longer the current one. Sync progress is not reset here: a test that sets
        // it has to clear it.
        repo->switchToLocal();
        repo->setEnsembles({});
        repo->setSyncStatus(std::nullopt);
    }

    void drawerOpensWithTheMouseAndNavigates()
    {
        QmlWindow w(kScaffold.arg(QString()), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        // The location is set before the drawer opens because the highlighted tile follows it:
        // "/library" marks Library and leaves Home plain.
        w.services().router()->go(QStringLiteral("/library"));
        QCOMPARE(w.find(QStringLiteral("appBarTitle"))->property("text").toString(), QStringLiteral("Library"));
        QVERIFY(!w.find(QStringLiteral("syncStatusAction"))->isVisible()); // personal context

        QVERIFY(openDrawer(w));
        QCOMPARE(w.find(QStringLiteral("drawerHeaderName"))->property("text").toString(), QStringLiteral("Personal (local)"));
        QCOMPARE(w.find(QStringLiteral("drawerHeaderSubtitle"))->property("text").toString(),
                 QStringLiteral("Register to join ensembles"));
        QVERIFY(tile(w, QStringLiteral("Library"))->property("highlighted_").toBool());
        QVERIFY(!tile(w, QStringLiteral("Home"))->property("highlighted_").toBool());
        QVERIFY(!w.findVisible(QStringLiteral("drawerSyncStatus")));

        w.click(tile(w, QStringLiteral("Settings")));
        QCOMPARE(w.services().router()->location(), QStringLiteral("/settings"));
        QCOMPARE(w.services().router()->depth(), 1); // replaced, not stacked
        // The location has changed by the time the click returns, but the drawer needs time to
        // slide shut, so only its position is polled.
        QTRY_COMPARE(w.find<QObject>(QStringLiteral("appDrawer"))->property("position").toReal(), 0.0);
    }

    void homeTileCallsTheHomeActionInsteadOfNavigating()
    {
        // homes++ inside the action resolves to the counter on the root. One click must give
        // exactly 1 and leave the location at "/library", which shows that the action replaced the
        // navigation rather than ran beside it.
        QmlWindow w(kScaffold.arg(QStringLiteral("homeAction: function() { homes++ }")), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));
        QVERIFY(openDrawer(w));
        w.click(tile(w, QStringLiteral("Home")));
        QCOMPARE(w.window()->property("homes").toInt(), 1);
        QCOMPARE(w.services().router()->location(), QStringLiteral("/library"));
        QTRY_COMPARE(w.find<QObject>(QStringLiteral("appDrawer"))->property("position").toReal(), 0.0);
    }

    void frameVariants_data()
    {
        // The column "fields" is pasted into the scaffold's QML. "leading" names the button
        // expected at the start of the app bar, and an empty name skips that check. "drawer" tells
        // whether the drawer may open.
        QTest::addColumn<QString>("fields");
        QTest::addColumn<bool>("appBar");
        QTest::addColumn<QString>("leading");
        QTest::addColumn<bool>("drawer");
        QTest::newRow("page") << "" << true << "appBarMenu" << true;
        QTest::newRow("sub-page") << "isSubPage: true" << true << "appBarBack" << false;
        QTest::newRow("no app bar keeps the drawer") << "showAppBar: false" << false << "" << true;
    }

    void frameVariants()
    {
        QFETCH(QString, fields);
        QmlWindow w(kScaffold.arg(fields), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));
        // QTEST compares with the "appBar" column of the current row. A hidden bar still exists as
        // an item, so it is looked up with find and then asked whether it is visible.
        QTEST(w.find(QStringLiteral("appBar"))->isVisible(), "appBar");
        QFETCH(QString, leading);
        if (!leading.isEmpty())
            QVERIFY(w.findVisible(leading));

        // The method is invoked directly because only the first row has a menu button to click.
        QMetaObject::invokeMethod(w.find(QStringLiteral("scaffold")), "openDrawer");
        QFETCH(bool, drawer);
        auto *appDrawer = w.find<QObject>(QStringLiteral("appDrawer"));
        // The flag and the outcome of the request have to agree: a sub-page refuses the drawer,
        // while a page without an app bar still opens it. Opening is animated and therefore
        // polled; a refused request leaves the position at 0.0.
        QCOMPARE(appDrawer->property("interactive").toBool(), drawer);
        if (drawer)
            QTRY_COMPARE(appDrawer->property("position").toReal(), 1.0);
        else
            QCOMPARE(appDrawer->property("position").toReal(), 0.0);
    }

    void backButtonPops()
    {
        QmlWindow w(kScaffold.arg(QStringLiteral("isSubPage: true")), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));
        // go leaves one entry and push adds the second, so the back button has a page to return
        // to. With a single entry this test would show nothing about popping.
        w.services().router()->push(QStringLiteral("/settings/advanced"));
        QCOMPARE(w.services().router()->depth(), 2);
        w.click(w.find(QStringLiteral("appBarBack")));
        QCOMPARE(w.services().router()->location(), QStringLiteral("/library"));
    }

    void ensembleContextShowsSyncStateAndAdminSection()
    {
        // The list comes first because switchToEnsemble is given only an id. Both calls precede
        // the window, so the frame is built in the ensemble context instead of changing to it.
        repo->setEnsembles({brass()});
        repo->switchToEnsemble(QStringLiteral("e1"));
        QmlWindow w(kScaffold.arg(QString()), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));

        // Right after a switch there is no status yet: the plain "Sync".
        auto *action = w.find(QStringLiteral("syncStatusButton"));
        QVERIFY(w.find(QStringLiteral("syncStatusAction"))->isVisible());
        QCOMPARE(action->property("tooltip").toString(), QStringLiteral("Sync"));

        QVERIFY(openDrawer(w));
        QVERIFY(w.findVisible(QStringLiteral("drawerSyncStatus")));
        QCOMPARE(w.findVisible(QStringLiteral("drawerSyncTitle"))->property("text").toString(), QStringLiteral("Sync"));
        // The section label is the ensemble's name in capitals, while the drawer header keeps it
        // as written.
        QCOMPARE(w.findVisible(QStringLiteral("drawerSectionLabel"))->property("text").toString(), QStringLiteral("THE BRASS"));
        QCOMPARE(w.find(QStringLiteral("drawerHeaderName"))->property("text").toString(), QStringLiteral("The Brass"));
        QVERIFY(tile(w, QStringLiteral("Manage charts")));

        // The drawer follows the account state while open.
        EnsembleSyncStatus status;
        // Synced before, server reachable and two changes pending: this combination gives "Updates
        // available", and the badge on the app bar button with it.
        status.neverSynced = false;
        status.serverReachable = true;
        status.pendingChanges = 2;
        repo->setSyncStatus(status);
        QTRY_COMPARE(w.findVisible(QStringLiteral("drawerSyncTitle"))->property("text").toString(),
                     QStringLiteral("Updates available"));
        QCOMPARE(action->property("tooltip").toString(), QStringLiteral("Updates available - tap to sync"));
        QVERIFY(w.find(QStringLiteral("syncBadge"))->isVisible());

        // Progress is kept by ensemble id. The 1 of 4 reported for "other" must not change what is
        // shown, while the 3 of 10 for the current "e1" replaces the status text with "Downloading
        // 3 of 10".
        repo->setSyncProgress(QStringLiteral("other"), SyncProgress(1, 4));
        QCOMPARE(action->property("tooltip").toString(), QStringLiteral("Updates available - tap to sync"));
        repo->setSyncProgress(QStringLiteral("e1"), SyncProgress(3, 10));
        QTRY_COMPARE(w.findVisible(QStringLiteral("drawerSyncTitle"))->property("text").toString(),
                     QStringLiteral("Downloading 3 of 10"));
        // Both entries are cleared because the repository outlives this test and init does not
        // touch progress.
        repo->setSyncProgress(QStringLiteral("e1"), std::nullopt);
        repo->setSyncProgress(QStringLiteral("other"), std::nullopt);

        // The tile pushes the sync page on top of the current one.
        w.click(w.findVisible(QStringLiteral("drawerSyncStatus")));
        QCOMPARE(w.services().router()->location(), QStringLiteral("/ensembles/e1/sync"));
        QCOMPARE(w.services().router()->depth(), 2);
    }

    // A server id that is not a bare segment reaches every page intact: the
    // sync action and the drawer's admin tiles encode it, the route decodes it.
    void anIdThatNeedsEncodingReachesItsPage()
    {
        // Each special character would break a path if left as it is: "/" would split the segment,
        // "?" would begin a query, "#" a fragment, and "%" an escape sequence.
        const QString id = QStringLiteral("b/r ass?#%");
        repo->setEnsembles({Ensemble(id, QStringLiteral("The Brass"), {}, {}, QStringLiteral("admin"), {})});
        repo->switchToEnsemble(id);
        QmlWindow w(kScaffold.arg(QString()), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));

        w.click(w.find(QStringLiteral("syncStatusButton")));
        RouteMatch route = w.services().router()->current();
        // Comparing the route's name and its decoded id catches both kinds of failure: an
        // unencoded id that matches another route, and one that arrives still encoded or cut
        // short.
        QCOMPARE(route.name, QStringLiteral("ensemble-sync"));
        QCOMPARE(route.pathParams.value(QStringLiteral("id")).toString(), id);
        w.services().router()->go(QStringLiteral("/library"));

        QVERIFY(openDrawer(w));
        w.click(tile(w, QStringLiteral("Manage charts")));
        route = w.services().router()->current();
        QCOMPARE(route.name, QStringLiteral("ensemble-titles"));
        QCOMPARE(route.pathParams.value(QStringLiteral("id")).toString(), id);
        // The drawer knows the page it leads to as the current one.
        QVERIFY(openDrawer(w));
        // The current location holds the encoded id, so the tile has to compare like with like.
        // Both admin tiles belong to the same ensemble, and the second check shows that sharing
        // its id is not enough to be highlighted.
        QTRY_VERIFY(tile(w, QStringLiteral("Manage charts"))->property("highlighted_").toBool());
        QVERIFY(!tile(w, QStringLiteral("Manage setlists"))->property("highlighted_").toBool());
    }

    void memberSeesNoAdminSection()
    {
        repo->setEnsembles({brass(QStringLiteral("member"))});
        repo->switchToEnsemble(QStringLiteral("e1"));
        QmlWindow w(kScaffold.arg(QString()), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));
        QVERIFY(openDrawer(w));
        // The sync entry is there for members too. Seeing it proves that the ensemble context is
        // active, so the missing section below comes from the role alone.
        QVERIFY(w.findVisible(QStringLiteral("drawerSyncStatus")));
        QVERIFY(!w.findVisible(QStringLiteral("drawerSectionLabel")));
        QVERIFY(!tile(w, QStringLiteral("Manage charts")));
    }

    void switcherOffersRegistrationAndSwitchesToPersonal()
    {
        repo->setEnsembles({brass()});
        repo->switchToEnsemble(QStringLiteral("e1"));
        QmlWindow w(kScaffold.arg(QString()), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));
        QVERIFY(openDrawer(w));
        w.click(w.find(QStringLiteral("drawerSwitchButton")));
        auto *sheet = w.find<QObject>(QStringLiteral("accountSwitcher"));
        // The sheet takes time to come up, and its tiles are looked for only once it is fully
        // open.
        QTRY_VERIFY(sheet->property("opened").toBool());

        // Not registered: register instead of the ensembles and no account tile.
        QVERIFY(w.findVisible(QStringLiteral("switcherRegister")));
        // The repository does hold "e1", and it is even the current ensemble, yet the sheet leaves
        // it out for someone who is not registered.
        QVERIFY(!w.findVisible(QStringLiteral("switcherEnsemble:e1")));
        QVERIFY(!w.findVisible(QStringLiteral("switcherAccount")));
        QVERIFY(w.visibleTexts().contains(
            QStringLiteral("Register to join ensembles and share charts with the people you play with.")));

        w.click(w.findVisible(QStringLiteral("switcherPersonal")));
        // The context and the location change within the click. The sheet and the drawer close
        // over time, so the two checks after these are polled.
        QVERIFY(!repo->currentContext().isEnsemble());
        QCOMPARE(w.services().router()->location(), QStringLiteral("/"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QTRY_COMPARE(w.find<QObject>(QStringLiteral("appDrawer"))->property("position").toReal(), 0.0);
    }

    void registerIsPushedOnTop()
    {
        QmlWindow w(kScaffold.arg(QString()), {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        w.services().router()->go(QStringLiteral("/library"));
        QVERIFY(openDrawer(w));
        w.click(w.find(QStringLiteral("drawerSwitchButton")));
        QQuickItem *reg = nullptr;
        // The assignment inside the condition looks the button up again on each poll. A height
        // above 0 means that it has been laid out and has an area to click.
        QTRY_VERIFY((reg = w.findVisible(QStringLiteral("switcherRegister"))) && reg->height() > 0);
        QTRY_VERIFY(w.find<QObject>(QStringLiteral("accountSwitcher"))->property("opened").toBool()); // it has risen
        w.click(reg);
        QCOMPARE(w.services().router()->location(), QStringLiteral("/register"));
        // Depth 2 means that the library page lies beneath, so leaving registration leads back to
        // it.
        QCOMPARE(w.services().router()->depth(), 2);
    }

    void bannerAnnouncesEachNewContextOnce()
    {
        // The banner wraps a page that counts taps. Its hold is cut to 300 ms so that the test can
        // see the band go again, and its context is bound to the view model, which follows the
        // repository.
        QmlWindow w(QStringLiteral(
            "property int taps: 0\n"
            "AccountViewModel { id: vm }\n"
            "ContextSwitchBanner { objectName: \"banner\"; anchors.fill: parent; hasAppBar: false; holdMs: 300; context: vm.currentContext\n"
            "  MouseArea { objectName: \"page\"; anchors.fill: parent; onClicked: taps++ } }"),
            {800, 600}, withAccount());
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *band = w.find(QStringLiteral("contextBannerBand"));
        // Queued work runs first, so that an announcement made at start-up would have had its
        // chance to begin before the opacity is read.
        testsupport::runQueued();
        QCOMPARE(band->opacity(), 0.0); // the personal context is what was announced last

        // The band shows for only 300 ms: a busy machine may poll past it, so keep the peak.
        qreal peak = 0.0;
        // The band is also the connection's context object, so the connection ends with it. A peak
        // of exactly 1.0 means that the band became fully opaque, even if it has begun to fade by
        // the next poll.
        QObject::connect(band, &QQuickItem::opacityChanged, band, [&] { peak = std::max(peak, band->opacity()); });
        repo->setEnsembles({brass()});
        repo->switchToEnsemble(QStringLiteral("e1"));
        QTRY_COMPARE(peak, 1.0);
        QCOMPARE(w.find(QStringLiteral("contextPillKind"))->property("text").toString(), QStringLiteral("ENSEMBLE"));
        QCOMPARE(w.find(QStringLiteral("contextPillName"))->property("text").toString(), QStringLiteral("The Brass"));
        // Without an app bar the pill sits at 69; the next test leaves hasAppBar at its default
        // and finds it at 8.
        QCOMPARE(w.find(QStringLiteral("contextPill"))->y(), 69.0);

        // Taps under the pill reach the page.
        w.click(w.find(QStringLiteral("contextPill")));
        QCOMPARE(w.window()->property("taps").toInt(), 1);
        QTRY_COMPARE(band->opacity(), 0.0);

        // Without this reset the peak of the first announcement would satisfy the next wait at
        // once. The band has faded to 0.0 by now, so any new peak belongs to the switch back to
        // personal.
        peak = 0.0;
        repo->switchToLocal();
        QTRY_COMPARE(peak, 1.0);
        QCOMPARE(w.find(QStringLiteral("contextPillKind"))->property("text").toString(), QStringLiteral("PERSONAL"));
        QCOMPARE(w.find(QStringLiteral("contextPillName"))->property("text").toString(), QStringLiteral("Personal (local)"));
    }

    void rebuiltBannerInTheSameContextStaysHidden()
    {
        repo->setEnsembles({brass()});
        repo->switchToEnsemble(QStringLiteral("e1"));
        // With a hold of five seconds the band stays up long enough to be polled directly, so no
        // peak is needed here.
        const QString body = QStringLiteral("AccountViewModel { id: vm }\n"
                                            "ContextSwitchBanner { anchors.fill: parent; holdMs: 5000; context: vm.currentContext }");
        // The root (and the announcer's memory in it) outlives the rebuild.
        AppServices services(withAccount());
        {
            // This window and the one after it are handed the same services object instead of
            // options. Closing the block destroys the first window only, as a rebuild of the
            // interface would, and the services live on.
            QmlWindow first(body, {800, 600}, &services);
            QVERIFY2(first.ok(), qPrintable(first.errors()));
            QTRY_COMPARE(first.find(QStringLiteral("contextBannerBand"))->opacity(), 1.0);
        }
        // The user interface is rebuilt in the same context: nothing to announce.
        QmlWindow w(body, {800, 600}, &services);
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        // The queued work gets its turn before the check, since a repeated announcement might not
        // show in the band's opacity until then.
        testsupport::runQueued();
        QCOMPARE(w.find(QStringLiteral("contextBannerBand"))->opacity(), 0.0);
        QCOMPARE(w.find(QStringLiteral("contextPill"))->y(), 8.0); // below an app bar
    }
};

QTEST_MAIN(TestAppScaffold)
#include "tst_app_scaffold.moc"
