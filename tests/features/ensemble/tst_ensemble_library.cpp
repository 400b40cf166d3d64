// The member's chart list and the server PDF viewer on real QML over a real
// encrypted cache filled by a real sync from the fake server: the rows and
// their pills, search and sort, opening the reader at a title, reloading
// after syncs (also one that ends while the list loads), and the viewer's
// bytes from the cache or the server.
#include "app/router.h"
#include "features/ensemble/viewmodels/ensemble_charts_view_model.h"
#include "features/ensemble/views/server_pdf_viewer_page.h"
#include "support/ensemble_screen_ui.h"
#include "support/member_account_env.h"
#include "support/run_queued.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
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
    explicit LibraryEnv(bool memberIsAdmin = false) : admin(memberIsAdmin) {}
    void seed(MemberAccountEnv &a)
    {
        FakeEnsembleServer &s = a.api.server;
        id = a.ensembleId;
        trumpet = s.addPart(id, u"Trumpet"_s);
        s.addMember(id, a.member, admin ? u"admin"_s : u"user"_s, {trumpet});
        autumn = s.addTitle(id, u"Autumn Leaves"_s);
        chart = FakeEnsembleServer::pdf(u"Autumn Leaves, trumpet"_s);
        autumnFile = s.addFile(id, autumn, trumpet, chart, u"Autumn Leaves - Trumpet.pdf"_s);
        cantaloupe = s.addTitle(id, u"Cantaloupe Island"_s);
        bossa = s.addTitle(id, u"Blue Bossa"_s);
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
        a.server().title(autumn)->createdAt = base;
        a.server().title(cantaloupe)->createdAt = base.addDays(1);
        a.server().title(bossa)->createdAt = base.addDays(2);
        a.server().title(bossa)->tacets.insert(trumpet, QString());
    }

    FakeEnsembleServer &srv() { return account.api.server; }
    fake::Ensemble &server() { return account.server(); }
    AccountViewModel *reads() { return account.vm.get(); }
    void sync() { account.sync(); }

    bool admin = false;
    QString id, trumpet, autumn, autumnFile, cantaloupe, bossa;
    QByteArray chart;
    MemberAccountEnv account{[this](MemberAccountEnv &a) { seed(a); }};
};

struct ListUi : EnsembleScreenUi<EnsembleChartsViewModel> {
    ListUi(const QString &ensembleId, AppServices *services)
        : EnsembleScreenUi(kListQml, u"ensembleChartsViewModel"_s, ensembleId, services)
    {
    }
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
};
} // namespace

class TestEnsembleLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:

    // Newest first; only titles without any file carry a pill; a tap stores
    // the reader position and goes to the reader.
    void listsTheChartsAndOpensTheReaderAtOne()
    {
        LibraryEnv env;
        env.sync();
        ListUi l(env.id, env.account.services.get());
        QVERIFY(l.ok);
        QVERIFY(l.settled());
        QAbstractItemModelTester tester(l.vm()->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(l.rows(), (QStringList{u"Blue Bossa (Tacet)"_s, u"Cantaloupe Island (No part)"_s, u"Autumn Leaves"_s}));

        l.vm()->setSortValue(int(ItemSort::nameAsc));
        QCOMPARE(l.rows(), (QStringList{u"Autumn Leaves"_s, u"Blue Bossa (Tacet)"_s, u"Cantaloupe Island (No part)"_s}));

        l.ui.services().router()->go(u"/library"_s);
        QTRY_VERIFY(l.item(u"ensembleChartRow_Cantaloupe Island"_s));
        l.ui.settle();
        l.ui.click(l.item(u"ensembleChartRow_Cantaloupe Island"_s));
        QTRY_COMPARE(l.ui.services().router()->location(), u"/"_s);
        QCOMPARE(await(env.reads()->lastOpenedReader(env.id)), u"browse||0|%1"_s.arg(env.cantaloupe));
    }

    // A sync that adds a title while the list is shown reloads it, and the
    // search typed before it keeps filtering the new list.
    void aSyncReloadsTheListAndKeepsTheSearch()
    {
        LibraryEnv env;
        env.sync();
        ListUi l(env.id, env.account.services.get());
        QVERIFY(l.settled());
        QQuickItem *search = l.item(u"ensembleChartsSearch"_s);
        QVERIFY(search);
        l.ui.click(search);
        typeText(l.ui.window(), u"blue"_s);
        QTRY_COMPARE(l.rows(), QStringList{u"Blue Bossa (Tacet)"_s});

        env.srv().addTitle(env.id, u"Blue in Green"_s);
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
        l.ui.settle();
        l.ui.click(l.item(u"noResultsClear"_s));
        QTRY_COMPARE(l.rows().size(), 4);
    }

    // The list listens for syncs from its start: a sync that ends while its
    // first load waits for the server reloads it from the cache, and the late
    // answer of the first load is dropped.
    void aSyncThatEndsWhileTheListLoadsIsNotMissed()
    {
        LibraryEnv env;
        env.srv().hold("GET", u"/ensembles/%1/titles"_s.arg(env.id));
        ListUi l(env.id, env.account.services.get());
        QVERIFY(l.ok);
        QTRY_COMPARE(env.srv().heldCount(), 1);
        env.sync();
        env.srv().addTitle(env.id, u"Extra"_s);
        env.srv().release();
        QVERIFY(l.settled());
        QTRY_COMPARE(l.rows(), (QStringList{u"Blue Bossa (Tacet)"_s, u"Cantaloupe Island (No part)"_s, u"Autumn Leaves"_s}));
        testsupport::runQueued();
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
        LibraryEnv env(admin);
        env.server().titles.clear();
        if (offline) {
            fake::Fault drop;
            drop.drop = true;
            env.srv().inject("GET", u"*"_s, drop);
        }
        ListUi l(env.id, env.account.services.get());
        QVERIFY(l.settled());
        QTRY_VERIFY(l.item(view));
        QQuickItem *shown = l.item(view);
        QCOMPARE(findShown(shown, u"emptyStateTitle"_s)->property("text").toString(), title);
        QQuickItem *button = findShown(shown, u"emptyStateAction"_s);
        QCOMPARE(button ? button->property("text").toString() : QString(), action);
        if (admin) {
            l.ui.click(button);
            QTRY_COMPARE(l.ui.services().router()->location(), u"/ensembles/%1/titles"_s.arg(env.id));
        }
    }

    // The viewer shows the member's file from the cache without the server,
    // downloads (and keeps) one the cache lacks, and retries a failure.
    void theViewerReadsTheCacheFirst()
    {
        LibraryEnv env;
        env.sync();
        env.srv().clearRequests();
        const QString sha = FakeEnsembleServer::sha256Hex(env.chart);
        fake::Fault drop;
        drop.drop = true;
        env.srv().inject("GET", u"*"_s, drop);
        QuickHarness ui(env.account.services.get());
        QVERIFY(ui.load(kViewerQml, {{u"fileId"_s, env.autumnFile}, {u"blobSha"_s, sha}}));
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfPage"_s));
        QCOMPARE(env.srv().storageRequests().size(), 0);
    }

    void theViewerDownloadsAndRetries()
    {
        LibraryEnv env;
        // Not synced: the cache lists no file, so nothing is kept.
        const QString sha = FakeEnsembleServer::sha256Hex(env.chart);
        fake::Fault fail = fake::Fault::error(500, u"boom"_s, u"Server trouble"_s);
        fail.times = 1;
        env.srv().inject("GET", u"/files/%1/download"_s.arg(env.autumnFile), fail);
        QuickHarness ui(env.account.services.get());
        QVERIFY(ui.load(kViewerQml, {{u"fileId"_s, env.autumnFile}, {u"blobSha"_s, sha}}));
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfError"_s));
        env.srv().hold("GET", u"/files/%1/download"_s.arg(env.autumnFile));
        ui.click(findShown(ui.window()->contentItem(), u"emptyStateAction"_s));
        // The spinner again while the new attempt runs.
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfSpinner"_s));
        QVERIFY(!findShown(ui.window()->contentItem(), u"serverPdfError"_s));
        QTRY_COMPARE(env.srv().heldCount(), 1);
        env.srv().release();
        QTRY_VERIFY(findShown(ui.window()->contentItem(), u"serverPdfPage"_s));
    }
};

QTEST_MAIN(TestEnsembleLibrary)
#include "tst_ensemble_library.moc"
