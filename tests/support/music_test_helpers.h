// Small helpers for tests of the personal library over real database files
// (use with testsupport::DbTestEnv).
#pragma once

#include "support/db_test_env.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

namespace testsupport {

namespace detail {
inline QCoro::Task<> execOn(QString dbName, QString sql, QVariantList params)
{
    auto handle = SqliteEncryptedDb::instance(dbName);
    auto db = co_await handle->_init();
    co_await db->execute(std::move(sql), std::move(params));
}
} // namespace detail

// One statement on a file, beside the code under test (to set times or to
// break a file on purpose). Opens the file when needed.
inline void exec(const QString &dbName, const QString &sql, const QVariantList &params = {})
{
    await(detail::execOn(dbName, sql, params));
}

// Bytes that stand in for a chart's PDF.
inline QByteArray chartBytes(const QString &text)
{
    return QByteArray("%PDF-1.4\n% ") + text.toUtf8() + QByteArray("\n%%EOF\n");
}

} // namespace testsupport
