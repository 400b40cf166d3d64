// The sync page of an ensemble on real QML against the fake server: the
// status texts for the server's previews, the button that follows a running
// sync's progress (also one started before the page opened), and the
// outcome and failure messages.
#include "core/util/format_date.h"
#include "features/ensemble/viewmodels/ensemble_sync_view_model.h"
#include "support/member_ensemble_env.h"
#include "support/qml_window.h"
#include "support/quick_items.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

class TestEnsembleSyncPage : public QObject {
    Q_OBJECT

    std::unique_ptr<MemberEnsembleEnv> env;
    std::unique_ptr<QmlWindow> w;

    QString snapshotPath() const { return u"/ensembles/"_s + env->id + u"/sync"_s; }
    QString previewPath() const { return u"/ensembles/"_s + env->id + u"/sync/preview"_s; }

    void openPage()
    {
        w = std::make_unique<QmlWindow>(u"EnsembleSyncPage { anchors.fill: parent; ensembleId: \""_s + env->id +
                                            u"\" }\nNoticeHost {}"_s,
                                        QSize(1000, 720), env->services.get());
        QVERIFY2(w->ok(), qPrintable(w->errors()));
    }
    QObject *vm() const { return w->find<QObject>(u"ensembleSyncViewModel"_s); }
    QString text(const QString &name) const
    {
        QQuickItem *item = w->find(name);
        return item && item->isVisible() ? item->property("text").toString() : u"<hidden>"_s;
    }
    QQuickItem *button() const { return w->find(u"syncNowButton"_s); }
    // Ready, the first check answered (or failed), and no check or sync runs.
    bool idle() const
    {
        return vm() && vm()->property("ready").toBool() && !vm()->property("running").toBool() &&
               (vm()->property("statusKind").toString() != u"lastSynced"_s || !vm()->property("message").toString().isEmpty());
    }
    // Signs in and switches to the ensemble, then waits for the switch's own
    // status check: its preview request would otherwise meet the faults and
    // holds that a test sets up for the page's check.
    void start()
    {
        env->start();
        QTRY_VERIFY(env->repo->syncStatus().has_value());
    }
    QString lastSynced() const
    {
        return formatDateTimeString(await(env->account->lastSyncedAt(env->id)).value_or(u"<never>"_s));
    }

private Q_SLOTS:
    void init() { env = std::make_unique<MemberEnsembleEnv>(); }
    void cleanup()
    {
        w.reset();
        env.reset();
    }

