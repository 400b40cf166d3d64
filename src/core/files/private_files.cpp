/*
 * Creates folders and restricts files to owner-only permissions, judging a created folder by
 * looking at the disk afterwards.
 */
#include "core/files/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool PrivateFiles::makePrivateDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString absolute = info.absoluteFilePath();
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    // The permissions go in with the creation itself, leaving no moment when the new folder has
    // wider ones.
    QDir().mkdir(absolute, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(absolute).isDir();
}

void PrivateFiles::makePrivate(const QString &file)
{
    if (QFileInfo(file).isFile())
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
