// The member's setlists and running order of an ensemble on real QML, driven
// by real mouse events, over a real encrypted cache that a real sync filled
// from the fake server: the list with its search and subtitles, the running
// order with its pills, the reader position each tap leaves behind, the empty
// and error views, and the reloads after a sync (also one that ends while
// the screen is still reading).
#include "app/router.h"
#include "core/util/format_date.h"
#include "features/ensemble/views/ensemble_setlist_playback.h"
#include "support/member_ensemble_env.h"
#include "support/qml_window.h"
#include "support/quick_items.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

class TestEnsembleSetlistPlayback : public QObject {
    Q_OBJECT

    std::unique_ptr<MemberEnsembleEnv> env;
    std::unique_ptr<QmlWindow> w;

    QQuickItem *shown(const QString &name) const
    {
        QQuickItem *item = w->findVisible(name);
        return item && item->width() > 0 && item->height() > 0 && effectiveOpacity(item) > 0.99 ? item : nullptr;
    }
    void click(const QString &name)
    {
        QQuickItem *item = nullptr;
        QTRY_VERIFY2((item = shown(name)) != nullptr, qPrintable(name));
        QQuickTest::qWaitForPolish(w->window());
        clickItem(w->window(), item);
    }
    void open(const QString &qml)
    {
        w = std::make_unique<QmlWindow>(qml + u"\nNoticeHost {}"_s, QSize(1000, 720), env->services.get());
        QVERIFY2(w->ok(), qPrintable(w->errors()));
        w->services().router()->go(u"/setlists"_s);
    }
    void openList()
    {
        open(u"EnsembleSetlistsBody { anchors.fill: parent; ensembleId: \""_s + env->id + u"\" }"_s);
    }
    void openRunningOrder(const QString &setlistId)
    {
        open(u"EnsembleSetlistView { anchors.fill: parent; ensembleId: \""_s + env->id + u"\"; setlistId: \""_s +
             setlistId + u"\"; name: \"Gig\" }"_s);
    }
    // The shown rows whose objectName starts with `prefix`, in list order:
    // each row's shown labels (not its icons) joined by "|".
    QStringList rows(const QString &listName, const QString &prefix) const
    {
        static const QStringList labels{u"ensembleSetlistCardTitle"_s, u"ensembleSetlistCardSubtitle"_s,
                                        u"ensembleRunningOrderPosition"_s, u"ensembleRunningOrderName"_s,
                                        u"ensembleRunningOrderPill"_s};
        auto *list = qobject_cast<QQuickItem *>(shown(listName));
        if (!list)
            return {u"<no list>"_s};
        QList<QQuickItem *> items;
        const auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *child : content->childItems()) {
            if (child->objectName().startsWith(prefix) && child->isVisible())
                items << child;
        }
        std::sort(items.begin(), items.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        QStringList out;
        for (QQuickItem *item : items) {
            QStringList texts;
            for (const QString &name : labels) {
                auto *label = item->findChild<QQuickItem *>(name);
                if (label && label->isVisible())
                    texts << label->property("text").toString();
            }
            out << texts.join(u'|');
        }
        return out;
    }
    QString storedPosition() const { return await(env->account->lastOpenedReader(env->id)).value_or(u"<none>"_s); }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<MemberEnsembleEnv>();
    }
    void cleanup()
    {
        w.reset();
        env.reset();
    }

    void subtitles_data()
    {
        QTest::addColumn<std::optional<QString>>("eventDate");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("subtitle");
        const QString created = u"Created: "_s + formatDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 7)));
        QTest::newRow("event date") << std::optional<QString>(u"Sat 12 April"_s) << true << u"Sat 12 April"_s;
        QTest::newRow("empty event date") << std::optional<QString>(u""_s) << true << created;
        QTest::newRow("no event date") << std::optional<QString>() << true << created;
        QTest::newRow("neither") << std::optional<QString>(u""_s) << false << QString();
    }
    void subtitles()
    {
        QFETCH(std::optional<QString>, eventDate);
        QFETCH(bool, created);
        RemoteSetlist s{u"s"_s, u"Gig"_s, eventDate, std::nullopt};
        if (created)
            s.createdAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7));
        QTEST(EnsembleSetlistsBodyViewModel::subtitleFor(s), "subtitle");
    }

    // Newest first, searched without case; a tap stores the setlist from its
    // first chart and goes to the reader.
    void theListSearchesAndOpensASetlistInTheReader()
    {
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        auto &s = env->api.server;
        const QString rehearsal = s.addSetlist(env->id, u"Rehearsal"_s, {a});
        const QString gig = s.addSetlist(env->id, u"Summer Gig"_s, {a});
        s.state().ensemble(env->id)->setlist(gig)->eventDate = u"Sat 12 April"_s;
        s.state().ensemble(env->id)->setlist(gig)->createdAt = QDateTime::currentDateTime().addDays(1);
        env->start();
        env->syncNow();

        openList();
        QTRY_COMPARE(rows(u"ensembleSetlistsList"_s, u"ensembleSetlistCard_"_s).size(), 2);
        const QStringList shownRows = rows(u"ensembleSetlistsList"_s, u"ensembleSetlistCard_"_s);
        QCOMPARE(shownRows.first(), u"Summer Gig|Sat 12 April"_s);
        QVERIFY2(shownRows.last().startsWith(u"Rehearsal|Created: "_s), qPrintable(shownRows.last()));

        click(u"ensembleSetlistsSearch"_s);
        typeText(w->window(), u"GIG"_s);
        QTRY_COMPARE(rows(u"ensembleSetlistsList"_s, u"ensembleSetlistCard_"_s), QStringList{u"Summer Gig|Sat 12 April"_s});
        typeText(w->window(), u"x"_s);
        QTRY_VERIFY(shown(u"ensembleSetlistsNoResults"_s));
        QVERIFY(w->visibleTexts(shown(u"ensembleSetlistsNoResults"_s)).contains(u"No results"_s));
        click(u"noResultsClear"_s);
        QTRY_COMPARE(rows(u"ensembleSetlistsList"_s, u"ensembleSetlistCard_"_s).size(), 2);

        click(u"ensembleSetlistCard_Rehearsal"_s);
        QTRY_COMPARE(w->services().router()->location(), u"/"_s);
        QCOMPARE(storedPosition(), u"setlist|"_s + rehearsal + u"|0|"_s);
    }

    // Removed titles keep their row, a title without a file has the member's
    // tacet or "No part", one whose files exist has no pill even when the
    // member's part is tacet. A tap stores position and title.
    void theRunningOrderShowsEachChartWithItsPill()
    {
        auto &s = env->api.server;
        const QString blue = env->addChart(u"Blue Train"_s, env->trumpet);
        const QString gone = env->addChart(u"Old Tune"_s, env->trumpet);
        const QString rest = s.addTitle(env->id, u"Ballad"_s);
        const QString none = s.addTitle(env->id, u"Vocal Feature"_s);
        const QString pianoOnly = env->addChart(u"Piano Solo"_s, env->piano);
        fake::Ensemble &e = *s.state().ensemble(env->id);
        e.title(gone)->deleted = true;
        e.title(rest)->tacets.insert(env->trumpet, u"Rest"_s);
        e.title(pianoOnly)->tacets.insert(env->trumpet, QString());
        const QString gig = s.addSetlist(env->id, u"Gig"_s, {blue, gone, rest, none, pianoOnly});
        env->start();
        env->syncNow();

        openRunningOrder(gig);
        QTRY_COMPARE(rows(u"ensembleRunningOrderList"_s, u"ensembleRunningOrderRow_"_s),
                     (QStringList{u"1|Blue Train"_s, u"2|Old Tune|Removed"_s, u"3|Ballad|Tacet"_s,
                                  u"4|Vocal Feature|No part"_s, u"5|Piano Solo"_s}));
        QCOMPARE(w->find(u"appBarTitle"_s)->property("text").toString(), u"Gig"_s);

        click(u"ensembleRunningOrderRow_4"_s);
        QTRY_COMPARE(w->services().router()->location(), u"/"_s);
        QCOMPARE(storedPosition(), u"setlist|"_s + gig + u"|4|"_s + pianoOnly);
    }

    void withoutSetlists_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("message");
        QTest::newRow("member") << false << u"Setlists shared by your ensemble admins will appear here."_s;
        QTest::newRow("admin") << true
                               << u"Create a setlist to plan a rehearsal or gig - members page through it in order."_s;
    }
    void withoutSetlists()
    {
        QFETCH(bool, admin);
        env->addChart(u"Blue Train"_s, env->trumpet);
        env->start(admin);
        env->syncNow();
        openList();
        QTRY_VERIFY(shown(u"ensembleSetlistsEmpty"_s));
        const QStringList texts = w->visibleTexts(shown(u"ensembleSetlistsEmpty"_s));
        QVERIFY(texts.contains(u"No setlists yet"_s));
        QTEST(shown(u"ensembleSetlistsEmpty"_s)->findChild<QQuickItem *>(u"emptyStateMessage"_s)->property("text").toString(),
              "message");
        // The shared empty view shows its action only with a label.
        QCOMPARE(texts.contains(u"Manage setlists"_s), admin);
    }

    // The first read waits on the server (the cache is still empty) while a
    // sync completes: the list reloads from the cache at once, and the late
    // (failed) answer of the first read changes nothing.
    void aSyncThatEndsWhileTheListLoadsReloadsIt()
    {
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        env->api.server.addSetlist(env->id, u"Rehearsal"_s, {a});
        env->start();
        const QString listPath = u"/ensembles/"_s + env->id + u"/setlists"_s;
        env->api.server.hold("GET", listPath);

        openList();
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        QVERIFY(shown(u"ensembleSetlistsSpinner"_s));
        env->syncNow();
        QTRY_COMPARE(rows(u"ensembleSetlistsList"_s, u"ensembleSetlistCard_"_s).size(), 1);

        env->api.server.inject("GET", listPath, fake::Fault::error(503, u"unavailable"_s, u"Down for a moment"_s));
        env->api.server.release();
        // Measures the absence of an event: nothing shows that the late answer
        // was dropped, so it is given its round trip on loopback before looking.
        QTest::qWait(200);
        QVERIFY(!shown(u"ensembleSetlistsError"_s));
        QCOMPARE(rows(u"ensembleSetlistsList"_s, u"ensembleSetlistCard_"_s).size(), 1);
    }

    // Nothing cached and no server: the error view with the offline text; its
    // retry reads again once the server answers.
    void anEmptyCacheOfflineShowsTheErrorUntilRetried()
    {
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        env->api.server.addSetlist(env->id, u"Rehearsal"_s, {a});
        env->start();
        fake::Fault down;
        down.drop = true;
        env->api.server.inject("GET", u"/ensembles/"_s + env->id + u"/setlists"_s, down);
        openList();
        QTRY_VERIFY(shown(u"ensembleSetlistsError"_s));
        const QStringList texts = w->visibleTexts(shown(u"ensembleSetlistsError"_s));
        QVERIFY(texts.contains(u"Couldn't load the setlists"_s));
        QVERIFY2(texts.contains(u"You're offline. This screen needs a connection - your synced charts still work in "
                                u"Library and Setlists."_s),
                 qPrintable(texts.join(u'\n')));

        env->api.server.clearFaults();
        click(u"emptyStateAction"_s);
        QTRY_COMPARE(rows(u"ensembleSetlistsList"_s, u"ensembleSetlistCard_"_s).size(), 1);
    }

    // A sync while the running order is open shows the new order; a setlist
    // the sync took away shows the error view when the server cannot give it.
    void aSyncReloadsTheOpenRunningOrder()
    {
        auto &s = env->api.server;
        const QString a = env->addChart(u"Blue Train"_s, env->trumpet);
        const QString b = env->addChart(u"Ballad"_s, env->trumpet);
        const QString gig = s.addSetlist(env->id, u"Gig"_s, {a, b});
        env->start();
        env->syncNow();
        openRunningOrder(gig);
        QTRY_COMPARE(rows(u"ensembleRunningOrderList"_s, u"ensembleRunningOrderRow_"_s),
                     (QStringList{u"1|Blue Train"_s, u"2|Ballad"_s}));

        s.state().ensemble(env->id)->setlist(gig)->titleIds = {b, a};
        env->syncNow();
        QTRY_COMPARE(rows(u"ensembleRunningOrderList"_s, u"ensembleRunningOrderRow_"_s),
                     (QStringList{u"1|Ballad"_s, u"2|Blue Train"_s}));

        s.state().ensemble(env->id)->setlists.clear();
        env->syncNow();
        QTRY_VERIFY(shown(u"ensembleRunningOrderError"_s));
        QVERIFY(w->visibleTexts(shown(u"ensembleRunningOrderError"_s)).contains(u"Couldn't load this setlist"_s));
    }
};

QTEST_MAIN(TestEnsembleSetlistPlayback)
#include "tst_ensemble_setlist_playback.moc"
