// The example chart goes into the personal library once.
#include "data/music/onboarding/demo_chart.h"
#include "core/pdf/pdf_render_service.h"
#include "data/music/services/music_db_service.h"
#include "features/home/enhance/optimisation_advisor.h"
#include "support/db_test_env.h"
#include "support/enhance_fixtures.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QtTest>

using namespace testsupport;

// Checks the bundled example chart from two sides: the asset itself, which must open as a PDF and
// measure as born digital, and ensureDemoChart, which puts it into the library and returns its row
// id. The insertion tests each build their own DbTestEnv, so they share no rows. MusicDbService
// works on the same database and is used to plant, rename or delete charts between the calls.
class TestDemoChart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theAssetIsAPdfThatOpens()
    {
        QFile asset(demo_chart::assetPath);
        QVERIFY(asset.open(QIODevice::ReadOnly));
        QByteArray bytes = asset.readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        // load() takes no ownership of the buffer, so bytes and buffer are declared before doc and
        // destroyed after it.
        doc.load(&buffer);
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        QVERIFY(doc.pageCount() >= 1);
    }

    // A clean engraving must not be offered a clean-up: every page, measured
    // as the advisor measures it, reads as born digital.
    void theExampleChartIsBornDigital()
    {
        QFile asset(demo_chart::assetPath);
        QVERIFY(asset.open(QIODevice::ReadOnly));
        const QByteArray bytes = asset.readAll();
        PdfRenderService service;
        PdfRenderService *renderer = &service;
        const QList<PageAnalysis> pages = fixtures::measuredPages(bytes, renderer);
        // The first reading turns pages: the chart needs more than one.
        QVERIFY(pages.size() >= 2);
        for (qsizetype i = 0; i < pages.size(); ++i)
            QVERIFY2(OptimisationAdvisor::isDigital(pages[i]),
                     qPrintable(QStringLiteral("page %1: ").arg(i + 1) + fixtures::describe(pages[i])));

        const OptimiseVerdict verdict = await(OptimisationAdvisor::analyse(bytes, renderer));
        QVERIFY(verdict.bornDigital);
        QCOMPARE(verdict.pagesImproved, 0);
        QVERIFY(!verdict.worthSuggesting());
    }

    void insertedOnceThenFound()
    {
        DbTestEnv env;
        MusicDbService library(env.db());
        // An unrelated chart goes in first, so the count of two below means one example beside it;
        // a second insertion would make three.
        await(library.add(QStringLiteral("Other chart"), QString(), "%PDF other"));
        const qint64 id = await(demo_chart::ensureDemoChart(env.databases()));
        QCOMPARE(await(demo_chart::ensureDemoChart(env.databases())), id);
        QCOMPARE(await(library.list()).size(), 2);
        QFile asset(demo_chart::assetPath);
        QVERIFY(asset.open(QIODevice::ReadOnly));
        QCOMPARE(await(library.getContent(id)), asset.readAll());
    }

    void renamedOrDeletedExampleIsInsertedAgain()
    {
        DbTestEnv env;
        MusicDbService library(env.db());
        const qint64 first = await(demo_chart::ensureDemoChart(env.databases()));
        // Once renamed, the row no longer counts as the example, so the next call has to come back
        // with a different id.
        await(library.rename(first, QStringLiteral("My waltz")));
        const qint64 second = await(demo_chart::ensureDemoChart(env.databases()));
        QVERIFY(second != first);
        await(library.remove(second));
        QVERIFY(await(demo_chart::ensureDemoChart(env.databases())) != second);
    }

    void newestOfTwoExamplesWins()
    {
        DbTestEnv env;
        MusicDbService library(env.db());
        // Both rows carry the example's name but not its bytes, so the match rests on the name
        // alone, and no third row is inserted while one of them is there.
        const qint64 older = await(library.add(demo_chart::chartName, QString(), "a")); // the test clock steps
        const qint64 newer = await(library.add(demo_chart::chartName, QString(), "b"));
        QVERIFY(newer != older);
        QCOMPARE(await(demo_chart::ensureDemoChart(env.databases())), newer);
    }
};

QTEST_MAIN(TestDemoChart)
#include "tst_demo_chart.moc"
