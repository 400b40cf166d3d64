/*
 * Forwards naming, closing and single-statement writes to the shared handle of one database file.
 */
#include "data/music/services/db_service_base.h"

#include "core/db/sqlite_encrypted_db.h"

DbServiceBase::DbServiceBase(std::shared_ptr<SqliteEncryptedDb> db) : m_db(std::move(db)) {}

const QString &DbServiceBase::dbName() const
{
    return m_db->dbName();
}

QCoro::Task<> DbServiceBase::close()
{
    auto db = m_db;
    co_await db->closeDatabase();
}

QCoro::Task<> DbServiceBase::write(QString sql, QVariantList params)
{
    auto handle = m_db;
    auto db = co_await handle->_init();
    // The lambda owns the statement and its parameters, so they last as long as the transaction
    // needs them.
    co_await db->writeTransaction([sql = std::move(sql), params = std::move(params)](SqliteConnection &c) {
        c.execute(sql, params);
    });
}
