// Deleting one file of our own (the legacy picture file).
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class AppFiles {
public:
    // Deletes the file when the path is not empty and a file is there; never fails.
    static QCoro::Task<> deleteIfExists(QString path);
};
