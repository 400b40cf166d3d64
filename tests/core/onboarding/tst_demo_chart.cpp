// The example chart goes into the personal library once.
#include "core/onboarding/demo_chart.h"
#include "support/db_test_env.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QtTest>

using namespace testsupport;

// Runs ensureDemoChart() against the library database that each test sets up with DbTestEnv, and
// follows the example by its id. Calling it again must give the same id while a file of that name
// exists, and a new one once that file is renamed or deleted. The packaged asset is also opened as
// a PDF on its own, without a database.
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
        // The document reads from the buffer, so the buffer is declared first and outlives it.
        doc.load(&buffer);
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        QVERIFY(doc.pageCount() >= 1);
    }

    void insertedOnceThenFound()
    {
        DbTestEnv env;
        auto db = SqliteEncryptedDb::instance();
        // With this other chart present, two files are expected below; a second insertion of the
        // example would make three.
        await(db->insertFile("%PDF other", QStringLiteral("Other chart")));
        const qint64 id = await(demo_chart::ensureDemoChart());
        QCOMPARE(await(demo_chart::ensureDemoChart()), id);
        QCOMPARE(await(db->listFiles()).size(), 2);
        QFile asset(demo_chart::assetPath);
        QVERIFY(asset.open(QIODevice::ReadOnly));
        QCOMPARE(await(db->getFileContent(id)), asset.readAll());
    }

    void renamedOrDeletedExampleIsInsertedAgain()
    {
        DbTestEnv env;
        auto db = SqliteEncryptedDb::instance();
        const qint64 first = await(demo_chart::ensureDemoChart());
        await(db->updateFileName(first, QStringLiteral("My waltz")));
        const qint64 second = await(demo_chart::ensureDemoChart());
        QVERIFY(second != first);
        await(db->deleteFile(second));
        QVERIFY(await(demo_chart::ensureDemoChart()) != second);
    }

    void newestOfTwoExamplesWins()
    {
        DbTestEnv env;
        auto db = SqliteEncryptedDb::instance();
        const qint64 older = await(db->insertFile("a", demo_chart::chartName));
        // Lets the clock move on, so the two charts don't share an insertion time in milliseconds.
        QTest::qWait(5);
        const qint64 newer = await(db->insertFile("b", demo_chart::chartName));
        QVERIFY(newer != older);
        QCOMPARE(await(demo_chart::ensureDemoChart()), newer);
    }
};

QTEST_MAIN(TestDemoChart)
#include "tst_demo_chart.moc"
