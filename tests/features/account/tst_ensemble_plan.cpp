// The plan and usage page's state against the fake ensemble server: the
// figures as shown, the two requests one after the other, and failures.
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/viewmodels/ensemble_plan_view_model.h"
#include "support/account_test_env.h"
#include "support/api_test_env.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

// Tests the formatting helpers alone from data rows first, then the view model against the fake
// server. There reload() asks for usage and, only if that succeeds, for the subscription; the
// state goes from Loading to Content or Error.
class TestEnsemblePlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        const qint64 mb = 1048576;
        // -1 stands for "no limit" and is shown as a sign, not as a size.
        QTest::newRow("unlimited") << qint64(-1) << u"∞"_s;
        QTest::newRow("nothing") << qint64(0) << u"0.0 MB"_s;
        QTest::newRow("5 MB") << 5 * mb << u"5.0 MB"_s;
        // Below 10 MB one decimal is shown: 9.94 becomes 9.9.
        QTest::newRow("just under 10 MB") << qint64(9.94 * mb) << u"9.9 MB"_s;
        // The number of decimals is chosen before rounding. 9.96 is still below 10, so it keeps
        // its decimal and reads 10.0, not 10.
        QTest::newRow("rounded to the nearest") << qint64(9.96 * mb) << u"10.0 MB"_s;
        QTest::newRow("15 MB") << 15 * mb << u"15 MB"_s;
        // From 10 MB up there are no decimals, so 15.6 rounds to 16.
        QTest::newRow("15.6 MB") << qint64(15.6 * mb) << u"16 MB"_s;
        // 1024 MB switches to the next unit, where the decimal returns: 1536 / 1024 gives 1.5.
        QTest::newRow("1 GB") << 1024 * mb << u"1.0 GB"_s;
        QTest::newRow("1.5 GB") << 1536 * mb << u"1.5 GB"_s;
    }
    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QTEST(plan_format::bytes(bytes), "shown");
    }

    void usageRows_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<QString>("figures");
        QTest::addColumn<double>("progress");
        QTest::newRow("half") << qint64(1) << qint64(2) << false << u"1 / 2"_s << 0.5;
        // 3 / 2 would be 1.5; the bar is capped at 1.0 while the figures still show the real
        // numbers.
        QTest::newRow("over the limit: full bar") << qint64(3) << qint64(2) << false << u"3 / 2"_s << 1.0;
        // A progress of -1 marks the endless bar. A limit of 0 gets it too, as there is no share
        // to work out from a division by zero.
        QTest::newRow("limit 0: endless bar") << qint64(0) << qint64(0) << false << u"0 / 0"_s << -1.0;
        QTest::newRow("unlimited members") << qint64(4) << qint64(-1) << false << u"4 / ∞"_s << -1.0;
        // The bytes flag formats both sides as sizes; without it they are plain counts, as in "4 /
        // ∞".
        QTest::newRow("unlimited storage") << qint64(5 * 1048576) << qint64(-1) << true << u"5.0 MB / ∞"_s << -1.0;
        QTest::newRow("storage") << qint64(50 * 1048576) << qint64(100 * 1048576) << true << u"50 MB / 100 MB"_s << 0.5;
    }
    void usageRows()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(bool, bytes);
        const QVariantMap row = EnsemblePlanViewModel::usageRow(u"X"_s, used, limit, bytes);
        QTEST(row.value(u"figures"_s).toString(), "figures");
        QTEST(row.value(u"progress"_s).toDouble(), "progress");
    }

    void tierWithoutLimitsShowsInfinity()
    {
        // A default TierInfo sets no limits, and each of the four missing values must read as
        // infinity, not as 0.
        QCOMPARE(EnsemblePlanViewModel::tierLimits(TierInfo{}),
                 u"Storage ∞ · Members ∞ · Guests ∞ · Devices/member ∞"_s);
    }

    void loadsUsageThenPlan()
    {
        ApiTestEnv env;
        const QString admin = env.server.addUser(u"alex@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        const QString guest = env.server.addUser(u"gus@example.test"_s, u"guest-pass-1"_s);
        const QString id = env.server.addEnsemble(u"Big Band"_s, admin);
        // Guests are counted apart from members: with one admin and one guest the page shows
        // Members 1 / 10 and Guests 1 / 2.
        env.server.addMember(id, guest, u"guest"_s);
        const QString title = env.server.addTitle(id, u"Tune"_s);
        // Exactly 3 * 1048576 bytes, so the used storage reads 3.0 MB.
        env.server.addFile(id, title, {}, QByteArray(3 * 1048576, 'x'), u"tune.pdf"_s);
        env.signIn(admin);
        // Declared after env, so it is destroyed before the server and client it was built on.
        AccountTestEnv account(env);
        // Drops the requests made so far, so the order checked below holds only those of reload().
        env.server.clearRequests();
        EnsemblePlanViewModel vm(AccountViewModel::of(account.repo), nullptr);
        vm.setEnsembleId(id);
        // The state is Loading before any request has been started.
        QVERIFY(vm.state() == ScreenKind::Loading);
        await(vm.reload());
        QVERIFY(vm.state() != ScreenKind::Error);
        QCOMPARE(vm.currentPlanName(), u"Free"_s);
        QStringList figures;
        for (const QVariant &row : vm.usageRows())
            figures << row.toMap().value(u"label"_s).toString() + u' ' + row.toMap().value(u"figures"_s).toString();
        QCOMPARE(figures, (QStringList{u"Storage 3.0 MB / 100 MB"_s, u"Members 1 / 10"_s, u"Guests 1 / 2"_s}));
        QStringList tiers;
        for (const QVariant &t : vm.tiers())
            tiers << t.toMap().value(u"name"_s).toString() + u'|' + t.toMap().value(u"limits"_s).toString() + u'|' +
                         (t.toMap().value(u"current"_s).toBool() ? u"Current"_s : u"Switch"_s);
        QCOMPARE(tiers, (QStringList{u"Free|Storage 100 MB · Members 10 · Guests 2 · Devices/member 2|Current"_s,
                                     u"Pro|Storage ∞ · Members ∞ · Guests ∞ · Devices/member ∞|Switch"_s}));
        QStringList order;
        for (const auto &r : env.server.requests())
            order << r.path;
        // Comparing the full list checks the order and also that reload() sends nothing else.
        QCOMPARE(order, (QStringList{u"/ensembles/"_s + id + u"/usage"_s, u"/ensembles/"_s + id + u"/subscription"_s}));

        // A current tier that no card names: every card offers "Switch".
        env.server.state().ensemble(id)->tier = u"legacy"_s;
        await(vm.reload());
        for (const QVariant &t : vm.tiers())
            QVERIFY(!t.toMap().value(u"current"_s).toBool());
    }

    void aFailedUsageSkipsThePlan()
    {
        ApiTestEnv env;
        const QString admin = env.server.addUser(u"alex@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        const QString id = env.server.addEnsemble(u"Big Band"_s, admin);
        env.signIn(admin);
        AccountTestEnv account(env);
        env.server.clearRequests();
        EnsemblePlanViewModel vm(AccountViewModel::of(account.repo), nullptr);
        vm.setEnsembleId(id);
        // A reply that lacks a group fails like any other failure.
        fake::Fault partial;
        // The status is a success, so the failure has to come from reading the body, which has
        // storage and members but no guests.
        partial.status = 200;
        partial.body = R"({"storage": {"used_bytes": 1, "limit_bytes": 2}, "members": {"count": 1, "limit": 3}})";
        env.server.inject("GET", u"/ensembles/"_s + id + u"/usage"_s, partial);
        await(vm.reload());
        QCOMPARE(vm.state(), ScreenKind::Error);
        // No subscription request went out, which shows that the plan waits for a good usage
        // reply.
        QCOMPARE(env.server.count("GET", u"/ensembles/"_s + id + u"/subscription"_s), 0);

        // Faults go so the retry can succeed, and the old requests go so the count at the end
        // covers the retry alone.
        env.server.clearFaults();
        env.server.clearRequests();
        // start() is not awaited: it must replace Error with Loading before it returns, and the
        // reply arrives only once QTRY_COMPARE runs the event loop.
        vm.start();
        QCOMPARE(vm.state(), ScreenKind::Loading);
        QTRY_COMPARE(vm.state(), ScreenKind::Content);
        // One usage and one subscription request: the retry runs the whole sequence again, once.
        QCOMPARE(env.server.requests().size(), 2);
    }
};

QTEST_MAIN(TestEnsemblePlan)
#include "tst_ensemble_plan.moc"
