// Small helpers for tests of the personal library over real database files
// (use with testsupport::DbTestEnv).
#pragma once

#include "data/music/models/music_file.h"
#include "data/music/models/setlist.h"
#include "support/db_test_env.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace testsupport {

namespace detail {
inline QCoro::Task<> execOn(std::shared_ptr<SqliteEncryptedDb> handle, QString sql, QVariantList params)
{
    auto db = co_await handle->_init();
    co_await db->execute(std::move(sql), std::move(params));
}
} // namespace detail

// One statement on a file (`handle`, from the test's registry: env.db()),
// beside the code under test (to set times or to break a file on purpose).
// Opens the file when needed.
inline void exec(const std::shared_ptr<SqliteEncryptedDb> &handle, const QString &sql, const QVariantList &params = {})
{
    await(detail::execOn(handle, sql, params));
}

// Bytes that stand in for a chart's PDF.
inline QByteArray chartBytes(const QString &text)
{
    return QByteArray("%PDF-1.4\n% ") + text.toUtf8() + QByteArray("\n%%EOF\n");
}

// The names of charts, setlists or a setlist's entries, in their order.
inline QStringList names(const MusicFileList &files)
{
    QStringList out;
    for (const MusicFileMeta &f : files)
        out << f.name();
    return out;
}

inline QStringList names(const QList<Setlist> &setlists)
{
    QStringList out;
    for (const Setlist &s : setlists)
        out << s.name();
    return out;
}

inline QStringList names(const QList<SetlistFileItem> &items)
{
    QStringList out;
    for (const SetlistFileItem &i : items)
        out << i.fileName();
    return out;
}

} // namespace testsupport
