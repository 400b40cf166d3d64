// The member's ensemble reader on real QML over a real encrypted cache filled
// by a real sync from the fake server: reading and turning pages, the notices
// that take a chart's place, the part slot, resuming after a restart, syncs
// that end while the reader loads or reads, a reading mode chosen while
// the stored one is still being read, what a failed read of the load
// leaves, and the optimisation controls that follow the chart on screen.
#include "app/router.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "features/ensemble/viewmodels/ensemble_reader_view_model.h"
#include "features/home/enhance/chart_optimisation_store.h"
#include "features/home/pdf/reader_load_controller.h"
#include "features/home/views/setlist_horizontal_pdf_view_state.h"
#include "features/home/widgets/enhance_menu/enhance_menu.h"
#include "features/home/widgets/optimising_badge/optimising_badge.h"
#include "support/ensemble_screen_ui.h"
#include "support/fake_timer_source.h"
#include "support/member_account_env.h"
#include "support/pdf_fixtures.h"
#include "support/slow_mode_store.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
const QByteArray kReaderQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 720; height: 900
    property string ensembleId
    property bool shown: true
    Loader {
        objectName: "bodyLoader"
        anchors.fill: parent
        active: root.shown
        focus: true
        sourceComponent: Component {
            EnsembleReaderBody { ensembleId: root.ensembleId; ensembleName: "Band" }
        }
    }
}
)";

// An ensemble of two parts; the member plays trumpet.
//   Autumn Leaves      trumpet (2 pages) and sax files
//   Blue Bossa         no file; trumpet tacet "Drums only"
//   Cantaloupe Island  a sax file only (A5: bytes of its own)
//   Dolphin Dance      no file, no tacet
//   Footprints         removed (still in the setlist)
struct ReaderEnv {
    void seed(MemberAccountEnv &a)
    {
        FakeEnsembleServer &s = a.api.server;
        id = a.ensembleId;
        trumpet = s.addPart(id, u"Trumpet"_s);
        sax = s.addPart(id, u"Alto Sax"_s);
        s.addMember(id, a.member, u"user"_s, {trumpet});
        autumn = s.addTitle(id, u"Autumn Leaves"_s);
        s.addFile(id, autumn, sax, makeTestPdf(1), u"Autumn Leaves - Alto Sax.pdf"_s);
        s.addFile(id, autumn, trumpet, makeTestPdf(2), u"Autumn Leaves - Trumpet.pdf"_s);
        bossa = s.addTitle(id, u"Blue Bossa"_s);
        a.server().title(bossa)->tacets.insert(trumpet, u"Drums only"_s);
        cantaloupe = s.addTitle(id, u"Cantaloupe Island"_s);
        s.addFile(id, cantaloupe, sax, makeTestPdf(1, QPageSize(QPageSize::A5)), u"Cantaloupe Island - Alto Sax.pdf"_s);
        dolphin = s.addTitle(id, u"Dolphin Dance"_s);
        footprints = s.addTitle(id, u"Footprints"_s);
        a.server().title(footprints)->deleted = true;
        gig = s.addSetlist(id, u"Gig"_s, {bossa, footprints, autumn});
    }

    FakeEnsembleServer &srv() { return account.api.server; }
    // The blob of a title's file for a part.
    QString blobOf(const QString &titleId, const QString &partId)
    {
        for (const fake::File &file : server().title(titleId)->files) {
            if (file.partId == partId)
                return file.blobSha;
        }
        return {};
    }
    fake::Ensemble &server() { return account.server(); }
    AccountViewModel *reads() { return account.vm.get(); }
    void sync() { account.sync(); }
    std::optional<QString> stored() { return account.stored(); }

    QString id, trumpet, sax, autumn, bossa, cantaloupe, dolphin, footprints, gig;
    MemberAccountEnv account{[this](MemberAccountEnv &a) { seed(a); }};
};

