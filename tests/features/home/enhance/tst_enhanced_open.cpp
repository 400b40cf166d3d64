// Which bytes a chart shows and the background builds and analyses behind the
// cleaned-up copies, over real encrypted database files and real PDFs rendered
// by the root's render service.
#include "app/app_services.h"
#include "core/diagnostics/app_log.h"
#include "core/widgets/notice_center.h"
#include "features/home/enhance/enhanced_open.h"
#include "support/fake_timer_source.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"

#include <QSignalSpy>
#include <QtTest>

#include <tuple>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
// Stands in for a database opener whose scope has ended. It is handed to maybeEnhanceBytes in
// place of openApp() to take the path where opening throws.
QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> failingOpen()
{
    throw StateError(QStringLiteral("scope is gone"));
    // Unreachable, but its co_return is what makes this function a coroutine. Without it the
    // exception would leave the plain call itself instead of travelling inside the returned task
    // to whoever awaits it.
    co_return std::shared_ptr<SqliteEncryptedDb>();
}

SourceShaFn shaFn(std::optional<QString> sha)
{
    // The inner lambda captures nothing and takes the sha as a parameter, because coroutine
    // parameters are copied into the coroutine frame while captures stay in the lambda object. A
    // capturing coroutine lambda could be resumed after that temporary object is gone.
    return [sha]() -> QCoro::Task<std::optional<QString>> { return [](std::optional<QString> s) -> QCoro::Task<std::optional<QString>> { co_return s; }(sha); };
}

QCoro::Task<std::optional<QByteArray>> bytesNow(std::optional<QByteArray> bytes)
{
    co_return bytes;
}

// Must match the key under which the build is registered as in flight, since the tests pass it to
// isInFlight and waitFor. The settings hash is part of it, so one chart with two sets of options
// has two keys, and omitting the options means every clean-up on.
QString buildKey(const QString &sha, EnhanceOptions ops = EnhanceOptions::allOn())
{
    return QStringLiteral("build|") + sha + QLatin1Char('|') + enhanceSettingsHash(ops);
}

QByteArray scannedChart()
{
    // Made once per process, so repeated calls return the same bytes. The tests compare shown
    // bytes with a fresh scannedChart() call, which would be meaningless if two generated PDFs
    // could differ.
    static const QByteArray pdf = makeTestPdf(1, QPageSize(QPageSize::A6));
    return pdf;
}

// A one-page PDF whose only page has no area, so nothing of it can be rendered.
QByteArray pdfWithoutRenderablePages()
{
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0.5 0.5] >>"};
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, because the cross-reference table
        // needs the position where each object begins. The header is 9 bytes long, so object 1 is
        // recorded at 9 and written below as 0000000009.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Four entries: the free entry for object 0, then one for each of the three objects. The count
    // here, the /Size in the trailer and the length of the object list have to change together,
    // and each entry must stay exactly 20 bytes long.
    out += "xref\n0 4\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Collects log output for one test by replacing the process-wide sink. The sink's lambdas hold
// this object's address, so the destructor has to clear it, and two recorders must not be alive
// together: the second would take over the sink and its end would clear it for both.
struct LogRecorder {
    QStringList breadcrumbs;
    // Unlike the breadcrumbs, events are kept whatever they concern, so a test that compares this
    // list with an exact expectation also fails on an unexpected event from elsewhere.
    QStringList events;
    LogRecorder()
    {
        AppLog::setSink({[this](const QString &category, const QString &message) {
                             if (category == QLatin1String("optimise"))
                                 breadcrumbs << message;
                         },
                         [this](AppLog::Level, const QString &message, const QString &, const QString &) {
                             events << message;
                         }});
    }
    ~LogRecorder() { AppLog::clearSink(); }
    // Counts whole-message matches, not substrings, so a changed wording of a breadcrumb shows up
    // as a count of 0.
    int count(const QString &breadcrumb) const { return int(breadcrumbs.count(breadcrumb)); }
};

