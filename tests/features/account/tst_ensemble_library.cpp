// The member's chart list and the server PDF viewer on real QML over a real
// encrypted cache filled by a real sync from the fake server: the rows and
// their pills, search and sort, opening the reader at a title, reloading
// after syncs (also one that ends while the list loads), and the viewer's
// bytes from the cache or the server.
#include "app/router.h"
#include "features/account/viewmodels/ensemble_charts_view_model.h"
#include "features/account/views/server_pdf_viewer_page.h"
#include "support/api_test_env.h"
#include "support/content_ensemble_reads.h"
#include "support/quick_harness.h"
#include "support/quick_items.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
// The first item named `name` below `from` that is on screen.
QQuickItem *findShown(QQuickItem *from, const QString &name)
{
    if (!from || !from->isVisible())
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findShown(child, name))
            return found;
    }
    return nullptr;
}

const QByteArray kListQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 800; height: 700
    property string ensembleId
    EnsembleChartsBody { anchors.fill: parent; ensembleId: root.ensembleId }
}
)";

const QByteArray kViewerQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 800; height: 700
    property string fileId
    property string blobSha
    ServerPdfViewerPage { anchors.fill: parent; fileId: root.fileId; blobSha: root.blobSha; name: "Trumpet" }
}
)";

// Three titles made a day apart (Blue Bossa newest): one with the member's
// file, one where the member's trumpet is tacet, one without any file.
struct LibraryEnv {
    LibraryEnv()
    {
        admin = api.server.addUser(u"admin@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        member = api.server.addUser(u"sam@example.test"_s, u"member-pass-1"_s, u"Sam"_s);
        id = api.server.addEnsemble(u"Band"_s, admin);
        trumpet = api.server.addPart(id, u"Trumpet"_s);
        api.server.addMember(id, member, u"user"_s, {trumpet});
        autumn = api.server.addTitle(id, u"Autumn Leaves"_s);
        chart = FakeEnsembleServer::pdf(u"Autumn Leaves, trumpet"_s);
        autumnFile = api.server.addFile(id, autumn, trumpet, chart, u"Autumn Leaves - Trumpet.pdf"_s);
        cantaloupe = api.server.addTitle(id, u"Cantaloupe Island"_s);
        bossa = api.server.addTitle(id, u"Blue Bossa"_s);
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
        server().title(autumn)->createdAt = base;
        server().title(cantaloupe)->createdAt = base.addDays(1);
        server().title(bossa)->createdAt = base.addDays(2);
        server().title(bossa)->tacets.insert(trumpet, QString());
        api.signIn(member);
        host.known = {id};
        host.current = id;
        EnsembleReads::setFactoryForTests([r = reads] { return r; });
    }
    ~LibraryEnv()
    {
        EnsembleReads::setFactoryForTests(nullptr);
        // Work the screens started and nobody awaits ends before the server,
        // the client and the database go.
        QTest::qWaitFor([&] { return reads.use_count() == 1; }, 30000);
    }

    fake::Ensemble &server() { return *api.server.state().ensemble(id); }
    void sync() { await(reads->sync().syncEnsemble(id)); }

    DbTestEnv db;
    ApiTestEnv api;
    TestEnsembleHost host;
    std::shared_ptr<ContentEnsembleReads> reads = std::make_shared<ContentEnsembleReads>(host, api.client.get());
    QString admin, member, id, trumpet, autumn, autumnFile, cantaloupe, bossa;
    QByteArray chart;
};

struct ListUi {
    explicit ListUi(const QString &ensembleId) { ok = ui.load(kListQml, {{u"ensembleId"_s, ensembleId}}); }
    EnsembleChartsViewModel *vm() const { return ui.find<EnsembleChartsViewModel>(u"ensembleChartsViewModel"_s); }
    bool settled() const
    {
        return QTest::qWaitFor([&] { return vm() && !vm()->loading(); }, 30000);
    }
    QQuickItem *item(const QString &name) const { return findShown(ui.window()->contentItem(), name); }
    // The rows on screen, in their order, with their pills.
    QStringList rows() const
    {
        QStringList out;
        EnsembleChartsViewModel *m = vm();
        for (int row = 0; row < m->filteredModel()->rowCount(); ++row) {
            const QModelIndex at = m->filteredModel()->index(row, 0);
            const QString pill = at.data(EnsembleTitleRowsModel::PillRole).toString();
            out << at.data(EnsembleTitleRowsModel::NameRole).toString() + (pill.isEmpty() ? QString() : u" ("_s + pill + u')');
        }
        return out;
    }

