// How one database file is opened: its path, the constant connection options
// and the passphrase. Used only while a SqliteDatabase opens its connections.
#pragma once

#include "core/db/sqlite_connection.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The one set of options every database file is opened with.
struct DbOpenOptions {
    static constexpr const char *journalMode = "WAL";
    static constexpr const char *synchronous = "NORMAL";
    static constexpr qint64 journalSizeLimit = 6291456; // 6 MiB
    static constexpr int busyTimeoutMs = 30000;
    static constexpr int readConnections = 5;
    // A configuration statement that answers "busy" is run again at once, up
    // to this many attempts in all.
    static constexpr int busyAttempts = 30;
};

// Which connection of a file's set is being opened.
struct ConnectionOptions {
    bool primary = false;
    bool readOnly = true;
};

class EncryptedOpenFactory {
public:
    // `key` none opens a file without encryption; the application never does
    // that (only the benchmark does, to measure what encryption costs).
    EncryptedOpenFactory(QString path, std::optional<QString> key);

    const QString &path() const { return m_path; }
    const std::optional<QString> &key() const { return m_key; }

    // The configuration statements of one connection, in the order they run.
    // The first holds the passphrase: never log or show these.
    QStringList pragmaStatements(const ConnectionOptions &options) const;

    // One configured and checked connection, keyed with the passphrase: the
    // library derives the connection's page key on the calling thread, keeps
    // it inside the connection and nowhere else. The key statement and its
    // UTF-8 copy are wiped once it has run. Errors never carry the passphrase.
    std::unique_ptr<SqliteConnection> openNativeConnection(const ConnectionOptions &options) const;

    // The passphrase alphabet: letters, digits and "!@#%^&*()_-+=". Anything
    // else could change the key statement, so it is refused before use.
    static bool isValidPassphrase(const QString &passphrase);

private:
    QString m_path;
    std::optional<QString> m_key;
};
