// Files of our own: deleting one (the legacy picture file). Keeping them
// private is core/files/private_files.h.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class AppFiles {
public:
    // Deletes the file when the path is not empty and a file is there; never fails.
    static QCoro::Task<> deleteIfExists(QString path);
};
