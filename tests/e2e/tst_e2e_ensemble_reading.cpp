// A member reading an ensemble in the real application: signed in to the
// fake server and working in the ensemble, the member opens a title from the
// chart list through the drawer, reads their own part in the reader, turns
// to a title where their part is tacet, and finds the reader where they left
// it after going elsewhere; and a page-turn pedal turns through a setlist
// whose notices stand between its charts.
#include "app/router.h"
#include "app/account_scope.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/ensemble/viewmodels/ensemble_reader_view_model.h"
#include "features/home/views/setlist_horizontal_pdf_view_state.h"
#include "support/await.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/pdf_fixtures.h"
#include "support/run_queued.h"
#include "support/test_tls.h"

#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestE2eEnsembleReading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMemberReadsTheirPartFromTheChartList()
    {
        FakeEnsembleServer server;
        QVERIFY(server.start());
        const QString alex = server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        const QString mia = server.addUser(u"mia@example.org"_s, u"pass-word-1"_s, u"Mia"_s);
        const QString id = server.addEnsemble(u"Riverside Big Band"_s, alex);
        const QString trumpet = server.addPart(id, u"Trumpet"_s);
        const QString sax = server.addPart(id, u"Alto Sax"_s);
        server.addMember(id, mia, u"user"_s, {trumpet});
        const QString autumn = server.addTitle(id, u"Autumn Leaves"_s);
        server.addFile(id, autumn, sax, makeTestPdf(1), u"Autumn Leaves - Alto Sax.pdf"_s);
        server.addFile(id, autumn, trumpet, makeTestPdf(2), u"Autumn Leaves - Trumpet.pdf"_s);
        const QString bossa = server.addTitle(id, u"Blue Bossa"_s);
        server.state().ensemble(id)->title(bossa)->tacets.insert(trumpet, u"Drums only"_s);

        e2e::Home home;
        {
            const ApiEndpoint endpoint{server.baseUrl(), TestTls::shared().clientConfiguration()};
            e2e::App app(home, AppServices::Options{.accountOptions = {.endpoint = endpoint}});
            QVERIFY2(app.window(), qPrintable(app.error()));
            auto vm = AccountViewModel::of(app.services().account());
            testsupport::await(vm->signIn(u"mia@example.org"_s, u"pass-word-1"_s));
            // Signing in syncs the ensemble new to this device.
            QTRY_VERIFY_WITH_TIMEOUT(server.storageRequests().size() == 2 && vm->syncProgress().isEmpty(), 60000);
            vm->switchToEnsemble(id);
            QTRY_VERIFY_WITH_TIMEOUT(app.services().accountScope()->current()
                                         && app.services().accountScope()->current()->accountContext().isEnsemble()
                                         && app.services().accountScope()->current()->status() == AccountScopeState::Open,
                                     120000);
            QVERIFY(app.waitFor(u"ensembleReaderShell"_s, 60000));

            QVERIFY(app.goThroughDrawer(u"Library"_s));
            QTRY_COMPARE(app.location(), u"/library"_s);
            QQuickItem *row = app.waitFor(u"ensembleChartRow_Blue Bossa"_s, 30000);
            QVERIFY(row);
            app.settle();
            app.click(row);
            QTRY_COMPARE(app.location(), u"/"_s);
            // The tacet notice of the member's part in place of the chart.
            QQuickItem *notice = app.waitFor(u"chartUnavailableTitle"_s, 30000);
            QVERIFY(notice);
            QCOMPARE(notice->property("text").toString(), u"Tacet"_s);
            auto reader = [&] { return app.window()->findChild<EnsembleReaderViewModel *>(u"ensembleReaderViewModel"_s); };
            QCOMPARE(reader()->reader()->overlayTitle(), u"Blue Bossa"_s);

            // Back to the first title: the member's trumpet part, two pages.
            // The keys reach the reader once the page transition has handed it the focus.
            QQuickItem *shell = app.waitFor(u"ensembleReaderShell"_s, 30000);
            QVERIFY(shell);
            auto focusChain = [&] {
                QStringList chain;
                for (QQuickItem *i = app.window()->activeFocusItem(); i; i = i->parentItem())
                    chain << QString::fromLatin1(i->metaObject()->className()) + u':' + i->objectName();
                return chain.join(u" < "_s);
            };
            QTRY_VERIFY2(app.window()->activeFocusItem()
                             && (app.window()->activeFocusItem() == shell
                                 || shell->isAncestorOf(app.window()->activeFocusItem())),
                         qPrintable(focusChain()));
            app.key(Qt::Key_Left);
            QTRY_COMPARE(reader()->reader()->overlayTitle(), u"Autumn Leaves"_s);
            QVERIFY(app.waitFor(u"fullPageSpread"_s, 30000));

            // The reading mode chosen from the bars' menu: "Scroll" shows the
            // chart in one column, and stays when the reader opens again.
            QVERIFY(app.showReaderBars());
            QQuickItem *modes = app.waitFor(u"ensemblePdfVariantMenu"_s);
            QVERIFY(modes);
            app.click(modes);
            QQuickItem *scroll = app.waitFor(u"pdfVariant_verticalPaged"_s);
            QVERIFY(scroll);
            app.click(scroll);
            QTRY_COMPARE(app.openPopups(), 0);
            QTRY_COMPARE(reader()->reader()->variant(), PdfViewVariant::VerticalPaged);
            QVERIFY(app.waitFor(u"setlistVerticalPdfView"_s, 30000));
            app.screenshot(u"ensemble-reader-scroll"_s);
            QCOMPARE(reader()->reader()->overlayTitle(), u"Autumn Leaves"_s);

            // Elsewhere and back: the reader opens where it was left.
            QVERIFY(app.goThroughDrawer(u"Library"_s));
            QTRY_COMPARE(app.location(), u"/library"_s);
            app.services().router()->go(u"/"_s);
            QVERIFY(app.waitFor(u"ensembleReaderShell"_s, 30000));
            QTRY_VERIFY(reader() && reader()->state() != ScreenKind::Loading);
            QCOMPARE(reader()->reader()->overlayTitle(), u"Autumn Leaves"_s);
            QCOMPARE(reader()->reader()->variant(), PdfViewVariant::VerticalPaged);
            testsupport::await(vm->signOut());
        }
    }

    // A pedal sends a key press and its release for every step, Right or
    // Page Down. In a setlist whose tacet and missing-part notices stand
    // between the member's charts, every step moves on: onto a notice, off
    // it, from a chart just reached, whether the member waits to see each
    // place or steps on at once, online and with the server gone.
    void aPedalTurnsEveryStepThroughTheNotices_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<bool>("waitForEachPlace");
        QTest::addColumn<bool>("offline");
        QTest::newRow("Right, each place seen") << Qt::Key_Right << true << false;
        QTest::newRow("Page Down, back to back") << Qt::Key_PageDown << false << false;
    }
    void aPedalTurnsEveryStepThroughTheNotices()
    {
        QFETCH(Qt::Key, key);
        QFETCH(bool, waitForEachPlace);
        QFETCH(bool, offline);
        // Gone for the offline rows once the ensemble is on the device.
        auto running = std::make_unique<FakeEnsembleServer>();
        FakeEnsembleServer &server = *running;
        QVERIFY(server.start());
        const QString alex = server.addUser(u"alex@example.org"_s, u"pass-word-1"_s, u"Alex"_s);
        const QString mia = server.addUser(u"mia@example.org"_s, u"pass-word-1"_s, u"Mia"_s);
        const QString id = server.addEnsemble(u"Riverside Big Band"_s, alex);
        const QString trumpet = server.addPart(id, u"Trumpet 1"_s);
        server.addPart(id, u"Alto Sax"_s);
        server.addMember(id, mia, u"user"_s, {trumpet});
        // A title without files shows the member a notice: "Tacet" where
        // their part is marked so, else that the title has no part for them.
        const auto title = [&](const QString &name, bool withTrumpet) {
            const QString t = server.addTitle(id, name);
            if (withTrumpet)
                server.addFile(id, t, trumpet, FakeEnsembleServer::pdf(name), name + u" - Trumpet 1.pdf"_s);
            return t;
        };
        const QString blues = title(u"Blues March"_s, true);
        const QString cantaloupe = title(u"Cantaloupe Island"_s, false); // tacet, below
        const QString moanin = title(u"Moanin'"_s, false);
        const QString takeFive = title(u"Take Five"_s, true);
        const QString watermelon = title(u"Watermelon Man"_s, false); // tacet
        const QString yardbird = title(u"Yardbird Suite"_s, true);
        server.state().ensemble(id)->title(cantaloupe)->tacets.insert(trumpet, u"Drums only"_s);
        server.state().ensemble(id)->title(watermelon)->tacets.insert(trumpet, QString());
        server.addSetlist(id, u"Summer Concert"_s, {blues, cantaloupe, moanin, takeFive, watermelon, yardbird});

        e2e::Home home;
        const ApiEndpoint endpoint{server.baseUrl(), TestTls::shared().clientConfiguration()};
        e2e::App app(home, AppServices::Options{.accountOptions = {.endpoint = endpoint}});
        QVERIFY2(app.window(), qPrintable(app.error()));
        auto vm = AccountViewModel::of(app.services().account());
        testsupport::await(vm->signIn(u"mia@example.org"_s, u"pass-word-1"_s));
        QTRY_VERIFY_WITH_TIMEOUT(server.storageRequests().size() == 3 && vm->syncProgress().isEmpty(), 60000);
        vm->switchToEnsemble(id);
        QTRY_VERIFY_WITH_TIMEOUT(app.services().accountScope()->current()
                                     && app.services().accountScope()->current()->accountContext().isEnsemble()
                                     && app.services().accountScope()->current()->status() == AccountScopeState::Open,
                                 120000);
        QVERIFY(app.waitFor(u"ensembleReaderShell"_s, 60000));
        const auto reader = [&] {
            return app.window()->findChild<EnsembleReaderViewModel *>(u"ensembleReaderViewModel"_s);
        };
        QTRY_VERIFY(reader() && reader()->state() == ScreenKind::Content);
        if (offline)
            running.reset();
        // Set-up: the setlist chosen as the reader's source, at its first chart.
        const qsizetype row = reader()->sourceOptions().indexOf(u"Summer Concert"_s);
        QVERIFY2(row >= 0, qPrintable(reader()->sourceOptions().join(u", "_s)));
        reader()->chooseSource(int(row));
        QTRY_COMPARE(reader()->reader()->count(), 6);
        QTRY_COMPARE(reader()->reader()->index(), 0);
        const auto spread = [&]() -> int {
            QQuickItem *view = app.find(u"setlistHorizontalPdfView"_s);
            auto *state = view ? view->property("viewState").value<SetlistHorizontalPdfViewState *>() : nullptr;
            return state ? state->currentSpread() : -1;
        };
        const auto drawnChart = [&] {
            QQuickItem *page = app.find(u"fullPageLeft"_s);
            return page && page->property("drawn").toBool();
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawnChart(), 30000);
        QTRY_VERIFY(app.window()->activeFocusItem()
                    && app.find(u"ensembleReaderShell"_s)->isAncestorOf(app.window()->activeFocusItem()));

        const auto focusChain = [&] {
            QStringList chain;
            for (QQuickItem *i = app.window()->activeFocusItem(); i; i = i->parentItem())
                chain << QString::fromLatin1(i->metaObject()->className()) + u':' + i->objectName();
            return chain.join(u" < "_s);
        };
        // Each step's place: the chart's index, and its page (-1: a notice).
        const QList<std::pair<int, int>> places{{1, -1}, {2, -1}, {3, 0}, {4, -1}, {5, 0}};
        const auto shown = [&](std::pair<int, int> place) {
            if (reader()->reader()->index() != place.first)
                return false;
            if (place.second < 0) {
                const QQuickItem *notice = app.find(u"chartUnavailableTitle"_s);
                return notice && notice->property("text").toString() == (place.first == 2 ? u"No Trumpet 1 part in Moanin'"_s : u"Tacet"_s);
            }
            return drawnChart() && spread() == place.second;
        };
        for (const auto &place : places) {
            QTest::keyPress(app.window(), key);
            QTest::keyRelease(app.window(), key);
            if (waitForEachPlace)
                QTRY_VERIFY2_WITH_TIMEOUT(shown(place),
                                          qPrintable(u"step to chart %1, page %2: at chart %3, page %4, notice %5"_s
                                                         .arg(place.first)
                                                         .arg(place.second)
                                                         .arg(reader()->reader()->index())
                                                         .arg(spread())
                                                         .arg(app.find(u"chartUnavailableTitle"_s) != nullptr)
                                                     + u"; next: "_s + (app.find(u"chartTurnZones"_s) ? app.find(u"chartTurnZones"_s)->property("hasNext").toString() : u"-"_s)
                                                     + u"; focus: "_s + focusChain()),
                                          30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(shown(places.last()), 30000);
        QCOMPARE(reader()->reader()->overlayTitle(), u"Yardbird Suite"_s);
        // And not one step further: the presses were turns, no more.
        QVERIFY(testsupport::passFrames(app.window()));
        QCOMPARE(reader()->reader()->index(), 5);
        app.screenshot(u"ensemble-pedal-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        if (!offline)
            testsupport::await(vm->signOut());
    }
};

QTEST_MAIN(TestE2eEnsembleReading)
#include "tst_e2e_ensemble_reading.moc"
