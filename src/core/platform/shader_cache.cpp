#include "core/platform/shader_cache.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// A memory file system fills too (it has a size): the cache goes there only
// with room to spare, far more than the index and a session's shaders take.
constexpr qint64 kRoomForShaders = 64LL * 1024 * 1024;

bool memoryWithRoom(const QString &folder)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || storage.isReadOnly())
        return false;
    const QByteArray type = storage.fileSystemType();
    return (type == "tmpfs" || type == "ramfs") && storage.bytesAvailable() >= kRoomForShaders;
}

bool ownFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !folder.isDir() || !folder.isWritable())
        return false;
#ifdef Q_OS_UNIX
    return folder.ownerId() == ::getuid();
#else
    return true;
#endif
}
} // namespace

void placeShaderCache()
{
    for (const char *chosen : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
                               "MESA_GLSL_CACHE_DIR"}) {
        if (qEnvironmentVariableIsSet(chosen))
            return;
    }
    // The runtime folder is the user's own for the session (mode 0700).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (ownFolder(runtime) && memoryWithRoom(runtime)) {
        qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(QDir(runtime).filePath(QStringLiteral("tambrel-shaders"))));
        return;
    }
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}
