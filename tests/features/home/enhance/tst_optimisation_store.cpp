// The optimised-copy cache, the per-chart optimisation state and the
// whole-database operations, over real encrypted database files.
#include "core/db/chart_optimisation_db.h"
#include "core/diagnostics/app_log.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/services/music_db_service.h"
#include "features/home/enhance/chart_optimisation_store.h"
#include "features/home/enhance/enhanced_pdf_cache.h"
#include "support/music_test_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QtTest>

using namespace testsupport;

Q_DECLARE_METATYPE(EnhanceOptions)
Q_DECLARE_METATYPE(std::optional<EnhanceOptions>)

namespace {
const QString sha1 = QStringLiteral("aa11");
const QString sha2 = QStringLiteral("bb22");

QCoro::Task<DbRows> selectOn(std::shared_ptr<SqliteEncryptedDb> handle, QString sql, QVariantList params)
{
    auto db = co_await handle->_init();
    co_return co_await db->select(sql, params);
}

QString hashOf(bool trim)
{
    return enhanceSettingsHash(EnhanceOptions{true, true, true, trim});
}
} // namespace

class tst_OptimisationStore : public QObject {
    Q_OBJECT
    std::unique_ptr<DbTestEnv> m_env;

    std::shared_ptr<SqliteEncryptedDb> appDb() const { return m_env->db(); }
    DbRows rows(const QString &sql, const QVariantList &params = {}) const
    {
        return await(selectOn(appDb(), sql, params));
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<DbTestEnv>(); }
    void cleanup() { m_env.reset(); }

    void settingsHashCoversEveryOption_data()
    {
        QTest::addColumn<EnhanceOptions>("options");
        QTest::addColumn<QString>("text");
        QTest::newRow("all on") << EnhanceOptions::allOn() << "v10|dpi225|k1|w1|c1|a1";
        QTest::newRow("all off") << EnhanceOptions::allOff() << "v10|dpi225|k0|w0|c0|a0";
        QTest::newRow("trim off") << EnhanceOptions{true, true, true, false} << "v10|dpi225|k1|w1|c1|a0";
        QTest::newRow("deskew only") << EnhanceOptions{true, false, false, false} << "v10|dpi225|k1|w0|c0|a0";
    }
    void settingsHashCoversEveryOption()
    {
        QFETCH(EnhanceOptions, options);
        QFETCH(QString, text);
        QCOMPARE(enhanceSettingsText(options), text);
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
        QCOMPARE(enhanceSettingsHash(options), QString::fromLatin1(digest.left(16)));
    }

    void cacheKeepsOneCopyPerChartAndMatchesItsSettings()
    {
        EnhancedPdfCache cache(appDb());
        await(cache.store(sha1, hashOf(true), "trimmed", 2, QStringLiteral("[]")));
        await(cache.store(sha2, hashOf(true), "other chart", 1, QStringLiteral("[]")));
        await(cache.store(sha1, hashOf(false), "untrimmed", 3, QStringLiteral("[{}]")));

        const DbRows chart = rows(QStringLiteral("SELECT settings_hash, byte_size, page_count, transforms "
                                                 "FROM enhanced_pdf_cache WHERE source_sha = ?"), {sha1});
        QCOMPARE(chart.size(), 1);
        QCOMPARE(chart[0].value("settings_hash").toString(), hashOf(false));
        QCOMPARE(chart[0].value("byte_size").toInt(), 9);
        QCOMPARE(chart[0].value("page_count").toInt(), 3);
        QCOMPARE(chart[0].value("transforms").toString(), QStringLiteral("[{}]"));

        QCOMPARE(await(cache.lookup(sha1, hashOf(false))), std::optional<QByteArray>("untrimmed"));
        QCOMPARE(await(cache.lookup(sha1, hashOf(true))), std::nullopt);
        QCOMPARE(await(cache.lookup(sha2, hashOf(true))), std::optional<QByteArray>("other chart"));

        await(cache.forget(sha1));
        QCOMPARE(await(cache.lookup(sha1, hashOf(false))), std::nullopt);
        QCOMPARE(await(cache.lookup(sha2, hashOf(true))), std::optional<QByteArray>("other chart"));
    }

