#include "core/db/chart_optimisation_db.h"

#include "core/diagnostics/app_log.h"

#include "core/db/db_compaction.h"
#include "core/db/sqlite_encrypted_db.h"

QCoro::Task<ChartOptimisationFigures> measureChartOptimisationInDb(std::shared_ptr<SqliteEncryptedDb> db)
{
    auto open = co_await db->_init();
    const DbRow row = co_await open->selectOne(
        QStringLiteral("SELECT COALESCE(SUM(byte_size), 0) AS b, COUNT(DISTINCT source_sha) AS c FROM enhanced_pdf_cache"));
    co_return ChartOptimisationFigures{row.value(QStringLiteral("b")).toLongLong(), row.value(QStringLiteral("c")).toInt()};
}

QCoro::Task<> clearChartOptimisationInDb(std::shared_ptr<SqliteEncryptedDb> db)
{
    auto open = co_await db->_init();
    co_await open->execute(QStringLiteral("DELETE FROM enhanced_pdf_cache"));
    co_await open->execute(QStringLiteral("DELETE FROM chart_optimisation"));
    // Gives the freed pages back to the file system, so that the storage
    // figure shows what was freed; cannot run in a transaction.
    co_await compactDatabase(open);
}

QCoro::Task<> forgetChartInDb(std::shared_ptr<SqliteEncryptedDb> db, QString sourceSha)
{
    try {
        auto open = co_await db->_init();
        co_await open->execute(QStringLiteral("DELETE FROM enhanced_pdf_cache WHERE source_sha = ?"), {sourceSha});
        co_await open->execute(QStringLiteral("DELETE FROM chart_optimisation WHERE source_sha = ?"), {sourceSha});
    } catch (...) {
        AppLog::warn(lcOptimise, QStringLiteral("could not forget the rows of a chart"), std::current_exception());
        // The chart goes anyway; stale rows only cost room until the next clear.
    }
}
