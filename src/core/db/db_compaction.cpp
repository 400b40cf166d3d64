#include "core/db/db_compaction.h"

#include "core/db/sqlite_database.h"
#include "core/diagnostics/app_log.h"

#include <QFileInfo>

QCoro::Task<> compactDatabase(std::shared_ptr<SqliteDatabase> db)
{
    const bool heldUp = co_await db->onPrimary([](SqliteConnection &c) {
        c.execute(QStringLiteral("VACUUM"));
        // TRUNCATE waits (within the busy timeout) for readers still on an
        // older snapshot; "busy" says it could not finish.
        return c.selectOne(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).value(QStringLiteral("busy")).toInt() != 0;
    });
    if (heldUp)
        AppLog::warn(lcDb, QStringLiteral("the checkpoint after compacting %1 was held up by a reader")
                         .arg(QFileInfo(db->path()).fileName()));
}