struct ReaderUi : EnsembleScreenUi<EnsembleReaderViewModel> {
    ReaderUi(const QString &ensembleId, AppServices *services)
        : EnsembleScreenUi(kReaderQml, u"ensembleReaderViewModel"_s, ensembleId, services)
    {
    }
    ReaderLoadController *controller() const
    {
        for (const QString &name : {u"setlistHorizontalPdfView"_s, u"setlistVerticalPdfView"_s, u"setlistHalfPagePdfView"_s}) {
            if (QQuickItem *view = item(name))
                return view->property("controller").value<ReaderLoadController *>();
        }
        return nullptr;
    }
    SetlistHorizontalPdfViewState *pages() const
    {
        QQuickItem *view = item(u"setlistHorizontalPdfView"_s);
        return view ? view->property("viewState").value<SetlistHorizontalPdfViewState *>() : nullptr;
    }
    bool showing(int chart, ReaderLoadController::Status status) const
    {
        return QTest::qWaitFor([&] {
            ReaderLoadController *c = controller();
            return c && c->currentIndex() == chart && c->status() == status;
        }, 30000);
    }
    QString noticeTitle() const { return text(u"chartUnavailableTitle"_s); }
    QString fieldValue(const QString &name) const
    {
        QQuickItem *field = item(name);
        return field && field->isVisible() ? field->property("value").toString() : u"<absent>"_s;
    }
    EnhanceMenuState *menu() const
    {
        QObject *menu = ui.findAnywhere(u"enhanceMenu"_s);
        return menu ? menu->property("menuState").value<EnhanceMenuState *>() : nullptr;
    }
    OptimisingBadgeState *badge() const
    {
        QObject *badge = ui.findAnywhere(u"optimisingBadge"_s);
        return badge ? badge->property("badgeState").value<OptimisingBadgeState *>() : nullptr;
    }
    // Taps a field of the bottom bar, then the row of the sheet it opens.
    bool pick(const QString &field, int row)
    {
        return ui.clickWhenShown(field) && ui.clickWhenShown(u"pickerRow"_s + QString::number(row));
    }
};

QString noticeOf(EnsembleReaderViewModel *vm, int index)
{
    try {
        const auto bytes = await(vm->loadBytes(index));
        return bytes && !bytes->isEmpty() ? u"pdf"_s : u"nothing"_s;
    } catch (const ChartUnavailable &notice) {
        QString text = notice.title();
        if (notice.partLabel())
            text += u" ["_s + *notice.partLabel() + u']';
        if (notice.quote())
            text += u" \""_s + *notice.quote() + u'"';
        return text;
    } catch (const std::exception &e) {
        return u"failure: "_s + errorText(e);
    }
}
} // namespace

class TestEnsembleReader : public QObject {
    Q_OBJECT

private Q_SLOTS:

    // Browse reads all charts by name; keys turn the pages of the member's
    // part and go on to the next title, and the reader remembers where it is.
    void syncThenReadAndTurnPages()
    {
        ReaderEnv env;
        env.sync();
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY2(r.ok, "the reader did not load");
        QVERIFY(r.settled());
        EnsembleReaderViewModel *vm = r.vm();
        QCOMPARE(vm->reader()->names(), (QStringList{u"Autumn Leaves"_s, u"Blue Bossa"_s, u"Cantaloupe Island"_s,
                                           u"Dolphin Dance"_s}));
        QVERIFY(r.showing(0, ReaderLoadController::Ready));
        QCOMPARE(r.text(u"readerTitle"_s), u"Autumn Leaves"_s);
        // No part picked yet: the file of the first part in ensemble order.
        QTRY_COMPARE(r.controller()->document()->pageCount(), 2);
        QTRY_COMPARE(r.fieldValue(u"ensemblePartField"_s), u"Trumpet"_s);
        QCOMPARE(r.fieldValue(u"ensembleSetlistField"_s), u"All charts"_s);
        QCOMPARE(vm->reader()->chartKey(), u"ens-%1-%2-"_s.arg(env.id, env.autumn));
        QCOMPARE(env.stored(), u"browse||0|%1"_s.arg(env.autumn));

        QTest::keyClick(r.ui.window(), Qt::Key_Right);
        QTRY_COMPARE(r.pages()->currentSpread(), 1);
        QTest::keyClick(r.ui.window(), Qt::Key_Right);
        QVERIFY(r.showing(1, ReaderLoadController::Unavailable));
        QCOMPARE(r.noticeTitle(), u"Tacet"_s);
        QCOMPARE(r.text(u"chartUnavailablePartLabel"_s), u"Trumpet"_s);
        QCOMPARE(r.text(u"chartUnavailableQuote"_s), u"\u201CDrums only\u201D"_s);
        QTRY_COMPARE(vm->reader()->index(), 1);
        QTRY_COMPARE(env.stored(), u"browse||1|%1"_s.arg(env.bossa));
        // A title without files shows no Part field.
        QCOMPARE(r.fieldValue(u"ensemblePartField"_s), u"<absent>"_s);

        QTest::keyClick(r.ui.window(), Qt::Key_Left);
        QVERIFY(r.showing(0, ReaderLoadController::Ready));
    }

