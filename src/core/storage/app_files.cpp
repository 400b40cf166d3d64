#include "core/storage/app_files.h"

#include "core/diagnostics/app_log.h"

#include "core/util/workers.h"

#include <QDir>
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

bool AppFiles::makePrivateDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString absolute = info.absoluteFilePath();
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QDir().mkdir(absolute, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(absolute).isDir();
}

void AppFiles::makePrivate(const QString &file)
{
    if (QFileInfo(file).isFile())
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
