// Whole-database operations on the optimisation tables (the cleaned-up copies
// and each chart's optimisation state): the storage figures, clearing them and
// forgetting one deleted chart. They go through the handle, so a database that
// was deleted meanwhile is never created again by them.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class SqliteEncryptedDb;

struct ChartOptimisationFigures {
    qint64 bytes = 0;
    int charts = 0;
    friend bool operator==(const ChartOptimisationFigures &, const ChartOptimisationFigures &) = default;
};

// Total size of the stored copies and the number of charts they belong to.
// Errors reach the caller.
QCoro::Task<ChartOptimisationFigures> measureChartOptimisationInDb(std::shared_ptr<SqliteEncryptedDb> db);
// Deletes every copy and every optimisation state, then compacts the file.
// The first failing statement stops the sequence and reaches the caller.
QCoro::Task<> clearChartOptimisationInDb(std::shared_ptr<SqliteEncryptedDb> db);
// Best effort: drops one chart's copy and state; failures are swallowed.
QCoro::Task<> forgetChartInDb(std::shared_ptr<SqliteEncryptedDb> db, QString sourceSha);
