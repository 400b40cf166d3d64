// A member reading an ensemble in the real application: signed in to the
// fake server and working in the ensemble, the member opens a title from the
// chart list through the drawer, reads their own part in the reader, turns
// to a title where their part is tacet, and finds the reader where they left
// it after going elsewhere.
#include "app/router.h"
#include "app/account_scope.h"
#include "data/account/repositories/account_repository.h"
#include "data/api/api_endpoint.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/ensemble/viewmodels/ensemble_reader_view_model.h"
#include "support/await.h"
#include "support/e2e_app.h"
#include "support/fake_ensemble_server.h"
#include "support/pdf_fixtures.h"
#include "support/test_tls.h"

#include <QtTest>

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
};

QTEST_MAIN(TestE2eEnsembleReading)
#include "tst_e2e_ensemble_reading.moc"
