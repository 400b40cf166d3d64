// Folders and files readable by the user alone: the databases' folder and
// files, the crash reports. The bottom of core, below the log, so that the
// crash reporter can keep its folder private too.
#pragma once

#include <QString>

class PrivateFiles {
public:
    PrivateFiles() = delete;

    // Creates `path` when it is missing, readable by the user alone (its
    // missing parents the ordinary way); an existing folder is left as it is.
    // Blocking: call it on a worker. False when the folder is not there after.
    static bool makePrivateDirectory(const QString &path);
    // Makes an existing file readable and writable by the user alone.
    static void makePrivate(const QString &file);
};
