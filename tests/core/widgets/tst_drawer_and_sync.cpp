// What the drawer lists and what the sync indicators say, for every
// combination of context, role, registration and counts that changes them.
#include "core/widgets/app_scaffold.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The drawer as one line per entry: "-" a divider, "[sync]" the sync tile,
// "*Title" a highlighted tile, "Title (n)" a tile with a badge.
QStringList describe(const DrawerModel &model)
{
    QStringList out;
    for (const DrawerEntry &e : model.entries()) {
        switch (e.kind) {
        case DrawerEntry::Divider:
            out << QStringLiteral("-");
            break;
        case DrawerEntry::SyncStatus:
            out << QStringLiteral("[sync]");
            break;
        // Section headings such as "THE BRASS" fall in here too and print like ordinary tiles, so
        // the expected lists tell a heading from a tile only by its position after a divider.
        default: {
            QString line = (e.highlighted ? QStringLiteral("*") : QString()) + e.title;
            // A badge of zero prints nothing. For "1 invitation (1)" the first number is part of
            // the title and the one in brackets is the badge, so both are checked.
            if (e.badge)
                line += QStringLiteral(" (%1)").arg(e.badge);
            out << line;
        }
        }
    }
    return out;
}

// The last section of every expected list. It starts with its own divider, so rows append it with
// + and leave out any separator. Rows that highlight one of its tiles spell the section out
// instead.
const QStringList kTail = {QStringLiteral("-"), QStringLiteral("Account & Ensembles"), QStringLiteral("Settings")};
// The section an ensemble admin gets between the main tiles and kTail. Its heading is the ensemble
// name "The Brass", which drawerTiles sets in mixed case and the model gives back in capitals.
const QStringList kAdmin = {QStringLiteral("-"),           QStringLiteral("THE BRASS"),
                            QStringLiteral("Manage charts"), QStringLiteral("Manage setlists"),
                            QStringLiteral("Manage people"), QStringLiteral("Manage parts"),
                            QStringLiteral("Plan & usage")};

} // namespace

