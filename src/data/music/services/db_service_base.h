// What the record services of one database file have in common: they hold the
// registry's handle of the file, made without touching it (the first statement
// opens it, through the handle's _init()), run their statements through it,
// and close it on request.
#pragma once

#include "core/db/databases.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class SqliteEncryptedDb;

class DbServiceBase {
public:
    const QString &dbName() const;
    const std::shared_ptr<SqliteEncryptedDb> &db() const { return m_db; }
    QCoro::Task<> close();

protected:
    explicit DbServiceBase(std::shared_ptr<SqliteEncryptedDb> db);
    // One statement in a write transaction of its own.
    QCoro::Task<> write(QString sql, QVariantList params);

    // Operations await through a copy of this, so the handle outlives their
    // suspensions even when the service goes first.
    std::shared_ptr<SqliteEncryptedDb> m_db;
};

template <typename Service>
class DbService : public DbServiceBase {
public:
    // Takes the handle for `dbName` from `databases`.
    static QCoro::Task<std::shared_ptr<Service>> init(Databases databases, QString dbName)
    {
        co_return std::make_shared<Service>(databases.handle(dbName));
    }
    explicit DbService(std::shared_ptr<SqliteEncryptedDb> db) : DbServiceBase(std::move(db)) {}
};

// Every row as a record, in the rows' order.
template <typename Record>
QList<Record> recordsFromRows(const QList<QVariantMap> &rows)
{
    QList<Record> records;
    records.reserve(rows.size());
    for (const QVariantMap &row : rows)
        records << Record::fromRow(row);
    return records;
}
