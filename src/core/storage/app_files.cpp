/*
 * Deletes a single file on a worker and turns anything thrown there into a logged warning that
 * names the file, so the awaiting caller carries on.
 */
#include "core/storage/app_files.h"

#include "core/diagnostics/app_log.h"

#include "core/util/workers.h"

#include <QFile>
#include <QFileInfo>

QCoro::Task<> AppFiles::deleteIfExists(QString path)
{
    if (path.isEmpty())
        co_return;
    try {
        co_await onWorker([path] {
            const QFileInfo info(path);
            if (info.exists() && info.isFile())
                QFile::remove(path);
        });
    } catch (...) {
        AppLog::warn(lcStorage, QStringLiteral("could not delete ") + QFileInfo(path).fileName(), std::current_exception());
    }
}