// Checks DrawerModel and SyncIndicator through their setters and getters, with no QML involved. Qt
// Test runs each slot as a test and calls it once per row of the slot with the same name plus
// _data. Each run builds a fresh model or indicator, so no state passes from one row to the next.
class TestDrawerAndSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawerTiles_data()
    {
        // Values are streamed into a row by position, so each << chain below must keep this column
        // order, and each QFETCH in drawerTiles must use the type declared here.
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("invites");
        QTest::addColumn<int>("joinRequests");
        QTest::addColumn<QString>("context"); // personal | member | admin
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("expected");

        const QStringList main = {"Home", "Library", "Setlists"};
        // Both counts are above zero, yet no tile appears for them: invitations need a registered
        // device and join requests need an admin.
        QTest::newRow("personal, signed out, stale invitations")
            << false << 4 << 2 << "personal" << "/library" << (QStringList{"Home", "*Library", "Setlists"} + kTail);
        QTest::newRow("personal, one invitation")
            << true << 1 << 0 << "personal" << "/" << (QStringList{"1 invitation (1)", "*Home", "Library", "Setlists"} + kTail);
        // "/setlists/7/edit" lies below "/setlists", so the Setlists tile is highlighted for its
        // sub-pages as well. The title switches to the plural from "1 invitation" to "3
        // invitations".
        QTest::newRow("personal, three invitations, join requests ignored")
            << true << 3 << 5 << "personal" << "/setlists/7/edit"
            << (QStringList{"3 invitations (3)", "Home", "Library", "*Setlists"} + kTail);
        // The two join requests stay hidden, because only the admin role lists them. The sync tile
        // depends on the ensemble context alone and so appears for members too.
        QTest::newRow("member sees sync, no admin section")
            << true << 0 << 2 << "member" << "/settings/advanced"
            << (QStringList{"[sync]"} + main + QStringList{"-", "Account & Ensembles", "*Settings"});
        // The query part does not count when matching: "/?setlist=3" is still Home.
        QTest::newRow("admin without join requests")
            << true << 0 << 0 << "admin" << "/?setlist=3" << (QStringList{"[sync]", "*Home", "Library", "Setlists"} + kAdmin + kTail);
        // The join request tile and "Manage people" both lead to "/ensembles/e1/members", as
        // drawerPathsAndHome shows, but only "Manage people" takes the highlight.
        QTest::newRow("admin, one join request")
            << true << 0 << 1 << "admin" << "/ensembles/e1/members"
            << (QStringList{"1 join request (1)", "[sync]"} + main
                + QStringList{"-", "THE BRASS", "Manage charts", "Manage setlists", "*Manage people", "Manage parts", "Plan & usage"}
                + kTail);
        // Fixes the order of the tiles at the top: invitations, then join requests, then sync.
        QTest::newRow("admin, invitations and join requests")
            << true << 2 << 4 << "admin" << "/account"
            << (QStringList{"2 invitations (2)", "4 join requests (4)", "[sync]"} + main + kAdmin
                + QStringList{"-", "*Account & Ensembles", "Settings"});
        QTest::newRow("no location highlights nothing")
            << false << 0 << 0 << "personal" << "" << (main + kTail);
        // "/libraryx" begins with "/library" but does not continue with a new path segment, so a
        // plain prefix comparison would wrongly highlight Library.
        QTest::newRow("a path that only shares a prefix is not below it")
            << false << 0 << 0 << "personal" << "/libraryx" << (main + kTail);
    }

    void drawerTiles()
    {
        QFETCH(bool, registered);
        QFETCH(int, invites);
        QFETCH(int, joinRequests);
        QFETCH(QString, context);
        QFETCH(QString, location);
        QFETCH(QStringList, expected);

        DrawerModel model;
        // Attached before the first setter, so it watches the row signals of each change that
        // follows. In QtTest mode a model that breaks the item model rules fails the running row.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A model that is not ready has no rows, so without this call every comparison would see
        // an empty list.
        model.setReady(true);
        model.setRegistered(registered);
        model.setPendingInviteCount(invites);
        model.setPendingJoinRequestCount(joinRequests);
        model.setEnsembleContext(context != QLatin1String("personal"));
        // In the personal context the ensemble id, name and role keep their initial values.
        if (context != QLatin1String("personal")) {
            model.setEnsembleId(QStringLiteral("e1"));
            model.setEnsembleName(QStringLiteral("The Brass"));
            model.setEnsembleRole(context == QLatin1String("admin") ? QStringLiteral("admin") : QStringLiteral("member"));
        }
        model.setLocation(location);

        QCOMPARE(describe(model), expected);
    }

    void drawerPathsAndHome()
    {
        DrawerModel model;
        QCOMPARE(model.rowCount(), 0); // header only until the account state is there
        model.setReady(true);
        model.setRegistered(true);
        model.setEnsembleContext(true);
        model.setEnsembleId(QStringLiteral("e1"));
        model.setEnsembleRole(QStringLiteral("admin"));
        model.setPendingJoinRequestCount(1);

        QStringList paths;
        for (const DrawerEntry &e : model.entries())
            paths << e.path;
        // The empty paths belong to the dividers and the section heading, which lead nowhere. All
        // ensemble paths are built from the id "e1". The name is never set here, yet the heading
        // still takes its place in the list.
        QCOMPARE(paths, (QStringList{"/ensembles/e1/members", "/ensembles/e1/sync", "/", "/library", "/setlists", "", "",
                                     "/ensembles/e1/titles", "/ensembles/e1/setlists", "/ensembles/e1/members",
                                     "/ensembles/e1/parts", "/ensembles/e1/plan", "", "/account", "/settings"}));

        // Home is at index 2 because the join request tile and the sync tile come before it. The
        // lambda reads the entries again on each call, so the check after setHomeAction sees the
        // updated entry and not an old copy.
        auto home = [&] { return model.entries().at(2); };
        QCOMPARE(home().title, QStringLiteral("Home"));
        QVERIFY(!home().callsHome);
        model.setHomeAction(true);
        QVERIFY(home().callsHome);
    }

    void syncStates_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("hasStatus");
        QTest::addColumn<bool>("neverSynced");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("lastSynced");
        // State and tint travel as int because QTEST compares a value with its column by exact
        // type, and syncStates casts both getters to int in the same way.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<int>("missing"); // files of the cache without their bytes

        using S = SyncIndicator::State;
        using T = SyncIndicator::Tint;
        // The first condition that holds decides the state. The rows pin down that an expired
        // session beats a running sync, which beats a missing status. Five pending changes give no
        // badge here.
        QTest::newRow("expired beats running and status")
            << true << true << true << false << true << 5 << "" << int(S::SessionExpired) << "lock_clock" << int(T::Error)
            << "Signed out - your downloaded charts still work" << "Signed out"
            << "Downloaded charts still work - sign in to sync" << false << 0;
        QTest::newRow("running beats status")
            << false << true << true << false << true << 5 << "" << int(S::Running) << "" << int(T::Default)
            << "Syncing…" << "Syncing…" << "" << false << 0;
        QTest::newRow("no status right after a switch")
            << false << false << false << false << false << 0 << "" << int(S::NoStatus) << "sync" << int(T::Default)
            << "Sync" << "Sync" << "" << false << 0;
        // The pending count does not turn this into "Updates available", but it still sets the
        // badge.
        QTest::newRow("never synced, pending on the server")
            << false << false << true << true << true << 3 << "" << int(S::NeverSynced) << "cloud_off" << int(T::Error)
            << "Not synced yet - tap to sync" << "Not synced yet" << "Tap to download your charts" << true << 0;
        // Three changes are pending, yet being offline hides both the update wording and the
        // badge.
        QTest::newRow("offline")
            << false << false << true << false << false << 3 << "" << int(S::Offline) << "cloud_off" << int(T::Default)
            << "Offline - showing downloaded charts" << "Offline" << "Showing downloaded charts" << false << 0;
        QTest::newRow("up to date without a sync time")
            << false << false << true << false << true << 0 << "" << int(S::UpToDate) << "cloud_done" << int(T::Success)
            << "Up to date" << "Up to date" << "" << false << 0;
        // The time appears only in the subtitle, reformatted from "2024-03-05T09:07:00" to "5 Mar
        // 2024, 09:07". The row above shows that without a time the subtitle is empty.
        QTest::newRow("up to date with a sync time")
            << false << false << true << false << true << 0 << "2024-03-05T09:07:00" << int(S::UpToDate) << "cloud_done"
            << int(T::Success) << "Up to date" << "Up to date" << "Last synced 5 Mar 2024, 09:07" << false << 0;
        QTest::newRow("updates available")
            << false << false << true << false << true << 1 << "" << int(S::UpdatesAvailable) << "sync_problem"
            << int(T::Error) << "Updates available - tap to sync" << "Updates available" << "Tap to sync" << true << 0;
        // Pending changes come before missing files: with one change and two missing files the
        // wording speaks of updates only.
        QTest::newRow("updates available while files are missing")
            << false << false << true << false << true << 1 << "" << int(S::UpdatesAvailable) << "sync_problem"
            << int(T::Error) << "Updates available - tap to sync" << "Updates available" << "Tap to sync" << true << 2;
        // A sync time is set, but the subtitle offers the retry instead of showing it. The badge
        // follows pending changes, not missing files, so it stays off.
        QTest::newRow("nothing new, but files missing")
            << false << false << true << false << true << 0 << "2024-03-05T09:07:00" << int(S::FilesMissing)
            << "sync_problem" << int(T::Error) << "3 charts not downloaded - tap to try again"
            << "3 charts not downloaded" << "Tap to try again" << false << 3;
        QTest::newRow("nothing new, one file missing")
            << false << false << true << false << true << 0 << "" << int(S::FilesMissing) << "sync_problem"
            << int(T::Error) << "1 chart not downloaded - tap to try again" << "1 chart not downloaded"
            << "Tap to try again" << false << 1;
        QTest::newRow("offline beats missing files")
            << false << false << true << false << false << 0 << "" << int(S::Offline) << "cloud_off" << int(T::Default)
            << "Offline - showing downloaded charts" << "Offline" << "Showing downloaded charts" << false << 4;
    }

    void syncStates()
    {
        QFETCH(bool, expired);
        QFETCH(bool, running);
        QFETCH(bool, hasStatus);
        QFETCH(bool, neverSynced);
        QFETCH(bool, reachable);
        QFETCH(int, pending);
        QFETCH(QString, lastSynced);
        QFETCH(int, missing);

        SyncIndicator s;
        s.setSessionExpired(expired);
        s.setSyncRunning(running);
        s.setHasStatus(hasStatus);
        s.setNeverSynced(neverSynced);
        s.setServerReachable(reachable);
        s.setPendingChanges(pending);
        s.setLastSyncedAt(lastSynced);
        s.setMissingFiles(missing);

        // QTEST looks up the expected value by column name, which is why the output columns are
        // not fetched above.
        QTEST(int(s.state()), "state");
        QTEST(s.icon(), "icon");
        QTEST(int(s.tint()), "tint");
        QTEST(s.tooltip(), "tooltip");
        QTEST(s.tileTitle(), "title");
        QTEST(s.tileSubtitle(), "subtitle");
        QTEST(s.badge(), "badge");
    }

    void syncProgress()
    {
        SyncIndicator s;
        // The spy must exist before the first setter, or the count at the end would come out too
        // low.
        QSignalSpy changed(&s, &SyncIndicator::changed);
        s.setSyncRunning(true);
        QCOMPARE(s.progressLabel(), QStringLiteral("Syncing…"));
        QVERIFY(s.progressValue() < 0); // indeterminate
        // Done is set before the total, so for a moment the indicator holds 3 of 0. Only the state
        // after both calls is checked.
        s.setProgressDone(3);
        s.setProgressTotal(10);
        QCOMPARE(s.progressLabel(), QStringLiteral("Downloading 3 of 10"));
        // 3 / 10. QCOMPARE compares doubles with a small tolerance, so the rounding of 0.3 does
        // not matter.
        QCOMPARE(s.progressValue(), 0.3);
        QCOMPARE(s.tooltip(), QStringLiteral("Downloading 3 of 10"));
        // One signal for each of the three setters called: running, done and total.
        QCOMPARE(changed.count(), 3);
    }
};

QTEST_MAIN(TestDrawerAndSync)
#include "tst_drawer_and_sync.moc"