    QuickHarness ui;
    bool ok = false;
};
} // namespace

class TestEnsembleLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Router::instance()->go(u"/"_s); }

    // Newest first; only titles without any file carry a pill; a tap stores
    // the reader position and goes to the reader.
    void listsTheChartsAndOpensTheReaderAtOne()
    {
        LibraryEnv env;
        env.sync();
        ListUi l(env.id);
        QVERIFY(l.ok);
        QVERIFY(l.settled());
        QAbstractItemModelTester tester(l.vm()->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(l.rows(), (QStringList{u"Blue Bossa (Tacet)"_s, u"Cantaloupe Island (No part)"_s, u"Autumn Leaves"_s}));

        l.vm()->setSortValue(int(ItemSort::nameAsc));
        QCOMPARE(l.rows(), (QStringList{u"Autumn Leaves"_s, u"Blue Bossa (Tacet)"_s, u"Cantaloupe Island (No part)"_s}));

        Router::instance()->go(u"/library"_s);
        QTRY_VERIFY(l.item(u"ensembleChartRow_Cantaloupe Island"_s));
        l.ui.settle(50);
        l.ui.click(l.item(u"ensembleChartRow_Cantaloupe Island"_s));
        QTRY_COMPARE(Router::instance()->location(), u"/"_s);
        QCOMPARE(await(env.reads->lastOpenedReader(env.id)), u"browse||0|%1"_s.arg(env.cantaloupe));
    }

    // A sync that adds a title while the list is shown reloads it, and the
    // search typed before it keeps filtering the new list.
    void aSyncReloadsTheListAndKeepsTheSearch()
    {
        LibraryEnv env;
        env.sync();
        ListUi l(env.id);
        QVERIFY(l.settled());
        QQuickItem *search = l.item(u"ensembleChartsSearch"_s);
        QVERIFY(search);
        l.ui.click(search);
        typeText(l.ui.window(), u"blue"_s);
        QTRY_COMPARE(l.rows(), QStringList{u"Blue Bossa (Tacet)"_s});

        env.api.server.addTitle(env.id, u"Blue in Green"_s);
        QSignalSpy states(l.vm(), &EnsembleChartsViewModel::stateChanged);
        env.sync();
        // The spinner shows while it reloads.
        QVERIFY(states.count() >= 1);
        QVERIFY(l.settled());
        QCOMPARE(l.rows(), (QStringList{u"Blue in Green (No part)"_s, u"Blue Bossa (Tacet)"_s}));
        QCOMPARE(search->property("text").toString(), u"blue"_s);

        l.ui.click(search);
        typeText(l.ui.window(), u"zzz"_s);
        QTRY_VERIFY(l.item(u"ensembleChartsNoResults"_s));
        l.ui.settle(50);
        l.ui.click(l.item(u"noResultsClear"_s));
        QTRY_COMPARE(l.rows().size(), 4);
    }

    // The list listens for syncs from its start: a sync that ends while its
    // first load waits for the server reloads it from the cache, and the late
    // answer of the first load is dropped.
    void aSyncThatEndsWhileTheListLoadsIsNotMissed()
    {
        LibraryEnv env;
        env.api.server.hold("GET", u"/ensembles/%1/titles"_s.arg(env.id));
        ListUi l(env.id);
        QVERIFY(l.ok);
        QTRY_COMPARE(env.api.server.heldCount(), 1);
        env.sync();
        env.api.server.addTitle(env.id, u"Extra"_s);
        env.api.server.release();
        QVERIFY(l.settled());
        QTRY_COMPARE(l.rows(), (QStringList{u"Blue Bossa (Tacet)"_s, u"Cantaloupe Island (No part)"_s, u"Autumn Leaves"_s}));
        QTest::qWait(0);
        QCOMPARE(l.rows().size(), 3);
    }

    // The member sees an empty list and nothing to do; an admin is pointed
    // at the titles page. Without cache and server: the error view.
    void emptyAndFailedLists_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        QTest::newRow("member") << false << false << u"ensembleChartsEmpty"_s << u"No charts yet"_s << u""_s;
        QTest::newRow("admin") << true << false << u"ensembleChartsEmpty"_s << u"No charts yet"_s << u"Manage charts"_s;
        QTest::newRow("offline, never synced") << false << true << u"ensembleChartsError"_s
                                               << u"Couldn't load the charts"_s << u"Try again"_s;
    }
    void emptyAndFailedLists()
    {
        QFETCH(bool, admin);
        QFETCH(bool, offline);
        QFETCH(QString, view);
        QFETCH(QString, title);
        QFETCH(QString, action);
        LibraryEnv env;
        env.server().titles.clear();
        env.reads->admin = admin;
        if (offline) {
            fake::Fault drop;
            drop.drop = true;
            env.api.server.inject("GET", u"*"_s, drop);
        }
        ListUi l(env.id);
        QVERIFY(l.settled());
        QTRY_VERIFY(l.item(view));
        QQuickItem *shown = l.item(view);
        QCOMPARE(findShown(shown, u"emptyStateTitle"_s)->property("text").toString(), title);
        QQuickItem *button = findShown(shown, u"emptyStateAction"_s);
        QCOMPARE(button ? button->property("text").toString() : QString(), action);
        if (admin) {
            l.ui.click(button);
            QTRY_COMPARE(Router::instance()->location(), u"/ensembles/%1/titles"_s.arg(env.id));
        }
    }

    // The viewer shows the member's file from the cache without the server,
    // downloads (and keeps) one the cache lacks, and retries a failure.
    void theViewerReadsTheCacheFirst()
    {
        LibraryEnv env;
        env.sync();
        env.api.server.clearRequests();
        const QString sha = FakeEnsembleServer::sha256Hex(env.chart);
        fake::Fault drop;
        drop.drop = true;
        env.api.server.inject("GET", u"*"_s, drop);
        QuickHarness ui;
        QVERIFY(ui.load(kViewerQml, {{u"fileId"_s, env.autumnFile}, {u"blobSha"_s, sha}}));
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfPage"_s));
        QCOMPARE(env.api.server.storageRequests().size(), 0);
    }

    void theViewerDownloadsAndRetries()
    {
        LibraryEnv env;
        // Not synced: the cache lists no file, so nothing is kept.
        const QString sha = FakeEnsembleServer::sha256Hex(env.chart);
        fake::Fault fail = fake::Fault::error(500, u"boom"_s, u"Server trouble"_s);
        fail.times = 1;
        env.api.server.inject("GET", u"/files/%1/download"_s.arg(env.autumnFile), fail);
        QuickHarness ui;
        QVERIFY(ui.load(kViewerQml, {{u"fileId"_s, env.autumnFile}, {u"blobSha"_s, sha}}));
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfError"_s));
        env.api.server.hold("GET", u"/files/%1/download"_s.arg(env.autumnFile));
        ui.click(findShown(ui.window()->contentItem(), u"emptyStateAction"_s));
        // The spinner again while the new attempt runs.
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfSpinner"_s));
        QVERIFY(!findShown(ui.window()->contentItem(), u"serverPdfError"_s));
        QTRY_COMPARE(env.api.server.heldCount(), 1);
        env.api.server.release();
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfPage"_s));
    }
};

QTEST_MAIN(TestEnsembleLibrary)
#include "tst_ensemble_library.moc"
