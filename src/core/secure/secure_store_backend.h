// The protected key-value store behind SecureStorage: the operating system's
// keychain in the application, an in-memory map in unit tests.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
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
    QString userMessage() const override
    {
        return QStringLiteral("The system keyring stayed locked or no longer holds Tambrel's key.");
    }
};

// A read whose caller stopped waiting before the store was asked: the store
// was never asked.
class UnwantedRead : public SecureStorageException {
public:
    using SecureStorageException::SecureStorageException;
};

// The database passphrase was still on its way from the store when the
// opening's time ran out: the keyring has not answered (stopped, or an
// unlock prompt still open).
class KeyringNotAnswering : public SecureStorageException {
public:
    using SecureStorageException::SecureStorageException;
    QString userMessage() const override { return QStringLiteral("The system keyring did not answer in time."); }
};

class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    // none when the key was never written (or was deleted). When the store
    // could not be asked before `unwantedAfter` (its earlier work still
    // running), nobody waits for the answer any more: it fails with
    // UnwantedRead without asking.
    virtual QCoro::Task<std::optional<QString>> read(QString key, QDeadlineTimer unwantedAfter) = 0;
    QCoro::Task<std::optional<QString>> read(QString key)
    {
        return read(std::move(key), QDeadlineTimer(QDeadlineTimer::Forever));
    }
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a key that is not there is not a failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Secret Service on Linux, Credential Store on Windows, Keychain on macOS.
// Never falls back to a plaintext file.
//
// The keychain library runs one job at a time for the whole process, in the
// order they were started, and a job it has begun cannot be called off: a
// keyring that does not answer holds each job until D-Bus gives up on it.
// So jobs are handed to it one at a time, from a queue of the process's own,
// and a read that is no longer wanted when its turn comes is dropped without
// reaching the keyring: it never holds up the reads behind it (the database
// passphrase's, say) for longer than the one job already running.
class KeychainSecureStoreBackend : public SecureStoreBackend {
public:
    explicit KeychainSecureStoreBackend(QString service = QStringLiteral("Tambrel"));
    using SecureStoreBackend::read;
    QCoro::Task<std::optional<QString>> read(QString key, QDeadlineTimer unwantedAfter) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

// For tests: a map, with switches that make the next operations fail or
// answer "not found" (as a dismissed unlock prompt does).
class MemorySecureStoreBackend : public SecureStoreBackend {
public:
    using SecureStoreBackend::read;
    QCoro::Task<std::optional<QString>> read(QString key, QDeadlineTimer unwantedAfter) override;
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