    void downloadSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing") << qint64(0) << u"0 MB"_s;
        QTest::newRow("a few bytes") << qint64(5) << u"0 KB"_s;
        QTest::newRow("just under a megabyte") << qint64(1048575) << u"1024 KB"_s;
        QTest::newRow("a megabyte") << qint64(1048576) << u"1.0 MB"_s;
        QTest::newRow("one and a half") << qint64(1572864) << u"1.5 MB"_s;
    }
    void downloadSizes()
    {
        QFETCH(qint64, bytes);
        QTEST(EnsembleSyncViewModel::fmtBytes(bytes), "shown");
    }

    // What the status shows for each preview the server gives (or fails to).
    void previewTexts_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QByteArray>("preview"); // "" for a failed check
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle"); // "<last>": the formatted last sync time
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("failure"); // the server's message when the check fails
        QTest::newRow("never synced, nothing pending")
            << false << QByteArray(R"({"changes": {"total": 0}})") << u"Everything's up to date."_s
            << u"Never synced on this device"_s << u"<hidden>"_s << QString();
        QTest::newRow("up to date though bytes are named")
            << true << QByteArray(R"({"changes": {"total": 0}, "download": {"blob_bytes": 5000}})")
            << u"Everything's up to date."_s << u"Last synced <last>"_s << u"<hidden>"_s << QString();
        QTest::newRow("pending without new charts or setlists")
            << true << QByteArray(R"({"changes": {"total": 2}})") << u"Updates to existing charts."_s
            << u"last synced <last>"_s << u"<hidden>"_s << QString();
        QTest::newRow("one chart and one setlist, never synced")
            << false
            << QByteArray(R"({"changes": {"titles": 1, "setlists": 1, "total": 2}, "download": {"blob_bytes": 1048575}})")
            << u"1 new chart and 1 updated setlist."_s << u"1024 KB to download"_s << u"<hidden>"_s << QString();
        QTest::newRow("three charts")
            << true << QByteArray(R"({"changes": {"titles": 3, "total": 3}, "download": {"blob_bytes": 1048576}})")
            << u"3 new charts."_s << u"1.0 MB to download · last synced <last>"_s << u"<hidden>"_s << QString();
        QTest::newRow("pending, nothing to say")
            << false << QByteArray(R"({"changes": {"total": 1}})") << u"Updates to existing charts."_s << u"<hidden>"_s
            << u"<hidden>"_s << QString();
        QTest::newRow("failed check after a sync")
            << true << QByteArray() << u"Last synced"_s << u"<last>"_s
            << u"Could not check for updates: Down for a moment"_s << u"Down for a moment"_s;
        QTest::newRow("failed check, never synced")
            << false << QByteArray() << u"Last synced"_s << u"Never"_s
            << u"Could not check for updates: Down for a moment"_s << u"Down for a moment"_s;
        // Control characters and a right-to-left override in the server's
        // words do not break or reverse the page's line.
        QTest::newRow("failed check, the server's words hold controls")
            << true << QByteArray() << u"Last synced"_s << u"<last>"_s
            << u"Could not check for updates: Bad thing [2J tambrel: [1000] FORGED ERROR"_s
            << u"Bad\nthing\x1b[2J\r\ntambrel: [1000] \u202eFORGED ERROR"_s;
    }
    void previewTexts()
    {
        QFETCH(bool, synced);
        QFETCH(QByteArray, preview);
        QFETCH(QString, subtitle);
        QFETCH(QString, failure);
        env->addChart(u"Blue Train"_s, env->trumpet);
        start();
        if (synced)
            env->syncNow();
        fake::Fault answer = fake::Fault::error(503, u"unavailable"_s, failure);
        if (!preview.isEmpty()) {
            answer.status = 200;
            answer.body = preview;
        }
        env->api.server.inject("GET", previewPath(), answer);

        openPage();
        QTRY_VERIFY(idle());
        QTEST(text(u"syncStatusTitle"_s), "title");
        QCOMPARE(text(u"syncStatusSubtitle"_s), subtitle.replace(u"<last>"_s, lastSynced()));
        QTEST(text(u"syncMessage"_s), "message");
        if (QQuickItem *message = w->find(u"syncMessage"_s); message->isVisible())
            QCOMPARE(message->property("lineCount").toInt(), 1);
        QCOMPARE(text(u"syncNowButton"_s), u"Sync now"_s);
        QVERIFY(button()->isEnabled());
    }

    // Until the first check answers: the last sync time, and the button busy
    // beside "Sync now".
    void beforeTheFirstPreviewThePageShowsTheLastSync()
    {
        start();
        env->api.server.hold("GET", previewPath());
        openPage();
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        QTRY_COMPARE(text(u"syncStatusSubtitle"_s), u"Never"_s);
        QCOMPARE(text(u"syncStatusTitle"_s), u"Last synced"_s);
        QCOMPARE(text(u"syncNowButton"_s), u"Sync now"_s);
        QVERIFY(!button()->isEnabled());
        QVERIFY(w->find(u"syncButtonRing"_s)->isVisible());
        env->api.server.release();
        QTRY_VERIFY(idle());
        // The parts are the only news of an ensemble without charts.
        QCOMPARE(text(u"syncStatusTitle"_s), u"Updates to existing charts."_s);
    }

    // The button shows the sync's steps and stays disabled; the outcome
    // follows; a second sync that downloads nothing says so too.
    void aSyncShowsItsProgressOnTheButton()
    {
        auto &s = env->api.server;
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        const QString b = env->addChart(u"Ballad"_s, env->trumpet);
        const QString fileA = s.state().ensemble(env->id)->title(a)->files.first().id;
        const QString fileB = s.state().ensemble(env->id)->title(b)->files.first().id;
        start();
        openPage();
        QTRY_VERIFY(idle());
        QCOMPARE(text(u"syncStatusTitle"_s), u"2 new charts."_s);

        s.hold("GET", snapshotPath());
        s.hold("GET", u"/files/"_s + fileA + u"/download"_s);
        s.hold("GET", u"/files/"_s + fileB + u"/download"_s);
        clickItem(w->window(), button());
        QTRY_COMPARE(text(u"syncNowButton"_s), u"Syncing…"_s);
        QVERIFY(!button()->isEnabled());
        QCOMPARE(vm()->property("progressValue").toDouble(), -1.0);

        s.release("GET", snapshotPath());
        QTRY_COMPARE(text(u"syncNowButton"_s), u"Downloading 0 of 2"_s);
        QCOMPARE(vm()->property("progressValue").toDouble(), 0.0);
        s.release();
        QTRY_COMPARE(text(u"syncMessage"_s), u"Synced 2 charts - 2 downloaded, 0 already on this device."_s);
        QTRY_VERIFY(idle());
        QCOMPARE(text(u"syncNowButton"_s), u"Sync now"_s);
        QCOMPARE(text(u"syncStatusTitle"_s), u"Everything's up to date."_s);
        QCOMPARE(text(u"syncStatusSubtitle"_s), u"Last synced "_s + lastSynced());

        clickItem(w->window(), button());
        QTRY_COMPARE(text(u"syncMessage"_s), u"Synced 2 charts - 0 downloaded, 2 already on this device."_s);
    }

    // A sync started elsewhere (or by a page since left) shows here and
    // keeps the button from starting another; it ends without a failure.
    void aSyncRunningBeforeThePageOpenedShowsItsLabel()
    {
        auto &s = env->api.server;
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        const QString fileA = s.state().ensemble(env->id)->title(a)->files.first().id;
        start();
        openPage();
        QTRY_VERIFY(idle());
        s.hold("GET", u"/files/"_s + fileA + u"/download"_s);
        clickItem(w->window(), button());
        QTRY_COMPARE(text(u"syncNowButton"_s), u"Downloading 0 of 1"_s);
        w.reset();

        openPage();
        QTRY_VERIFY(vm()->property("ready").toBool());
        QTRY_COMPARE(text(u"syncNowButton"_s), u"Downloading 0 of 1"_s);
        QVERIFY(!button()->isEnabled());
        s.release();
        QTRY_VERIFY(idle());
        QCOMPARE(text(u"syncNowButton"_s), u"Sync now"_s);
        QCOMPARE(text(u"syncMessage"_s), u"<hidden>"_s);
        QTRY_COMPARE(text(u"syncStatusTitle"_s), u"Everything's up to date."_s);
        QCOMPARE(await(env->account->cachedTitleNames(env->id)).value(a), u"Blue Train"_s);
    }

    // The server's own words, or a sentence of ours: never a class name, a
    // status code or what the network or JSON library said.
    void aFailedSyncSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("the server's message") << u"message"_s << u"Sync failed: The server broke"_s;
        QTest::newRow("an error without a message")
            << u"bare 500"_s << u"Sync failed: The server ran into a problem. Try again later."_s;
        QTest::newRow("a redirect") << u"302"_s << u"Sync failed: The server could not do this. Try again later."_s;
        QTest::newRow("a reply that is not JSON")
            << u"not json"_s << u"Sync failed: An answer from the server could not be read."_s;
        QTest::newRow("no connection")
            << u"drop"_s << u"Sync failed: The server could not be reached. Check your connection and try again."_s;
    }
    void aFailedSyncSaysWhy()
    {
        QFETCH(QString, fault);
        start();
        openPage();
        QTRY_VERIFY(idle());
        fake::Fault f = fake::Fault::error(500, u"boom"_s, u"The server broke"_s);
        if (fault == u"bare 500"_s)
            f.body.clear();
        if (fault == u"302"_s) {
            f.status = 302;
            f.body.clear();
            f.headers = {{"Location", (env->api.server.storageUrl() + u"/elsewhere"_s).toUtf8()}};
        }
        if (fault == u"not json"_s) {
            f.status = 200;
            f.body = "{\"parts\": [";
        }
        if (fault == u"drop"_s)
            f = fake::Fault{.drop = true};
        env->api.server.inject("GET", snapshotPath(), f);
        QVERIFY(text(u"syncStatusTitle"_s) != u"Last synced"_s);
        clickItem(w->window(), button());
        QTRY_VERIFY(text(u"syncMessage"_s).startsWith(u"Sync failed: "_s));
        QTEST(text(u"syncMessage"_s), "message");
        QTRY_VERIFY(idle());
        QVERIFY(button()->isEnabled());
        // The check before the sync no longer stands: the page tells when
        // the copy was last synced, never "up to date".
        QCOMPARE(text(u"syncStatusTitle"_s), u"Last synced"_s);
        QCOMPARE(text(u"syncStatusSubtitle"_s), u"Never"_s);
    }

    // A "200 OK" that holds no content list is no snapshot: the sync fails as
    // for a reply it cannot read, and the offline copy stays whole.
    void aReplyWithoutTheListsKeepsTheCache_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("{}") << QByteArray("{}");
        QTest::newRow("[]") << QByteArray("[]");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("only a cursor") << QByteArray(R"({"version":9,"cursor":"v9"})");
        QTest::newRow("only the member's marks") << QByteArray(R"({"tacets":[],"my_parts":[],"my_setlists":[]})");
    }
    void aReplyWithoutTheListsKeepsTheCache()
    {
        QFETCH(QByteArray, body);
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        start();
        QCOMPARE(env->syncNow().value(u"downloaded"_s).toInt(), 1);
        const std::optional<QString> synced = await(env->account->lastSyncedAt(env->id));
        openPage();
        QTRY_VERIFY(idle());

        fake::Fault reply;
        reply.status = 200;
        reply.body = body;
        env->api.server.inject("GET", snapshotPath(), reply);
        clickItem(w->window(), button());
        QTRY_VERIFY(text(u"syncMessage"_s).startsWith(u"Sync failed: "_s));
        QCOMPARE(text(u"syncMessage"_s), u"Sync failed: An answer from the server could not be read."_s);
        QTRY_VERIFY(idle());
        QCOMPARE(text(u"syncStatusTitle"_s), u"Last synced"_s);
        QCOMPARE(text(u"syncStatusSubtitle"_s), lastSynced());

        const QList<RemoteTitle> titles = await(env->account->cachedTitles(env->id));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first().id, a);
        QCOMPARE(await(env->account->missingFiles(env->id)), 0);
        QCOMPARE(await(env->account->cachedMyPartIds(env->id)), QStringList{env->trumpet});
        QCOMPARE(await(env->account->lastSyncedAt(env->id)), synced);
    }

    // Files left without their bytes are never told as up to date: the page
    // counts them and says that "Sync now" tries them again.
    void missingFilesAreNotToldAsUpToDate()
    {
        auto &s = env->api.server;
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        const QString b = env->addChart(u"Ballad"_s, env->trumpet);
        const QString fileB = s.state().ensemble(env->id)->title(b)->files.first().id;
        Q_UNUSED(a);
        start();
        openPage();
        QTRY_VERIFY(idle());
        s.inject("GET", u"/files/"_s + fileB + u"/download"_s, fake::Fault::error(500, u"boom"_s));

        clickItem(w->window(), button());
        QTRY_COMPARE(text(u"syncMessage"_s), u"Synced 2 charts - 1 downloaded, 0 already on this device."_s);
        QTRY_VERIFY(idle());
        QCOMPARE(text(u"syncStatusTitle"_s), u"1 chart is not downloaded yet."_s);
        QCOMPARE(text(u"syncStatusSubtitle"_s), u"\"Sync now\" tries it again · last synced "_s + lastSynced());
        QCOMPARE(w->find(u"syncStatusIcon"_s)->property("name").toString(), u"sync_problem"_s);

        s.clearFaults();
        clickItem(w->window(), button());
        QTRY_COMPARE(text(u"syncMessage"_s), u"Synced 2 charts - 1 downloaded, 1 already on this device."_s);
        QTRY_VERIFY(idle());
        QCOMPARE(text(u"syncStatusTitle"_s), u"Everything's up to date."_s);
    }

    // A refused refresh: the card says the downloaded charts keep working.
    void anExpiredSessionShowsItsCard()
    {
        start();
        env->api.server.expireAccessTokens();
        env->api.server.inject("POST", u"/auth/refresh"_s, fake::Fault::error(401, u"invalid_token"_s));
        openPage();
        QTRY_VERIFY(idle());
        QTRY_VERIFY(w->find(u"syncSessionExpired"_s)->isVisible());
        QVERIFY(w->visibleTexts(w->find(u"syncSessionExpired"_s)).contains(u"Your session has expired"_s));
        QVERIFY(button()->isEnabled());
    }
};

QTEST_MAIN(TestEnsembleSyncPage)
#include "tst_ensemble_sync_page.moc"
