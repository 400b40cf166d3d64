// The reader's optimisation button, its dialog and the optimising badge on
// real QML driven by real mouse events, over a real encrypted library and
// real builds of the cleaned-up copy. Both follow a reader's core that shows
// one library chart.
#include "data/music/repositories/music_repository.h"
#include "data/music/services/music_db_service.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/pdf/reader_core.h"
#include "features/home/widgets/enhance_menu/enhance_menu.h"
#include "features/home/widgets/optimising_badge/optimising_badge.h"
#include "support/animations_on.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"
#include "support/quick_harness.h"

#include <QCoroSignal>
#include <QtTest>

using namespace testsupport;

namespace {
const QByteArray kQml = R"(
import QtQuick
import QtQuick.Controls
import Tambrel

ApplicationWindow {
    id: root
    width: 800; height: 700
    visible: true
    property ReaderCore reader: null
    property bool menuActive: true
    property bool reduced: false
    property int opened: 0
    EnhanceMenu {
        objectName: "menu"
        x: 20; y: 20
        reader: root.reader
        active: root.menuActive
        reducedMotion: root.reduced
        onOpening: root.opened++
    }
    OptimisingBadge {
        objectName: "badge"
        x: 100; y: 30
        reader: root.reader
        flashDuration: 400
    }
}
)";

// The window's flash, as flashDuration in kQml.
constexpr int kFlashMs = 400;

QByteArray chartPdf()
{
    static const QByteArray pdf = makeTestPdf(1, QPageSize(QPageSize::A6));
    return pdf;
}

QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}
// A reader's sequence of one library chart, as the personal reader names it
// to the optimisation controls.
class OneChart : public ChartSequenceSource {
public:
    OneChart(MusicRepository *repository, qint64 fileId) : m_repository(repository), m_fileId(fileId) {}

    int chartCount() const override { return 1; }
    QStringList chartNames() const override { return {QStringLiteral("Chart")}; }
    QString overlayTitle() const override { return QStringLiteral("Chart"); }
    bool pinned() const override { return false; }
    QString chartKey() const override { return QStringLiteral("local-%1").arg(m_fileId); }
    EnhanceChartSource chartSource() override { return EnhanceChartSource::forLibraryChart(m_repository, m_fileId); }
    QString viewKey() const override { return QStringLiteral("one"); }

private:
    MusicRepository *m_repository;
    qint64 m_fileId;
};
} // namespace

// Holds a check open until the test lets it finish.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

class tst_EnhanceMenu : public QObject {
    Q_OBJECT
    std::unique_ptr<DbTestEnv> m_env;
    std::unique_ptr<MusicRepository> m_repo;
    // Each test's own root, made before its window.
    std::unique_ptr<AppServices> m_services = std::make_unique<AppServices>(AppServices::Options{.databases = noDatabases()});
    std::unique_ptr<QuickHarness> m_ui;
    qint64 m_fileId = -1;
    QString m_sha;
    std::unique_ptr<OneChart> m_chart;
    std::unique_ptr<ReaderCore> m_reader;

    EnhanceMenuState *menuState() { return m_ui->find<QQuickItem>("menu")->property("menuState").value<EnhanceMenuState *>(); }
    OptimisingBadgeState *badgeState() { return m_ui->find<QQuickItem>("badge")->property("badgeState").value<OptimisingBadgeState *>(); }
    QQuickItem *dialogItem(const char *name) { return m_ui->findItem(QString::fromLatin1(name)); }
    bool dialogOpen()
    {
        QObject *dialog = m_ui->findAnywhere(QStringLiteral("optimiseDialog"));
        return dialog && dialog->property("opened").toBool();
    }
    ChartOptimisation stored() { return await(ChartOptimisationStore(await(m_repo->contextDb())).load(m_sha)); }
    // What the reader does on every load of the chart's bytes.
    std::optional<QByteArray> readerLoad()
    {
        MusicRepository *repo = m_repo.get();
        return await(maybeEnhanceBytes(m_services->enhanceStatus(), [repo] { return repo->contextDb(); }, chartPdf(),
                                       [this]() -> QCoro::Task<std::optional<QString>> { return shaNow(m_sha); }));
    }
    // With TAMBREL_SCREENSHOT_DIR set (scripts run it under Xvfb), the window
    // is saved at the moments worth looking at.
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("TAMBREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        m_ui->settle();
        m_ui->window()->grabWindow().save(dir + QStringLiteral("/enhance_") + name + QStringLiteral(".png"));
    }
    static QCoro::Task<std::optional<QString>> shaNow(QString sha) { co_return sha; }
    // The badge's switch message stays until endFlashes(), which lets it end
    // after the window's own short flash (a running flash starts again).
    void holdFlashes() { m_ui->find<QQuickItem>("badge")->setProperty("flashDuration", 10 * 60 * 1000); }
    void endFlashes() { m_ui->find<QQuickItem>("badge")->setProperty("flashDuration", kFlashMs); }