// The versions a chart went through, one entry per published change.
struct ShownHistory {
    // Repeats in a row are folded into one entry: original, original, optimised is kept as two
    // values. The signal handler reads the version of its own sha each time, so a change to
    // another chart adds nothing here.
    QList<int> versions;
    QMetaObject::Connection connection;
    ShownHistory(EnhanceStatus *status, const QString &sha)
    {
        connection = QObject::connect(status, &EnhanceStatus::shownVersionsChanged, status, [this, sha, status] {
            const int v = status->shownVersionOf(sha);
            if (versions.isEmpty() || versions.last() != v)
                versions << v;
        });
    }
    // The connection's context object is the status, which outlives this recorder, so Qt would not
    // cut the connection by itself and a later signal would write into a destroyed list.
    ~ShownHistory() { QObject::disconnect(connection); }
};

} // namespace

// Each test gets a fresh database environment and fresh services. The sha strings are plain labels
// used as keys; none is computed from the chart's bytes, so a test can pair any bytes with any
// name.
class tst_EnhancedOpen : public QObject {
    Q_OBJECT
    std::unique_ptr<DbTestEnv> m_env;
    // Declared after the environment whose databases it was given, so that member destruction also
    // takes the services down first, in the same order as cleanup().
    std::unique_ptr<AppServices> m_services;
    EnhanceStatus *status() { return m_services->enhanceStatus(); }
    std::shared_ptr<SqliteEncryptedDb> appDb() const { return m_env->db(); }
    // Opens the personal library's file, as the reader's scope does.
    auto openApp() const
    {
        // The outer lambda keeps a shared reference to the database, and the coroutine receives
        // its own as a parameter, so the handle stays alive even if the opener is destroyed while
        // the task is suspended.
        return [db = appDb()] {
            return [](std::shared_ptr<SqliteEncryptedDb> h) -> QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> {
                co_return h;
            }(db);
        };
    }

