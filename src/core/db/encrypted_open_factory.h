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

// What the primary connection's cipher used to derive its page key; enough to
// derive the same key once more for the read-only connections.
struct ReaderKeyInputs {
    QByteArray salt;
    int iterations = 0;
};

class EncryptedOpenFactory {
public:
    // `key` none opens a file without encryption; the application never does
    // that (only the benchmark does, to measure what encryption costs).
    EncryptedOpenFactory(QString path, std::optional<QString> key);

    const QString &path() const { return m_path; }
    const std::optional<QString> &key() const { return m_key; }

    // The configuration statements of one connection, in the order they run.
    // The first holds the passphrase (or, on a read-only connection of a
    // factory from withDerivedReaderKey, the derived key): never log or show
    // these.
    QStringList pragmaStatements(const ConnectionOptions &options) const;

    // When the open primary connection uses the cipher whose derivation
    // page_key reproduces (the default cipher in its current format), what it
    // derived its key from; none otherwise, and read-only connections then
    // take the passphrase like the primary.
    std::optional<ReaderKeyInputs> readerKeyInputs(SqliteConnection &primary) const;

    // A copy whose read-only connections are keyed with the page key derived
    // here once, so that they skip the cipher's derivation. Slow (the whole
    // derivation): run it on a worker.
    EncryptedOpenFactory withDerivedReaderKey(const ReaderKeyInputs &inputs) const;
    bool hasDerivedReaderKey() const { return m_readerKey.has_value(); }

    // One configured and checked connection. Errors never carry the passphrase.
    std::unique_ptr<SqliteConnection> openNativeConnection(const ConnectionOptions &options) const;

    // The passphrase alphabet: letters, digits and "!@#%^&*()_-+=". Anything
    // else could change the key statement, so it is refused before use.
    static bool isValidPassphrase(const QString &passphrase);

private:
    QString m_path;
    std::optional<QString> m_key;
    std::optional<QByteArray> m_readerKey; // 32 bytes
};