    void open(std::optional<OptimiseVerdict> verdict, bool active = true, bool reduced = false)
    {
        m_env = std::make_unique<DbTestEnv>();
        m_repo = await(MusicRepository::createForDbName(m_env->databases(), QStringLiteral("app.db"), {std::chrono::seconds(60), std::chrono::seconds(60)}));
        m_fileId = await(m_repo->addPdf(chartPdf(), QStringLiteral("Chart")));
        m_sha = *await(MusicDbService(await(m_repo->contextDb())).getSha(m_fileId));
        if (verdict)
            await(ChartOptimisationStore(await(m_repo->contextDb())).setVerdict(m_sha, *verdict));
        m_chart = std::make_unique<OneChart>(m_repo.get(), m_fileId);
        m_reader = std::make_unique<ReaderCore>(*m_chart);
        m_ui = std::make_unique<QuickHarness>(m_services.get());
        QVERIFY(m_ui->load(kQml, {{"reader", QVariant::fromValue(m_reader.get())},
                                  {"menuActive", active}, {"reduced", reduced}}));
        if (active)
            QTRY_VERIFY(menuState()->hasAction());
        m_ui->settle();
    }

private Q_SLOTS:
    void cleanup()
    {
        m_ui.reset();
        m_reader.reset();
        m_chart.reset();
        for (const QString &key : m_services->enhanceStatus()->inFlightKeys())
            await(m_services->enhanceStatus()->waitFor(key));
        m_services = std::make_unique<AppServices>(AppServices::Options{.databases = noDatabases()});
        if (m_repo)
            m_repo->dispose();
        m_repo.reset();
        m_env.reset();
    }

    void wandTellsTheSuggestion_data()
    {
        QTest::addColumn<int>("improved");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("pulses");
        QTest::newRow("worth suggesting") << 3 << false << "auto_fix_high" << true;
        QTest::newRow("reduced motion") << 3 << true << "auto_fix_high" << false;
        QTest::newRow("too few pages improve") << 1 << false << "auto_fix_normal" << false;
    }
    void wandTellsTheSuggestion()
    {
        QFETCH(int, improved);
        QFETCH(bool, reduced);
        QFETCH(QString, icon);
        QFETCH(bool, pulses);
        testsupport::AnimationsOn animations(m_services->theme());
        open(OptimiseVerdict{9, improved, false}, true, reduced);
        QCOMPARE(menuState()->iconName(), icon);
        QCOMPARE(menuState()->tooltip(), QStringLiteral("Clean up this chart"));
        QQuickItem *wand = m_ui->find("enhanceWand");
        // The font draws the name as one glyph inside its box: a name it
        // lacks draws wide and far to the left of the button.
        QQuickItem *glyph = m_ui->find("enhanceWandGlyph");
        QVERIFY(glyph);
        QTRY_VERIFY(glyph->property("contentWidth").toReal() > 0);
        QVERIFY2(glyph->property("contentWidth").toReal() <= glyph->width(),
                 qPrintable(QString::number(glyph->property("contentWidth").toReal())));
        // The pulse starts with the change that shows the verdict's icon
        // (compared above): it runs by now or not at all. Three pulses run
        // for over five seconds.
        QObject *pulse = m_ui->findAnywhere(QStringLiteral("enhanceWandPulse"));
        QVERIFY(pulse);
        QCOMPARE(pulse->property("running").toBool(), pulses);
        if (pulses)
            QTRY_VERIFY_WITH_TIMEOUT(wand->property("iconOpacity").toDouble() < 0.95, 4000);
        // Only once per chart key: a rebuild with the same key does not pulse again.
        QVERIFY(!menuState()->takeAttract());
    }