    void cacheHitRefreshesOnlyLastUse()
    {
        EnhancedPdfCache cache(appDb());
        await(cache.store(sha1, hashOf(true), "copy", 1, QString()));
        exec(m_env->db(), QStringLiteral("UPDATE enhanced_pdf_cache SET created_at = 5, last_used_at = 5"));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(await(cache.lookup(sha1, hashOf(true))));
        const DbRow row = rows(QStringLiteral("SELECT created_at, last_used_at FROM enhanced_pdf_cache")).value(0);
        QCOMPARE(row.value("created_at").toLongLong(), 5);
        QVERIFY(row.value("last_used_at").toLongLong() >= before);
    }

    // The copy was read: a refused refresh of its time of use (as on a full
    // disk) is logged, and the copy is still shown.
    void cacheHitThatCannotNoteItsUseStillAnswersTheCopy()
    {
        EnhancedPdfCache cache(appDb());
        await(cache.store(sha1, hashOf(true), "copy", 1, QString()));
        exec(m_env->db(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON enhanced_pdf_cache "
                                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
        QStringList warnings;
        AppLog::setSink({[](const QString &, const QString &) {},
                         [&warnings](AppLog::Level, const QString &message, const QString &error, const QString &) {
                             warnings << message + QStringLiteral(" | ") + error;
                         }});
        const std::optional<QByteArray> copy = await(cache.lookup(sha1, hashOf(true)));
        AppLog::clearSink();
        QCOMPARE(copy, std::optional<QByteArray>("copy"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith(QStringLiteral("optimise: could not note the use of a built copy | "))
                     && warnings[0].contains(QStringLiteral("database or disk is full")),
                 qPrintable(warnings[0]));
    }

    void cacheReadErrorIsAMissAndAFailedStoreKeepsTheOldCopy()
    {
        EnhancedPdfCache cache(appDb());
        await(cache.store(sha1, hashOf(true), "old", 1, QString()));
        // A trigger that refuses inserts makes the store's transaction fail after its delete.
        exec(m_env->db(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON enhanced_pdf_cache "
                                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QVERIFY(!failureText(cache.store(sha1, hashOf(false), "new", 1, QString())).isEmpty());
        QCOMPARE(await(cache.lookup(sha1, hashOf(true))), std::optional<QByteArray>("old"));

        exec(m_env->db(), QStringLiteral("DROP TABLE enhanced_pdf_cache"));
        QCOMPARE(await(cache.lookup(sha1, hashOf(true))), std::nullopt);
        await(cache.forget(sha1)); // swallowed
    }

    void opsTextDecodes_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<EnhanceOptions>>("expected");
        QTest::newRow("null") << std::optional<QString>() << std::optional<EnhanceOptions>();
        QTest::newRow("all on") << std::optional<QString>("d1w1c1a1") << std::optional(EnhanceOptions::allOn());
        QTest::newRow("mixed") << std::optional<QString>("d1w0c1a0")
                               << std::optional(EnhanceOptions{true, false, true, false});
        QTest::newRow("too short") << std::optional<QString>("d1w1c1") << std::optional<EnhanceOptions>();
        QTest::newRow("wrong letter") << std::optional<QString>("x1w1c1a1") << std::optional<EnhanceOptions>();
        QTest::newRow("not a one is off") << std::optional<QString>("d2w1c1a1")
                                          << std::optional(EnhanceOptions{false, true, true, true});
    }
    void opsTextDecodes()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<EnhanceOptions>, expected);
        QCOMPARE(decodeOps(text), expected);
        if (expected)
            QCOMPARE(decodeOps(encodeOps(*expected)), expected);
    }

    void upsertNamesOnlyItsColumns()
    {
        QCOMPARE(ChartOptimisationStore::upsertStatement({QStringLiteral("choice"), QStringLiteral("updated_at")}),
                 QStringLiteral("INSERT INTO chart_optimisation (source_sha, choice,updated_at) VALUES (?, ?,?) "
                                "ON CONFLICT(source_sha) DO UPDATE SET choice = excluded.choice, "
                                "updated_at = excluded.updated_at"));
    }

    void storeRoundTripsChoiceOpsAndVerdict()
    {
        ChartOptimisationStore store(appDb());
        QCOMPARE(await(store.load(sha1)), ChartOptimisation{});

        // Writers of different columns started together keep each other's values.
        auto verdict = SharedTask<void>::start(store.setVerdict(sha1, OptimiseVerdict{4, 2, false}));
        auto choice = SharedTask<void>::start(store.setChoice(sha1, OptimiseChoice::optimised));
        await(verdict.wait());
        await(choice.wait());
        await(store.setOps(sha1, EnhanceOptions{true, false, true, false}));
        ChartOptimisation expected{OptimiseChoice::optimised, EnhanceOptions{true, false, true, false},
                                   OptimiseVerdict{4, 2, false}};
        QCOMPARE(await(store.load(sha1)), expected);
        QCOMPARE(rows(QStringLiteral("SELECT ops FROM chart_optimisation")).value(0).value("ops").toString(),
                 QStringLiteral("d1w0c1a0"));

        // Back to never asked and all four on: both stored as NULL.
        await(store.setChoice(sha1, OptimiseChoice::neverAsked));
        await(store.setOps(sha1, std::nullopt));
        const DbRow row = rows(QStringLiteral("SELECT choice, ops FROM chart_optimisation")).value(0);
        QVERIFY(row.value("choice").isNull());
        QVERIFY(row.value("ops").isNull());
        expected = ChartOptimisation{OptimiseChoice::neverAsked, std::nullopt, OptimiseVerdict{4, 2, false}};
        QCOMPARE(await(store.load(sha1)), expected);
        QCOMPARE(await(store.load(sha1)).effectiveOps(), EnhanceOptions::allOn());
    }

    void storedRowsLoad_data()
    {
        QTest::addColumn<QVariantList>("row"); // choice, ops, verdict_pipeline, pages_total, pages_improved, born_digital
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("hasVerdict");
        QTest::addColumn<bool>("bornDigital");
        QTest::newRow("other rules") << QVariantList{"original", "d0w1c1a1", 9, 3, 1, 0} << int(OptimiseChoice::original)
                                     << false << false;
        QTest::newRow("no counts") << QVariantList{"optimised", QVariant(), 10, QVariant(), 1, 0}
                                   << int(OptimiseChoice::optimised) << false << false;
        QTest::newRow("null born digital") << QVariantList{QVariant(), QVariant(), 10, 3, 0, QVariant()}
                                           << int(OptimiseChoice::neverAsked) << true << false;
        QTest::newRow("unknown choice") << QVariantList{"maybe", QVariant(), 10, 3, 0, 1}
                                        << int(OptimiseChoice::neverAsked) << true << true;
    }
    void storedRowsLoad()
    {
        QFETCH(QVariantList, row);
        QFETCH(int, choice);
        QFETCH(bool, hasVerdict);
        QFETCH(bool, bornDigital);
        exec(appDb(),
             QStringLiteral("INSERT INTO chart_optimisation (source_sha, choice, ops, verdict_pipeline, pages_total, "
                            "pages_improved, born_digital, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1)"),
             QVariantList{sha1} + row);
        const ChartOptimisation state = await(ChartOptimisationStore(appDb()).load(sha1));
        QCOMPARE(int(state.choice), choice);
        QCOMPARE(state.verdict.has_value(), hasVerdict);
        if (hasVerdict)
            QCOMPARE(state.verdict->bornDigital, bornDigital);
        QCOMPARE(state.ops, decodeOps(row[1].isNull() ? std::nullopt : std::optional(row[1].toString())));
    }

    void unreadableStoreLoadsAsNeverAsked()
    {
        ChartOptimisationStore store(appDb());
        await(store.setChoice(sha1, OptimiseChoice::optimised));
        exec(m_env->db(), QStringLiteral("DROP TABLE chart_optimisation"));
        QCOMPARE(await(store.load(sha1)), ChartOptimisation{});
        await(store.setChoice(sha1, OptimiseChoice::original)); // swallowed
    }

    void wholeDatabaseMeasureClearAndForget()
    {
        auto db = appDb();
        QCOMPARE(await(measureChartOptimisationInDb(db)), (ChartOptimisationFigures{0, 0}));

        EnhancedPdfCache cache(db);
        ChartOptimisationStore store(db);
        await(cache.store(sha1, hashOf(true), "12345", 1, QString()));
        await(cache.store(sha2, hashOf(true), "123", 1, QString()));
        // Two copies of one chart (which the cache itself never keeps) count as one chart.
        exec(appDb(),
             QStringLiteral("INSERT INTO enhanced_pdf_cache (source_sha, settings_hash, bytes, byte_size, page_count, "
                            "created_at, last_used_at) VALUES (?, 'x', 'ab', 2, 1, 1, 1)"), {sha2});
        await(store.setChoice(sha1, OptimiseChoice::optimised));
        await(store.setChoice(sha2, OptimiseChoice::original));
        QCOMPARE(await(measureChartOptimisationInDb(db)), (ChartOptimisationFigures{10, 2}));

        await(forgetChartInDb(db, sha2));
        QCOMPARE(await(measureChartOptimisationInDb(db)), (ChartOptimisationFigures{5, 1}));
        QCOMPARE(await(store.load(sha2)), ChartOptimisation{});
        QCOMPARE(await(store.load(sha1)).choice, OptimiseChoice::optimised);

        await(clearChartOptimisationInDb(db));
        QCOMPARE(await(measureChartOptimisationInDb(db)), (ChartOptimisationFigures{0, 0}));
        QCOMPARE(await(store.load(sha1)), ChartOptimisation{});
        QCOMPARE(await(cache.lookup(sha1, hashOf(true))), std::nullopt);

        exec(m_env->db(), QStringLiteral("DROP TABLE chart_optimisation"));
        QVERIFY(!failureText(clearChartOptimisationInDb(db)).isEmpty());
        QVERIFY(!failureText(measureChartOptimisationInDb(m_env->db(QStringLiteral("a/b.db")))).isEmpty());
    }

    void deletingALibraryChartForgetsItsOptimisation()
    {
        auto repository = await(MusicRepository::createForDbName(m_env->databases(), QStringLiteral("app.db"), {std::chrono::seconds(60), std::chrono::seconds(60)}));
        const qint64 kept = await(repository->addPdf(chartBytes("kept"), QStringLiteral("Kept")));
        const qint64 gone = await(repository->addPdf(chartBytes("gone"), QStringLiteral("Gone")));
        auto db = await(repository->contextDb());
        const QString keptSha = *await(MusicDbService(db).getSha(kept));
        const QString goneSha = *await(MusicDbService(db).getSha(gone));
        for (const QString &sha : {keptSha, goneSha}) {
            await(EnhancedPdfCache(db).store(sha, hashOf(true), "copy", 1, QString()));
            await(ChartOptimisationStore(db).setChoice(sha, OptimiseChoice::optimised));
        }
        await(repository->remove(gone));
        QCOMPARE(await(ChartOptimisationStore(db).load(goneSha)), ChartOptimisation{});
        QCOMPARE(await(EnhancedPdfCache(db).lookup(goneSha, hashOf(true))), std::nullopt);
        QCOMPARE(await(ChartOptimisationStore(db).load(keptSha)).choice, OptimiseChoice::optimised);
        QCOMPARE(await(measureChartOptimisationInDb(db)), (ChartOptimisationFigures{4, 1}));

        repository->dispose();
        QVERIFY(!failureText(repository->contextDb()).isEmpty());
    }

    // A batch that stops at a chart it cannot delete forgets only what it deleted.
    void aStoppedBatchDeleteForgetsOnlyWhatItDeleted()
    {
        auto repository = await(MusicRepository::createForDbName(m_env->databases(), QStringLiteral("app.db"), {std::chrono::seconds(60), std::chrono::seconds(60)}));
        auto db = await(repository->contextDb());
        QList<qint64> ids;
        QStringList shas;
        for (const char *name : {"gone", "refused", "after"}) {
            ids << await(repository->addPdf(chartBytes(name), QString::fromLatin1(name)));
            shas << *await(MusicDbService(db).getSha(ids.last()));
            await(ChartOptimisationStore(db).setChoice(shas.last(), OptimiseChoice::optimised));
        }
        exec(m_env->db(), QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON files WHEN OLD.name = 'refused' "
                                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

        QVERIFY(failureText(repository->removeAll(ids)).contains("refused"));

        QCOMPARE(await(ChartOptimisationStore(db).load(shas[0])), ChartOptimisation{});
        QCOMPARE(await(ChartOptimisationStore(db).load(shas[1])).choice, OptimiseChoice::optimised);
        QCOMPARE(await(ChartOptimisationStore(db).load(shas[2])).choice, OptimiseChoice::optimised);
        repository->dispose();
    }
};

QTEST_GUILESS_MAIN(tst_OptimisationStore)
#include "tst_optimisation_store.moc"