    // Each reading mode shows the member's part at the chart on screen, and
    // the mode is kept for both readers.
    void everyReadingModeShowsThePart_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("stored");
        QTest::newRow("scroll") << 0 << u"setlistVerticalPdfView"_s << u"verticalPaged"_s;
        QTest::newRow("half page") << 2 << u"setlistHalfPagePdfView"_s << u"halfPageTurn"_s;
    }
    void everyReadingModeShowsThePart()
    {
        QFETCH(int, variant);
        QFETCH(QString, view);
        QFETCH(QString, stored);
        ReaderEnv env;
        env.sync();
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        r.vm()->jump(2);
        QVERIFY(r.showing(2, ReaderLoadController::Ready));
        r.vm()->setVariant(variant);
        QTRY_VERIFY(r.item(view));
        QVERIFY(r.showing(2, ReaderLoadController::Ready));
        QTRY_COMPARE(await(env.account.services->secureStorage().readValue(u"ui_pdf_view_variant_v1"_s)),
                     std::optional<QString>(stored));
    }

    // A reading mode chosen from the menu while the reload after a sync still
    // waits for the stored one stays on screen when that answer comes late.
    void aReadingModeChosenWhileTheStoredOneIsReadStays()
    {
        // The root's protected store for the reading mode, and a clock that
        // keeps the bars up; both outlive the screens.
        auto modes = std::make_shared<SlowModeStore>();
        modes->values.insert(SecureKeys::pdfViewVariant, u"horizontalSwipe"_s);
        modes->answer->finish();
        SecureStorage modeStorage(modes);
        FakeTimerSource clock;
        ReaderEnv env;
        env.sync();
        env.account.services->registry().provide<SecureStorage>(&modeStorage);
        env.account.services->registry().provide<TimerSource>(&clock);
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        QVERIFY(r.showing(0, ReaderLoadController::Ready));
        QCOMPARE(r.vm()->reader()->variant(), PdfViewVariant::HorizontalSwipe);
        QVERIFY(r.item(u"setlistHorizontalPdfView"_s));

        // The next read of the stored mode waits: the reload after this sync
        // stops there, with the charts still on screen.
        modes->answer = std::make_shared<Completion>();
        const auto release = qScopeGuard([modes] { modes->answer->finish(); });
        const int reads = modes->modeReads;
        env.sync();
        QTRY_COMPARE(modes->modeReads, reads + 1);
        QCOMPARE(r.vm()->state(), ScreenKind::Content);

        QVERIFY(r.ui.clickWhenShown(u"ensemblePdfVariantMenu"_s));
        QVERIFY(r.ui.clickWhenShown(u"pdfVariant_verticalPaged"_s));
        QTRY_VERIFY(r.item(u"setlistVerticalPdfView"_s));
        QTRY_COMPARE(modes->values.value(SecureKeys::pdfViewVariant), u"verticalPaged"_s);

        // The stored mode ("Swipe") arrives after the choice and is not taken.
        modes->answer->finish();
        await(r.vm()->idle());
        QCOMPARE(r.vm()->reader()->variant(), PdfViewVariant::VerticalPaged);
        QVERIFY(r.showing(0, ReaderLoadController::Ready));
        QVERIFY(r.item(u"setlistVerticalPdfView"_s));
        QVERIFY(!r.item(u"setlistHorizontalPdfView"_s));
    }

    // The wand and the badge work on the chart on screen as the pickers move
    // the reader: another part, a chart far off and another source. Only the
    // saxophone file of "Autumn Leaves" has a verdict, one worth suggesting.
    void theCleanUpControlsFollowTheChartOnScreen()
    {
        FakeTimerSource clock; // keeps the bars up
        ReaderEnv env;
        env.sync();
        const QString trumpetSha = env.blobOf(env.autumn, env.trumpet);
        const QString saxSha = env.blobOf(env.autumn, env.sax);
        const QString cantaloupeSha = env.blobOf(env.cantaloupe, env.sax);
        QVERIFY(cantaloupeSha != saxSha);
        await(ChartOptimisationStore(await(env.reads()->ensembleDatabase(env.id))).setVerdict(saxSha, OptimiseVerdict{9, 3, false}));
        env.account.services->registry().provide<TimerSource>(&clock);
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        QVERIFY(r.showing(0, ReaderLoadController::Ready));
        const auto wandIcon = [&r] {
            QQuickItem *glyph = r.item(u"enhanceWandGlyph"_s);
            return glyph ? glyph->property("name").toString() : u"<absent>"_s;
        };
        const auto key = [&env](const QString &title, const QString &slot) {
            return u"ens-%1-%2-%3"_s.arg(env.id, title, slot);
        };

        // The trumpet part, without a verdict: the plain wand.
        QTRY_VERIFY(r.menu() && r.menu()->hasAction());
        QCOMPARE(r.menu()->chartKey(), key(env.autumn, QString()));
        QCOMPARE(wandIcon(), u"auto_fix_normal"_s);
        QTRY_COMPARE(r.badge()->sha(), std::optional(trumpetSha));

        // The saxophone part: its verdict, in the wand and in the dialog.
        QVERIFY(r.pick(u"ensemblePartField"_s, 1));
        QTRY_COMPARE(r.fieldValue(u"ensemblePartField"_s), u"Alto Sax"_s);
        QTRY_COMPARE(wandIcon(), u"auto_fix_high"_s);
        QCOMPARE(r.menu()->chartKey(), key(env.autumn, env.sax));
        QTRY_COMPARE(r.badge()->sha(), std::optional(saxSha));
        QVERIFY(r.ui.clickWhenShown(u"enhanceWand"_s));
        QTRY_COMPARE(r.text(u"optimiseSentence"_s), u"Cleaned up likely better"_s);
        QVERIFY(r.ui.clickWhenShown(u"optimiseDone"_s));
        QTRY_VERIFY(!r.ui.findAnywhere(u"optimiseDialog"_s)->property("opened").toBool());

        // A chart the reader has not been near: its own file, without a verdict.
        QVERIFY(r.pick(u"ensembleChartField"_s, 2));
        QVERIFY(r.showing(2, ReaderLoadController::Ready));
        QTRY_COMPARE(r.menu()->chartKey(), key(env.cantaloupe, env.sax));
        QTRY_COMPARE(r.badge()->sha(), std::optional(cantaloupeSha));
        QTRY_VERIFY(r.menu()->hasAction());
        QCOMPARE(wandIcon(), u"auto_fix_normal"_s);

        // The setlist opens on a title without a file: a wand without action.
        QVERIFY(r.pick(u"ensembleSetlistField"_s, 1));
        QTRY_COMPARE(r.fieldValue(u"ensembleSetlistField"_s), u"Gig"_s);
        QTRY_COMPARE(r.menu()->chartKey(), key(env.bossa, env.sax));
        QVERIFY(r.showing(0, ReaderLoadController::Unavailable));
        QTRY_VERIFY(!r.item(u"enhanceWand"_s)->isEnabled());
        QVERIFY(!r.badge()->sha());
        // Its last title is the saxophone file with the verdict again.
        QVERIFY(r.pick(u"ensembleChartField"_s, 2));
        QVERIFY(r.showing(2, ReaderLoadController::Ready));
        QTRY_COMPARE(wandIcon(), u"auto_fix_high"_s);
        QCOMPARE(r.menu()->chartKey(), key(env.autumn, env.sax));
        QTRY_COMPARE(r.badge()->sha(), std::optional(saxSha));
    }

    // Asked while the reader reads the current title's files again (as in
    // every load, here the reload after a sync), the controls get its file,
    // not "no file".
    void theControlsGetTheFileWhileItsTitleIsRead()
    {
        ReaderEnv env;
        env.sync();
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        QVERIFY(r.showing(0, ReaderLoadController::Ready));
        ReaderCore *core = r.vm()->reader();
        std::optional<QCoro::Task<std::optional<QString>>> asked;
        const QMetaObject::Connection probe = QObject::connect(core, &ReaderCore::changed, core, [&] {
            if (!asked)
                asked = core->chartSource().sourceSha()();
        });
        env.sync();
        QTRY_VERIFY(asked);
        QObject::disconnect(probe);
        QCOMPARE(await(std::move(*asked)), std::optional(env.blobOf(env.autumn, env.trumpet)));
    }

    // What takes each chart's place, by the remembered part and the source.
    void notices_data()
    {
        QTest::addColumn<QString>("part"); // "", "trumpet", "sax", "shared"
        QTest::addColumn<bool>("setlist");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no part picked")
            << "" << false
            << QStringList{u"pdf"_s, u"Tacet [Trumpet] \"Drums only\""_s, u"pdf"_s, u"No Trumpet part in Dolphin Dance"_s};
        QTest::newRow("trumpet picked")
            << "trumpet" << false
            << QStringList{u"pdf"_s, u"Tacet [Trumpet] \"Drums only\""_s, u"No Trumpet in Cantaloupe Island"_s,
                           u"No Trumpet part in Dolphin Dance"_s};
        QTest::newRow("a shared slot no title has")
            << "shared" << false
            << QStringList{u"No your part in Autumn Leaves"_s, u"Tacet [Trumpet] \"Drums only\""_s,
                           u"No your part in Cantaloupe Island"_s, u"No Trumpet part in Dolphin Dance"_s};
        QTest::newRow("setlist, removed title kept")
            << "trumpet" << true
            << QStringList{u"Tacet [Trumpet \u00B7 Setlist 1 of 3] \"Drums only\""_s,
                           u"Footprints was removed from the library"_s, u"pdf"_s};
    }
    void notices()
    {
        QFETCH(QString, part);
        QFETCH(bool, setlist);
        QFETCH(QStringList, expected);
        ReaderEnv env;
        env.sync();
        const QString slot = part == u"trumpet" ? env.trumpet : part == u"sax" ? env.sax : part;
        if (!slot.isEmpty())
            await(env.reads()->setLastSelectedPart(env.id, slot));
        if (setlist)
            await(env.reads()->setLastOpenedReader(env.id, u"setlist|%1|0|"_s.arg(env.gig)));
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.ok);
        QVERIFY(r.settled());
        QStringList notices;
        for (int i = 0; i < r.vm()->reader()->count(); ++i)
            notices << noticeOf(r.vm(), i);
        QCOMPARE(notices, expected);
    }

    // A member without any part of their own, on a title without files.
    void aMemberWithoutPartsIsToldSo()
    {
        ReaderEnv env;
        env.server().members.last().partIds.clear();
        env.sync();
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        QCOMPARE(noticeOf(r.vm(), 3), u"No part for you in Dolphin Dance"_s);
        // Without own parts nobody sits out: the tacet mark alone gives no notice.
        QCOMPARE(noticeOf(r.vm(), 1), u"No part for you in Blue Bossa"_s);
    }

    // The part picked in the Part field and the chart on screen survive a
    // restart of the reader; a stale setlist position falls back to browse.
    void resumesAtTheStoredPositionAfterARestart()
    {
        ReaderEnv env;
        env.sync();
        {
            ReaderUi r(env.id, env.account.services.get());
            QVERIFY(r.settled());
            QVERIFY(r.showing(0, ReaderLoadController::Ready));
            QTRY_VERIFY(r.vm()->partFieldShown());
            QCOMPARE(r.vm()->partOptions(), (QStringList{u"Trumpet"_s, u"Alto Sax"_s}));
            r.vm()->choosePart(1);
            QVERIFY(r.showing(0, ReaderLoadController::Ready));
            QTRY_COMPARE(r.controller()->document()->pageCount(), 1);
            r.vm()->jump(2);
            QVERIFY(r.showing(2, ReaderLoadController::Ready));
            QTRY_COMPARE(env.stored(), u"browse||2|%1"_s.arg(env.cantaloupe));
            QTRY_COMPARE(await(env.reads()->lastSelectedPart(env.id)), std::optional<QString>(env.sax));
        }
        {
            ReaderUi r(env.id, env.account.services.get());
            QVERIFY(r.settled());
            QVERIFY(r.showing(2, ReaderLoadController::Ready));
            QTRY_COMPARE(r.fieldValue(u"ensemblePartField"_s), u"Alto Sax"_s);
            QCOMPARE(r.text(u"readerTitle"_s), u"Cantaloupe Island"_s);
        }
        await(env.reads()->setLastOpenedReader(env.id, u"setlist|gone|4|%1"_s.arg(env.autumn)));
        {
            ReaderUi r(env.id, env.account.services.get());
            QVERIFY(r.settled());
            QCOMPARE(r.vm()->sourceKind(), u"browse"_s);
            QCOMPARE(r.vm()->reader()->index(), 0);
            QCOMPARE(env.stored(), u"browse||0|%1"_s.arg(env.autumn));
        }
    }

    // A sync while reading keeps the title on screen though its place moved.
    void aSyncWhileReadingKeepsTheTitle()
    {
        ReaderEnv env;
        env.sync();
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        r.vm()->jump(2);
        QVERIFY(r.showing(2, ReaderLoadController::Ready));
        const QString generation = r.vm()->reader()->viewKey();

        env.srv().addTitle(env.id, u"All the Things You Are"_s);
        env.sync();
        QTRY_COMPARE(r.vm()->reader()->count(), 5);
        QTRY_COMPARE(r.vm()->reader()->index(), 3);
        QVERIFY(r.vm()->reader()->viewKey() != generation);
        QVERIFY(r.showing(3, ReaderLoadController::Ready));
        QCOMPARE(r.text(u"readerTitle"_s), u"Cantaloupe Island"_s);
        QTRY_COMPARE(env.stored(), u"browse||3|%1"_s.arg(env.cantaloupe));
    }

    // The reader listens for syncs from its start: a sync that ends while its
    // first load waits for the server is read again from the cache.
    void aSyncThatEndsWhileTheReaderLoadsIsNotMissed()
    {
        ReaderEnv env;
        env.srv().hold("GET", u"/ensembles/%1/titles"_s.arg(env.id));
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.ok);
        QTRY_COMPARE(env.srv().heldCount(), 1);
        env.sync();
        // The server moves on after the sync; the held answer is out of date.
        env.srv().addTitle(env.id, u"Extra"_s);
        env.srv().release();
        QVERIFY(r.settled());
        QTRY_COMPARE(r.vm()->reader()->names(), (QStringList{u"Autumn Leaves"_s, u"Blue Bossa"_s, u"Cantaloupe Island"_s,
                                                   u"Dolphin Dance"_s}));
    }

    // Never synced and no server: the error view with a retry that works
    // once the server answers.
    void withoutCacheOrServerTheReaderSaysSo()
    {
        ReaderEnv env;
        fake::Fault drop;
        drop.drop = true;
        env.srv().inject("GET", u"*"_s, drop);
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        QCOMPARE(r.vm()->state(), ScreenKind::Error);
        QVERIFY(!r.vm()->errorMessage().isEmpty());
        QTRY_VERIFY(r.item(u"ensembleReaderError"_s));
        QCOMPARE(r.text(u"emptyStateTitle"_s), u"Couldn't load the charts"_s);
        QCOMPARE(r.text(u"readerTitle"_s), u"Band"_s);

        env.srv().clearFaults();
        env.sync();
        r.ui.click(r.item(u"emptyStateAction"_s));
        QVERIFY(r.showing(0, ReaderLoadController::Ready));
        QCOMPARE(r.vm()->state(), ScreenKind::Content);
        QVERIFY(r.vm()->errorMessage().isEmpty());
    }

    // A read of the load that fails leaves what its step says: without the
    // parts the labels fall back to "Part", without the setlists the source
    // picker offers all charts alone, without the titles the error view
    // shows. Never synced, the reader reads from the server, which fails
    // the one answer the row names.
    void aFailedReadLeavesWhatItsStepSays_data()
    {
        QTest::addColumn<QString>("failing"); // what the server does not answer
        QTest::addColumn<ScreenKind::Kind>("state");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("parts"); // of the first chart
        QTest::newRow("parts") << u"parts"_s << ScreenKind::Content << QStringList{u"All charts"_s, u"Gig"_s}
                               << QStringList{u"Part"_s, u"Part"_s};
        QTest::newRow("setlists") << u"setlists"_s << ScreenKind::Content << QStringList{u"All charts"_s}
                                  << QStringList{u"Trumpet"_s, u"Alto Sax"_s};
        QTest::newRow("titles") << u"titles"_s << ScreenKind::Error << QStringList{u"All charts"_s, u"Gig"_s}
                                << QStringList{};
    }
    void aFailedReadLeavesWhatItsStepSays()
    {
        QFETCH(QString, failing);
        QFETCH(ScreenKind::Kind, state);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, parts);
        ReaderEnv env;
        env.srv().inject("GET", u"/ensembles/%1/%2"_s.arg(env.id, failing), fake::Fault::error(500, u"broken"_s));
        ReaderUi r(env.id, env.account.services.get());
        QVERIFY(r.settled());
        QCOMPARE(r.vm()->state(), state);
        QCOMPARE(r.vm()->sourceOptions(), sources);
        if (state == ScreenKind::Error) {
            QCOMPARE(r.vm()->reader()->count(), 0);
            return;
        }
        QCOMPARE(r.vm()->reader()->names().value(0), u"Autumn Leaves"_s);
        QTRY_VERIFY(r.vm()->partFieldShown());
        QCOMPARE(r.vm()->partOptions(), parts);
    }
};

QTEST_MAIN(TestEnsembleReader)
#include "tst_ensemble_reader.moc"