    // The pulse stops for a new chart only: another chart's change, which
    // also refreshes the menu's state, leaves it running.
    void pulseOutlivesOtherChanges()
    {
        testsupport::AnimationsOn animations(m_services->theme());
        open(OptimiseVerdict{9, 3, false});
        QQuickItem *wand = m_ui->find("enhanceWand");
        QTRY_VERIFY_WITH_TIMEOUT(wand->property("iconOpacity").toDouble() < 0.95, 4000);
        m_services->enhanceStatus()->_noteShown(QStringLiteral("another-chart"), ShownVersion::original);
        m_services->enhanceStatus()->_beginBuild();
        m_services->enhanceStatus()->_endBuild();
        QVERIFY(m_ui->findAnywhere(QStringLiteral("enhanceWandPulse"))->property("running").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(wand->property("iconOpacity").toDouble() < 0.95, 2000);
    }

    void dialogChoosesAndBuildsTheCleanedCopy()
    {
        open(OptimiseVerdict{1, 1, false});
        // A loaded machine may pass a short flash before the test looks: each
        // lasts until the test has read it, then a short one ends by itself.
        holdFlashes();
        m_ui->click(m_ui->find("enhanceWand"));
        QTRY_VERIFY(dialogOpen());
        QCOMPARE(m_ui->root()->property("opened").toInt(), 1);
        QCOMPARE(text(dialogItem("optimiseSentence")), QStringLiteral("Cleaned up likely better"));
        QVERIFY(dialogItem("tile-original")->property("selected").toBool());
        shot(QStringLiteral("dialog"));

        m_ui->click(dialogItem("tile-cleaned"));
        QTRY_COMPARE(stored().choice, OptimiseChoice::optimised);
        QVERIFY(dialogItem("tile-cleaned")->property("selected").toBool());
        QVERIFY(dialogOpen());

        // The reader reloads on the choice: the copy is missing, so it is built.
        QCOMPARE(readerLoad(), chartPdf());
        QVERIFY(m_services->enhanceStatus()->enhanceBuilding());
        m_ui->settle();
        QCOMPARE(text(dialogItem("optimiseSentence")), QStringLiteral("Cleaning up…"));
        QCOMPARE(dialogItem("tile-cleaned")->property("label").toString(), QStringLiteral("Cleaning up…"));
        QVERIFY(!dialogItem("tile-original")->property("tileEnabled").toBool());
        QCOMPARE(text(m_ui->find("optimisingBadgeLabel")), QStringLiteral("Cleaning up…"));
        QVERIFY(m_ui->find("optimisingBadgeSpinner")->isVisible());
        shot(QStringLiteral("building"));

        // The badge says "Cleaned up" for its flash only (held since the start).
        QTRY_VERIFY_WITH_TIMEOUT(!m_services->enhanceStatus()->enhanceBuilding(), 60000);
        m_ui->settle();
        QTRY_COMPARE(text(m_ui->find("optimisingBadgeLabel")), QStringLiteral("Cleaned up"));
        QVERIFY(!m_ui->find("optimisingBadgeSpinner")->isVisible());
        QVERIFY(menuState()->showingCleaned());
        QCOMPARE(menuState()->iconName(), QStringLiteral("auto_fix_normal"));
        QVERIFY(m_ui->find("enhanceCheckBadge")->isVisible());
        QCOMPARE(text(dialogItem("optimiseSentence")), QStringLiteral("Cleaned up likely better"));
        endFlashes();
        QTRY_COMPARE(badgeState()->label(), QString());
        QTRY_VERIFY(!m_ui->find("optimisingBadgeLabel")->isVisible());

        // Advanced: one switch off stores the new options at once and drops the copy.
        m_ui->click(dialogItem("optimiseAdvanced"));
        shot(QStringLiteral("advanced"));
        QTRY_VERIFY(dialogItem("op-trim") && dialogItem("op-trim")->isVisible());
        m_ui->settle(); // click where the switch ends up once the dialog has grown
        m_ui->click(dialogItem("op-trim"));
        QTRY_COMPARE(stored().ops, std::optional(EnhanceOptions{true, true, true, false}));
        QCOMPARE(readerLoad(), chartPdf());
        QVERIFY(m_services->enhanceStatus()->enhanceBuilding());

        // Back to the original: chosen at once, and the badge says so once the reader switched.
        QTRY_VERIFY_WITH_TIMEOUT(!m_services->enhanceStatus()->enhanceBuilding(), 60000);
        holdFlashes();
        m_ui->click(dialogItem("tile-original"));
        QTRY_COMPARE(stored().choice, OptimiseChoice::original);
        QCOMPARE(readerLoad(), chartPdf());
        QTRY_COMPARE(text(m_ui->find("optimisingBadgeLabel")), QStringLiteral("Original"));

        m_ui->click(dialogItem("optimiseDone"));
        QTRY_VERIFY(!dialogOpen());
    }

    void dialogWithoutAVerdictChecksAtOnce()
    {
        open(std::nullopt);
        // Nobody asks for the check: opening the dialog runs it. (The in-flight
        // state is held open by the next test; a one-page check can finish
        // inside the click's own event processing.)
        m_ui->click(m_ui->find("enhanceWand"));
        QTRY_VERIFY(dialogOpen());
        QTRY_VERIFY_WITH_TIMEOUT(stored().verdict, 30000);
        m_ui->settle();
        QCOMPARE(text(dialogItem("optimiseSentence")),
                 stored().verdict->pagesImproved > 0 ? QStringLiteral("Cleaned up likely better")
                                                     : QStringLiteral("Original likely better"));
        QVERIFY(dialogItem("tile-original")->property("tileEnabled").toBool());
    }

    void aRunningCheckShowsItselfAndALateResultAfterClosingIsDropped()
    {
        Gate gate;
        int checks = 0;
        auto heldCheck = [&gate, &checks]() -> QCoro::Task<std::optional<OptimiseVerdict>> {
            ++checks;
            co_await qCoro(&gate, &Gate::opened);
            co_return OptimiseVerdict{3, 3, false};
        };
        // Made under an object the root serves, as the menu makes it.
        QObject menu;
        m_services->serve(&menu);
        OptimiseDialogState dialog(ChartOptimisation{}, ShownVersion::original, {{}, {}, heldCheck}, &menu);
        dialog.start();
        QCOMPARE(checks, 1);
        QVERIFY(dialog.checking());
        QCOMPARE(dialog.sentence(), QStringLiteral("Checking…"));
        QCOMPARE(dialog.cleanedTileForm(), QStringLiteral("checking"));
        Q_EMIT gate.opened();
        QTRY_VERIFY(!dialog.checking());
        QCOMPARE(dialog.sentence(), QStringLiteral("Cleaned up likely better"));
        QCOMPARE(dialog.cleanedTileForm(), QStringLiteral("ready"));
        dialog.start(); // a verdict is there: no second check
        QCOMPARE(checks, 1);

        OptimiseDialogState closed(ChartOptimisation{}, ShownVersion::original, {{}, {}, heldCheck}, &menu);
        closed.start();
        closed.close();
        Q_EMIT gate.opened();
        QCoreApplication::processEvents();
        QVERIFY(!closed.verdict());
    }

    void inactiveMenuReadsNothingAndDoesNothing()
    {
        open(OptimiseVerdict{1, 1, false}, false);
        m_ui->settle();
        QVERIFY(!menuState()->hasAction());
        QCOMPARE(menuState()->iconName(), QStringLiteral("auto_fix_normal"));
        m_ui->click(m_ui->find("enhanceWand"));
        m_ui->settle();
        QVERIFY(!dialogOpen());
        QCOMPARE(m_ui->root()->property("opened").toInt(), 0);
    }
};

QTEST_MAIN(tst_EnhanceMenu)
#include "tst_enhance_menu.moc"
