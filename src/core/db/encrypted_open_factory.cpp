#include "core/db/encrypted_open_factory.h"

#include "core/db/page_cipher.h"

#include <sqlite3.h>

namespace {
const QString kPassphraseSymbols = QStringLiteral("!@#%^&*()_-+=");
}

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
    const QStringList statements = pragmaStatements(options);
    if (m_key)
        page_cipher::ensureRegistered();
    auto connection = SqliteConnection::open(m_path, options.readOnly);
    for (const QString &statement : statements) {
        QString error;
        int rc = SQLITE_BUSY;
        for (int attempt = 0; attempt < DbOpenOptions::busyAttempts && rc == SQLITE_BUSY; ++attempt)
            rc = connection->tryExecute(statement.toUtf8(), &error);
        if (rc != SQLITE_OK) {
            connection.reset();
            throw SqliteException(rc, error);
        }
    }
    if (m_key) {
        std::optional<DbRow> cipher;
        try {
            cipher = connection->selectFirst(QStringLiteral("PRAGMA cipher"));
        } catch (const SqliteException &) {
            cipher.reset();
        }
        if (!cipher) {
            connection.reset();
            throw StateError(QStringLiteral("SQLite library has no encryption support; SQLite3MultipleCiphers expected."));
        }
    }
    return connection;
}
