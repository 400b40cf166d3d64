#include "core/db/encrypted_open_factory.h"

#include <sqlite3.h>

#include <cstddef>

namespace {
const QString kPassphraseSymbols = QStringLiteral("!@#%^&*()_-+=");

// Overwrites memory that held the passphrase; writes through a volatile
// pointer are not dropped as dead stores.
void wipe(void *data, std::size_t size)
{
    auto *p = static_cast<volatile unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// The key statement and its UTF-8 copy, wiped however the opening ends.
// Both are built here and shared with nobody, so they are wiped in place.
struct KeyStatement {
    QString text;
    QByteArray utf8;
    ~KeyStatement()
    {
        if (!utf8.isEmpty() && utf8.isDetached())
            wipe(utf8.data(), std::size_t(utf8.size()));
        if (!text.isEmpty() && text.isDetached())
            wipe(text.data(), std::size_t(text.size()) * sizeof(QChar));
    }
};

// A configuration statement that answers "busy" is run again at once.
int runConfiguration(SqliteConnection &connection, const QByteArray &utf8, QString *error)
{
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < DbOpenOptions::busyAttempts && (rc & 0xff) == SQLITE_BUSY; ++attempt)
        rc = connection.tryExecute(utf8, error);
    return rc;
}
} // namespace

EncryptedOpenFactory::EncryptedOpenFactory(QString path, std::optional<QString> key)
    : m_path(std::move(path)), m_key(std::move(key))
{
}

bool EncryptedOpenFactory::isValidPassphrase(const QString &passphrase)
{
    if (passphrase.isEmpty())
        return false;
    for (QChar c : passphrase) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || kPassphraseSymbols.contains(c);
        if (!ok)
            return false;
    }
    return true;
}

QStringList EncryptedOpenFactory::pragmaStatements(const ConnectionOptions &options) const
{
    QStringList statements;
    if (m_key) {
        // Checked here as well, so no caller can get a statement built from a
        // passphrase outside the alphabet (which holds no quote).
        if (!isValidPassphrase(*m_key))
            throw StateError(QStringLiteral("The database passphrase has characters outside its alphabet."));
        statements << QStringLiteral("PRAGMA key = '%1'").arg(*m_key);
    }
    statements << QStringLiteral("PRAGMA busy_timeout = %1").arg(DbOpenOptions::busyTimeoutMs);
    if (options.primary)
        statements << QStringLiteral("PRAGMA journal_mode = %1").arg(QLatin1String(DbOpenOptions::journalMode));
    if (!options.readOnly)
        statements << QStringLiteral("PRAGMA journal_size_limit = %1").arg(DbOpenOptions::journalSizeLimit);
    statements << QStringLiteral("PRAGMA synchronous = %1").arg(QLatin1String(DbOpenOptions::synchronous));
    return statements;
}

std::unique_ptr<SqliteConnection> EncryptedOpenFactory::openNativeConnection(const ConnectionOptions &options) const
{
    QStringList statements = pragmaStatements(options);
    KeyStatement key;
    if (m_key)
        key.text = statements.takeFirst();
    auto connection = SqliteConnection::open(m_path, options.readOnly);
    QString error;
    int rc = SQLITE_OK;
    if (m_key) {
        // The library derives this connection's page key from the passphrase
        // here, on the calling thread.
        key.utf8 = key.text.toUtf8();
        rc = runConfiguration(*connection, key.utf8, &error);
    }
    for (qsizetype i = 0; rc == SQLITE_OK && i < statements.size(); ++i)
        rc = runConfiguration(*connection, statements.at(i).toUtf8(), &error);
    if (rc != SQLITE_OK) {
        connection.reset();
        throw SqliteException(rc & 0xff, error, rc);
    }
    if (m_key) {
        std::optional<DbRow> cipher;
        try {
            cipher = connection->selectFirst(QStringLiteral("PRAGMA cipher"));
        } catch (const SqliteException &) {
            // Read as a build without the cipher, refused just below.
            cipher.reset();
        }
        if (!cipher) {
            connection.reset();
            throw StateError(QStringLiteral("SQLite library has no encryption support; SQLite3MultipleCiphers expected."));
        }
    }
    return connection;
}