    // Plays one load of a chart and returns the bytes it would display. Only the choice of bytes
    // is awaited: a build started along the way can still be running on return, and tests wait for
    // it separately through its key.
    std::optional<QByteArray> show(const QByteArray &bytes, const QString &sha)
    {
        return await(maybeEnhanceBytes(status(), openApp(), bytes, shaFn(sha)));
    }
    void choose(const QString &sha, OptimiseChoice choice) { await(setChartChoice(status(), choice, appDb(), sha)); }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<DbTestEnv>();
        m_services = std::make_unique<AppServices>(AppServices::Options{.databases = m_env->databases()});
    }
    void cleanup()
    {
        // Some tests return with a build still running, such as
        // failedBuildIsNotRetriedOnEveryReload after its second attempt. Waiting here keeps that
        // work from reaching services or a database that the resets below destroy.
        for (const QString &key : status()->inFlightKeys())
            await(status()->waitFor(key));
        m_services.reset();
        m_env.reset();
    }

    void importedBytesAreShownWithoutABuild_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("allOff");
        QTest::newRow("never asked") << int(OptimiseChoice::neverAsked) << false;
        QTest::newRow("original") << int(OptimiseChoice::original) << false;
        // The one row where a copy is chosen and yet there is nothing to build, since no clean-up
        // is switched on.
        QTest::newRow("optimised with every clean-up off") << int(OptimiseChoice::optimised) << true;
    }
    void importedBytesAreShownWithoutABuild()
    {
        QFETCH(int, choice);
        QFETCH(bool, allOff);
        const QString sha = QStringLiteral("plain-") + QTest::currentDataTag();
        choose(sha, OptimiseChoice(choice));
        if (allOff)
            await(setChartOps(status(), appDb(), EnhanceOptions::allOff(), sha));
        QCOMPARE(show("imported", sha), std::optional<QByteArray>("imported"));
        QCOMPARE(status()->shownVersionOf(sha), int(ShownVersion::original));
        QVERIFY(!status()->enhanceBuilding());
        QVERIFY(status()->inFlightKeys().isEmpty());
    }

    void missingInputsFallBackToTheImportedBytes()
    {
        LogRecorder log;
        QCOMPARE(await(maybeEnhanceBytes(status(), openApp(), std::nullopt, shaFn(QStringLiteral("x")))), std::nullopt);
        QCOMPARE(await(maybeEnhanceBytes(status(), openApp(), QByteArray("a"), shaFn(std::nullopt))), std::optional<QByteArray>("a"));
        // An optional holding an empty string, which is a different input from the empty optional
        // on the line before; both have to lead to the imported bytes.
        QCOMPARE(await(maybeEnhanceBytes(status(), openApp(), QByteArray("b"), shaFn(QString()))), std::optional<QByteArray>("b"));
        QCOMPARE(await(maybeEnhanceBytes(status(), failingOpen, QByteArray("c"), shaFn(QStringLiteral("x")))),
                 std::optional<QByteArray>("c"));
        // One event for the four calls together: missing bytes or a missing sha is an ordinary
        // case and stays silent, while an opener that throws is reported.
        QCOMPARE(log.events, QStringList{QStringLiteral("optimise: could not open context db")});
    }

    void chosenCopyIsBuiltOnceThenShown()
    {
        LogRecorder log;
        const QString sha = QStringLiteral("chosen");
        ShownHistory history(status(), sha);
        QSignalSpy reloads(status(), &EnhanceStatus::enhanceReadyTickChanged);
        // Baseline for the tick that tells readers to reload. It is compared as a difference, so
        // the test does not depend on where the counter starts.
        const int ready = status()->enhanceReadyTick();
        choose(sha, OptimiseChoice::optimised);

        // The first load does not wait for the build: it hands back the imported chart and leaves
        // the build in flight, which the next two checks confirm.
        QCOMPARE(show(scannedChart(), sha), scannedChart());
        QVERIFY(status()->enhanceBuilding());
        QVERIFY(status()->isInFlight(buildKey(sha)));
        // A second load while the build runs joins nothing and starts nothing.
        QCOMPARE(show(scannedChart(), sha), scannedChart());
        QCOMPARE(log.count(QStringLiteral("build started")), 1);

        await(status()->waitFor(buildKey(sha)));
        QVERIFY(!status()->enhanceBuilding());
        QCOMPARE(status()->enhanceReadyTick(), ready + 1);
        QCOMPARE(reloads.size(), 1);
        QCOMPARE(log.count(QStringLiteral("copy stored (1 pages)")), 1);

        const std::optional<QByteArray> copy = show(scannedChart(), sha);
        QVERIFY(copy && copy->startsWith("%PDF") && *copy != scannedChart());
        // The two loads during the build both published the original and count as one entry; the
        // load after the build adds the optimised one.
        QCOMPARE(history.versions, (QList<int>{int(ShownVersion::original), int(ShownVersion::optimised)}));
        QVERIFY(log.events.isEmpty());
    }

    void newOptionsDuringABuildStartASecondBuild()
    {
        const QString sha = QStringLiteral("options");
        choose(sha, OptimiseChoice::optimised);
        show(scannedChart(), sha);
        // Differs from the default options in its last switch, which is enough to give another
        // settings hash and so a second build beside the running one.
        const EnhanceOptions untrimmed{true, true, true, false};
        await(setChartOps(status(), appDb(), untrimmed, sha));
        show(scannedChart(), sha);
        QVERIFY(status()->isInFlight(buildKey(sha)));
        QVERIFY(status()->isInFlight(buildKey(sha, untrimmed)));

        // Building stays on until the last of them has ended.
        QSignalSpy building(status(), &EnhanceStatus::enhanceBuildingChanged);
        // Returns once at least one build has ended. Both may have by then, so the next check
        // compares the flag with the remaining keys instead of expecting it to be true.
        QTRY_VERIFY_WITH_TIMEOUT(status()->inFlightKeys().size() < 2, 60000);
        QCOMPARE(status()->enhanceBuilding(), !status()->inFlightKeys().isEmpty());
        await(status()->waitFor(buildKey(sha)));
        await(status()->waitFor(buildKey(sha, untrimmed)));
        QVERIFY(!status()->enhanceBuilding());
        // The spy was attached while both builds ran, so the single change is the switch from
        // building to idle. A second signal would mean the flag had flickered between the two
        // endings.
        QCOMPARE(building.size(), 1);
        const DbRow row = await([](std::shared_ptr<SqliteEncryptedDb> handle) -> QCoro::Task<DbRow> {
            auto db = co_await handle->_init();
            co_return co_await db->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM enhanced_pdf_cache"));
        }(appDb()));
        // Two builds ran but one row remains, so a chart does not pile up a copy for each set of
        // options. Counting the whole table is enough because the database is new for this test.
        QCOMPARE(row.value("n").toInt(), 1);
    }

    void failedBuildIsNotRetriedOnEveryReload()
    {
        LogRecorder log;
        const QString sha = QStringLiteral("broken");
        choose(sha, OptimiseChoice::optimised);
        const QByteArray notAPdf = chartBytes("not really");
        show(notAPdf, sha);
        await(status()->waitFor(buildKey(sha)));
        QCOMPARE(log.events, QStringList{QStringLiteral("optimise: build failed, keeping the original")});

        QCOMPARE(show(notAPdf, sha), std::optional<QByteArray>(notAPdf));
        QVERIFY(!status()->enhanceBuilding());
        // Still 1 after the second load: the failure is remembered for this chart and these
        // options, so reloading a broken chart does not repeat the work.
        QCOMPARE(log.count(QStringLiteral("build started")), 1);
        QCOMPARE(status()->shownVersionOf(sha), int(ShownVersion::original));

        // Other options are another build, which gets its own try.
        await(setChartOps(status(), appDb(), EnhanceOptions{false, true, false, false}, sha));
        show(notAPdf, sha);
        QCOMPARE(log.count(QStringLiteral("build started")), 2);
    }

    // A copy that finds no room on the disk is told of once, and the reloads
    // that follow build nothing again, until the user chooses the copy anew.
    void aCopyThatFindsTheDiskFullSaysSoAndIsNotBuiltAgain()
    {
        LogRecorder log;
        const QString sha = QStringLiteral("no room");
        // Stored before the limit is set, because this write may itself need a new page.
        choose(sha, OptimiseChoice::optimised);
        // The file may grow by no page more (the engine's "database or disk is
        // full"), and later by as many as it likes.
        auto limitPages = [this](qint64 more) {
            await([](std::shared_ptr<SqliteEncryptedDb> handle, qint64 more) -> QCoro::Task<> {
                auto db = co_await handle->_init();
                // The limit is relative to the present size. With a file of 20 pages,
                // limitPages(0) caps it at 20 and limitPages(100000) at 100020. Writes that fit
                // into existing pages still succeed under the cap, so the test relies on the copy
                // being too large for them.
                const qint64 pages = (co_await db->selectOne(QStringLiteral("PRAGMA page_count"))).first().toLongLong();
                co_await db->execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + more));
            }(appDb(), more));
        };
        limitPages(0);
        const int ready = status()->enhanceReadyTick();

        show(scannedChart(), sha);
        await(status()->waitFor(buildKey(sha)));
        QCOMPARE(log.events, QStringList{QStringLiteral("optimise: could not store the built PDF")});
        QCOMPARE(m_services->noticeCenter()->current(),
                 QStringLiteral("There is no room left on this disk. Free some space and try again."));

        QCOMPARE(show(scannedChart(), sha), scannedChart());
        QVERIFY(!status()->enhanceBuilding());
        QCOMPARE(log.count(QStringLiteral("build started")), 1);
        QCOMPARE(status()->enhanceReadyTick(), ready);
        QCOMPARE(status()->shownVersionOf(sha), int(ShownVersion::original));

        // Room again, and the user asks for the copy once more.
        limitPages(100000);
        // The same choice as before, yet it counts as a new request: it clears the remembered
        // failure, and the next load builds again.
        choose(sha, OptimiseChoice::optimised);
        show(scannedChart(), sha);
        await(status()->waitFor(buildKey(sha)));
        QCOMPARE(log.count(QStringLiteral("build started")), 2);
        // One step above the baseline after two builds, because the build that could not be stored
        // did not announce a copy.
        QCOMPARE(status()->enhanceReadyTick(), ready + 1);
        QCOMPARE(status()->shownVersionOf(sha), int(ShownVersion::optimised));
    }

    void buildEndingAfterItsContextWentStoresNothing_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("closed") << "closed";
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("wiped") << "wiped";
    }
    void buildEndingAfterItsContextWentStoresNothing()
    {
        QFETCH(QString, ending);
        LogRecorder log;
        const QString sha = QStringLiteral("late-") + ending;
        const int ready = status()->enhanceReadyTick();
        choose(sha, OptimiseChoice::optimised);
        show(scannedChart(), sha);
        // Proves the build is still running when its database is taken away. If it had already
        // finished, the endings below would test nothing.
        QVERIFY(status()->isInFlight(buildKey(sha)));
        if (ending == QLatin1String("closed"))
            await(appDb()->closeDatabase());
        else if (ending == QLatin1String("deleted"))
            await(m_env->databases().deleteFile(QStringLiteral("app.db")));
        else
            QVERIFY(await(m_env->databases().deleteAll()).isEmpty());

        await(status()->waitFor(buildKey(sha)));
        QCOMPARE(log.count(QStringLiteral("copy dropped: its database was closed")), 1);
        QCOMPARE(status()->enhanceReadyTick(), ready);
        // Closing leaves the file on disk, while deleting and wiping remove it. A late write that
        // recreated the file would be caught here.
        QCOMPARE(QFile::exists(m_env->path()), ending == QLatin1String("closed"));
        if (ending == QLatin1String("closed"))
            QCOMPARE(await(EnhancedPdfCache(appDb()).lookup(sha, enhanceSettingsHash(EnhanceOptions::allOn()))),
                     std::nullopt);
    }

    void verdictIsStoredOnlyForARealAnalysis_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("analysed") << scannedChart() << "" << true << QStringList();
        QTest::newRow("not a pdf") << chartBytes("x") << "" << false << QStringList{"optimise: analysis failed"};
        QTest::newRow("no page renders") << pdfWithoutRenderablePages() << "" << false
                                         << QStringList{"optimise: analysis failed"};
        // Losing the context is not a failed analysis, so the two rows with an ending expect no
        // event, unlike the unreadable PDFs above.
        QTest::newRow("context closed meanwhile") << scannedChart() << "closed" << false << QStringList();
        QTest::newRow("context wiped meanwhile") << scannedChart() << "wiped" << false << QStringList();
    }
    void verdictIsStoredOnlyForARealAnalysis()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, ending);
        QFETCH(bool, stored);
        QFETCH(QStringList, events);
        LogRecorder log;
        const QString sha = QStringLiteral("verdict");
        ChartOptimisationStore store(appDb());
        QCOMPARE(await(store.load(sha)), ChartOptimisation{}); // opens the file
        const int tick = status()->chartOptimisationTick();

        // Started but not awaited, so the database can be closed or wiped while the analysis is
        // under way; the result is collected afterwards through wait().
        auto analysis = SharedTask<std::optional<OptimiseVerdict>>::start(analyseAndStore(status(), pdf, sha, store));
        if (ending == QLatin1String("closed"))
            await(appDb()->closeDatabase());
        else if (ending == QLatin1String("wiped"))
            await(m_env->databases().deleteAll());
        const std::optional<OptimiseVerdict> verdict = await(analysis.wait());

        QCOMPARE(verdict.has_value(), stored);
        QCOMPARE(status()->chartOptimisationTick(), tick + (stored ? 1 : 0));
        QCOMPARE(log.events, events);
        // Checked before the load below, which opens the database and could itself create a
        // missing file.
        QCOMPARE(QFile::exists(m_env->path()), ending != QLatin1String("wiped"));
        if (ending != QLatin1String("wiped"))
            QCOMPARE(await(ChartOptimisationStore(appDb()).load(sha)).verdict, verdict);
        if (stored)
            QCOMPARE(verdict->pagesTotal, 1);
    }

    void userChangesTickAndDropTheOldCopy()
    {
        const QString sha = QStringLiteral("ticks");
        int calls = 0;
        QObject context;
        // Seeds a copy under the settings hash of all clean-ups, so the lookup further down can
        // show that the user's changes removed it.
        await(EnhancedPdfCache(appDb()).store(sha, enhanceSettingsHash(EnhanceOptions::allOn()), "copy", 1, QString()));
        QSignalSpy readerReloads(status(), &EnhanceStatus::chartOptimisationTickChanged);
        const auto unsubscribe = subscribeChartOptimisation(status(), &context, [&calls] { ++calls; });
        QCOMPARE(calls, 0);

        choose(sha, OptimiseChoice::optimised);
        QCOMPARE(calls, 1);
        await(setChartOps(status(), appDb(), EnhanceOptions{true, false, true, true}, sha));
        QCOMPARE(calls, 2);
        QCOMPARE(readerReloads.size(), 2);
        QCOMPARE(await(EnhancedPdfCache(appDb()).lookup(sha, enhanceSettingsHash(EnhanceOptions::allOn()))),
                 std::nullopt);
        const ChartOptimisation expected{OptimiseChoice::optimised, EnhanceOptions{true, false, true, true}, std::nullopt};
        QCOMPARE(await(ChartOptimisationStore(appDb()).load(sha)), expected);

        // Ends the subscription while its context object is still alive, so the unchanged count
        // after the next choice is due to this call and not to the context going away.
        unsubscribe();
        choose(sha, OptimiseChoice::original);
        QCOMPARE(calls, 2);
    }

    void settledChartDebounce()
    {
        FakeTimerSource clock;
        // Provided before the analysis object is served, so that its countdown runs on the fake
        // clock and the test can step it by exact milliseconds.
        m_services->registry().provide<TimerSource>(&clock);
        SettledChartAnalysis settled;
        m_services->serve(&settled);
        settled.setDebounce(300ms);
        QHash<qint64, int> rawReads;
        auto rawFor = [&rawReads](qint64 id) -> RawBytesFn {
            return [&rawReads, id]() -> QCoro::Task<std::optional<QByteArray>> {
                ++rawReads[id];
                return bytesNow(scannedChart());
            };
        };
        // The same chart again keeps its countdown: it settles 300 ms after
        // it was first shown.
        settled.chartShown(openApp(), 1, rawFor(1), shaFn(QStringLiteral("settle-1")));
        clock.advance(150);
        settled.chartShown(openApp(), 1, rawFor(1), shaFn(QStringLiteral("settle-1")));
        // Brings the total to 299 ms since the first showing, one short of the debounce. Had the
        // second showing restarted the countdown, it would stand at 149 and the next millisecond
        // would not end it.
        clock.advance(149);
        QVERIFY(settled.isPending());
        clock.advance(1);
        QVERIFY(!settled.isPending());
        // The countdown ends at once with the fake clock, but the chart's state is read
        // asynchronously before its bytes are, so the read has to be polled for.
        QTRY_COMPARE(rawReads.value(1), 1);

        // Another chart starts afresh, and the one it replaced never settles.
        settled.chartShown(openApp(), 2, rawFor(2), shaFn(QStringLiteral("settle-2")));
        clock.advance(150);
        settled.chartShown(openApp(), 3, rawFor(3), shaFn(QStringLiteral("settle-3")));
        QCOMPARE(settled.chartId(), std::optional<qint64>(3));
        // Chart 2 would be at 449 ms by now and long settled if its countdown had survived, while
        // chart 3 is 1 ms short of its own.
        clock.advance(299);
        QVERIFY(settled.isPending());

        settled.noChart();
        QVERIFY(!settled.isPending());
        QCOMPARE(settled.chartId(), std::nullopt);
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(1000);
        QTRY_VERIFY_WITH_TIMEOUT(status()->inFlightKeys().isEmpty(), 60000);
        // Chart 1's analysis may still be using the counters and lambdas declared in this
        // function, so it has to finish before they go out of scope. It also gives a wrongly
        // started read time to show up in the two counts below.
        await(settled.idle());
        QCOMPARE(rawReads.value(2), 0);
        QCOMPARE(rawReads.value(3), 0);
    }

    void settledChartsAreAnalysedOneAfterAnotherOnlyWhenWanted()
    {
        FakeTimerSource clock;
        m_services->registry().provide<TimerSource>(&clock);
        SettledChartAnalysis settled;
        m_services->serve(&settled);
        settled.setDebounce(20ms);
        QHash<qint64, int> rawReads;
        auto rawFor = [&rawReads](qint64 id) -> RawBytesFn {
            return [&rawReads, id]() -> QCoro::Task<std::optional<QByteArray>> {
                ++rawReads[id];
                return bytesNow(scannedChart());
            };
        };
        ChartOptimisationStore store(appDb());
        // Gives the second chart a finished verdict and the next line gives the third a choice;
        // either is reason enough not to analyse a chart.
        await(store.setVerdict(QStringLiteral("has-verdict"), OptimiseVerdict{1, 0, true}));
        choose(QStringLiteral("chosen"), OptimiseChoice::optimised);
        // With the file's read connections open, each chart's state is read
        // well within the pause below.
        await([](std::shared_ptr<SqliteEncryptedDb> handle) -> QCoro::Task<int> {
            co_return co_await (co_await handle->_init())->readersSettled();
        }(appDb()));

        // Whether a chart is read at all: a fresh one is, and its analysis is
        // queued in the same step, so the next chart may come once it was read.
        const QList<std::tuple<qint64, QString, bool>> charts{{1, QStringLiteral("fresh-1"), true},
                                                              {2, QStringLiteral("has-verdict"), false},
                                                              {3, QStringLiteral("chosen"), false},
                                                              {4, QStringLiteral("fresh-4"), true}};
        for (const auto &[id, sha, read] : charts) {
            settled.chartShown(openApp(), id, rawFor(id), shaFn(sha));
            clock.advance(20);
            QVERIFY(!settled.isPending());
            if (read) {
                QTRY_COMPARE(rawReads.value(id), 1);
            } else {
                // Measures the absence of an event: a chart with a verdict or
                // a choice is never read.
                QTest::qWait(50);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(status()->inFlightKeys().isEmpty(), 60000);
        await(settled.idle());

        // Counted again once all work has ended, so a second read of a fresh chart, or a late read
        // of a skipped one, would still be noticed.
        QCOMPARE(rawReads.value(1), 1);
        QCOMPARE(rawReads.value(2), 0);
        QCOMPARE(rawReads.value(3), 0);
        QCOMPARE(rawReads.value(4), 1);
        QVERIFY(await(store.load(QStringLiteral("fresh-1"))).verdict);
        QVERIFY(await(store.load(QStringLiteral("fresh-4"))).verdict);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The include
// after it is needed because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_EnhancedOpen)
#include "tst_enhanced_open.moc"
