// The schema every database file carries, grown by an ordered list of
// migrations that run, as far as a file still lacks them, at every opening.
#pragma once

#include "core/db/sqlite_connection.h"

#include <functional>
#include <vector>

class MigrationException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("MigrationException"); }
    QString userMessage() const override { return QStringLiteral("The data on this device could not be brought up to date."); }
};

struct Migration {
    int version;
    std::function<void(SqliteConnection &)> step;
};

namespace migrations {
inline constexpr int latestVersion = 12;

// The migrations in version order.
const std::vector<Migration> &all();

// The file's version: the largest id in "_migrations", 0 when there is none.
int currentVersion(SqliteConnection &c);

// Brings the file to the latest version. Must run inside a write transaction
// (the opening does that), so that a failure leaves the file at the version
// it had. A file newer than the latest version is refused unchanged.
void apply(SqliteConnection &c);

// Runs the migrations up to and including `version` only; for tests that need
// a file as an older release left it. Also inside a write transaction.
void applyUpTo(SqliteConnection &c, int version);
} // namespace migrations
