// The protected key-value store behind SecureStorage: the operating system's
// keychain in the application, an in-memory map in unit tests.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

// A failure of the protected store. The message names the operation and the
// key, never a value.
class SecureStorageException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("SecureStorageException"); }
    QString userMessage() const override { return QStringLiteral("The system's password store could not be used."); }
};

// The store answered that the database passphrase is not there while database
// files encrypted with it exist: a dismissed or timed-out unlock prompt
// answers that way too. Nothing is written; trying again may find it.
class MissingDatabaseKey : public SecureStorageException {
public:
    using SecureStorageException::SecureStorageException;
};

class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    // none when the key was never written (or was deleted)
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a key that is not there is not a failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Secret Service on Linux, Credential Store on Windows, Keychain on macOS.
// Never falls back to a plaintext file.
class KeychainSecureStoreBackend : public SecureStoreBackend {
public:
    explicit KeychainSecureStoreBackend(QString service = QStringLiteral("Tambrel"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

// For tests: a map, with switches that make the next operations fail or
// answer "not found" (as a dismissed unlock prompt does).
class MemorySecureStoreBackend : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    // The next this many reads answer "not found", whatever is stored.
    int notFoundReads = 0;
    int reads = 0;
    int writes = 0;
};
