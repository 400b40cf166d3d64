// Giving the room of deleted rows back to the file system, for the removals
// whose freed space the user is shown (the storage figures of the settings).
#pragma once

#include <QCoro/QCoroTask>

#include <memory>

class SqliteDatabase;

// "VACUUM", then a checkpoint that folds the write-ahead log back into the
// file and empties it. Under write-ahead logging the vacuum writes the whole
// compacted file into the log, so without the checkpoint the file and its log
// together take more room than before, until some later checkpoint. A
// checkpoint held up by a reader is logged and left to the next one; a failing
// vacuum reaches the caller.
QCoro::Task<> compactDatabase(std::shared_ptr<SqliteDatabase> db);
