// Files of our own: deleting one (the legacy picture file), and the private
// folder they live in.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class AppFiles {
public:
    // Deletes the file when the path is not empty and a file is there; never fails.
    static QCoro::Task<> deleteIfExists(QString path);
    // Creates `path` when it is missing, readable by the user alone (its
    // missing parents the ordinary way); an existing folder is left as it is.
    // Blocking: call it on a worker. False when the folder is not there after.
    static bool makePrivateDirectory(const QString &path);
    // Makes an existing file readable and writable by the user alone.
    static void makePrivate(const QString &file);
};
