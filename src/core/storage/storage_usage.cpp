/*
 * Adds up database file sizes from the file system and formats or removes what was measured. A
 * worker goes through the directory, recognises ensemble files by name and records that name in
 * each entry, and remove later uses it to delete the same file.
 */
#include "core/storage/storage_usage.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/util/workers.h"

#include <QDir>
#include <QFileInfo>

namespace {
qint64 dbBytesNow(const QString &directory, const QString &dbName)
{
    qint64 total = 0;
    // SQLite keeps recent writes in the "-wal" file and its index in "-shm", so their sizes count
    // too; a missing one adds nothing.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QFileInfo info(QDir(directory).filePath(dbName + QLatin1String(suffix)));
        if (info.exists() && info.isFile())
            total += qMax<qint64>(0, info.size());
    }
    return total;
}
} // namespace

QCoro::Task<qint64> StorageUsage::_dbBytes(QString directory, QString dbName)
{
    co_return co_await onWorker([directory, dbName] { return dbBytesNow(directory, dbName); });
}

QCoro::Task<QList<StorageEntry>> StorageUsage::measure(Databases databases, QHash<QString, QString> names)
{
    const QString directory = databases.directory();
    co_return co_await onWorker([directory, names] {
        QList<StorageEntry> entries;
        // Added before the directory is looked at, so a missing directory still yields this entry,
        // with 0 bytes.
        entries.append(StorageEntry{StorageKind::localLibrary, storage_labels::personalLibrary, std::nullopt,
                                    dbBytesNow(directory, QStringLiteral("app.db")), QStringLiteral("app.db")});
        QDir dir(directory);
        if (!dir.exists())
            return entries;
        if (!QFileInfo(directory).isReadable())
            throw AppException(QStringLiteral("could not list %1").arg(directory));
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &info : files) {
            const QString name = info.fileName();
            const std::optional<QString> id = SqliteEncryptedDb::ensembleIdOfDatabaseName(name);
            if (!info.isFile() || !id)
                continue;
            entries.append(StorageEntry{StorageKind::ensemble, names.value(*id, storage_labels::formerEnsemble), *id,
                                        dbBytesNow(directory, name), name});
        }
        return entries;
    });
}

QCoro::Task<> StorageUsage::remove(Databases databases, StorageEntry entry)
{
    if (entry.kind == StorageKind::ensemble) {
        // By the name measured: a file written before ids were mapped keeps
        // the id's own spelling.
        if (!entry.dbName.isEmpty())
            co_await databases.deleteFile(entry.dbName);
        else if (entry.ensembleId)
            co_await databases.deleteFile(SqliteEncryptedDb::ensembleDatabaseName(*entry.ensembleId));
        // Ends here even when the entry had neither a name nor an id, so an ensemble entry never
        // falls through to deleting the personal file.
        co_return;
    }
    co_await databases.deleteFile(QStringLiteral("app.db"));
}

QString StorageUsage::format(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 KB");
    // Whole tenths, a half rounded away from zero, a full stop as the point.
    auto tenths = [bytes](double unit) {
        // Working in whole tenths lets the digits be split with integer division: 1572864 bytes in
        // MB give 15.5, floored to 15, shown as "1.5".
        const qint64 t = qint64(std::floor(double(bytes) * 10.0 / unit + 0.5));
        return QStringLiteral("%1.%2").arg(t / 10).arg(t % 10);
    };
    // The unit is chosen from the exact byte count before rounding. Kilobytes round to the nearest
    // whole: 1536 bytes are 1.5 and show as "2 KB", while 511 bytes show as "0 KB".
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(qint64(std::floor(double(bytes) / 1024.0 + 0.5)));
    if (bytes < 1073741824)
        return tenths(1048576.0) + QStringLiteral(" MB");
    return tenths(1073741824.0) + QStringLiteral(" GB");
}
