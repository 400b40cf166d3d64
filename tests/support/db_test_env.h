// A real database environment for tests: a registry of database files over a
// temporary folder, with a fixed passphrase and a stepping clock.
#pragma once

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "support/await.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <concepts>

namespace testsupport {

// The text of whatever `task` throws; empty when it succeeds.
template <typename T>
QString failureText(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

// The text of whatever `call` throws; empty when it returns.
template <typename F>
    requires std::invocable<F &>
QString failureText(F call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

// The registry of a root that a test harness builds for itself when the test
// hands it none: over a folder that does not exist, without a passphrase, so
// that it opens no file at all. A test that uses database files builds a
// DbTestEnv and hands its registry to the root.
inline Databases noDatabases()
{
    return Databases(DatabaseEnvironment{.directory = QStringLiteral("/nonexistent/tambrel-test-no-databases")});
}

class DbTestEnv {
public:
    static constexpr const char *passphrase = "Test-Pass_phrase(42)+Secret=ok!";

    DbTestEnv() = default;
    DbTestEnv(const DbTestEnv &) = delete;
    DbTestEnv &operator=(const DbTestEnv &) = delete;
    ~DbTestEnv()
    {
        try {
            await(m_databases.deleteAll());
        } catch (...) {
            AppLog::warn(lcDb, QStringLiteral("the test's database folder could not be wiped"), std::current_exception());
        }
    }

    // A clock whose every reading is at least a millisecond after the last:
    // files and setlists made one after another sort by time as they were made.
    static DatabaseEnvironment::Clock steppingClock()
    {
        return [last = qint64(0)]() mutable {
            last = std::max(last + 1, QDateTime::currentMSecsSinceEpoch());
            return last;
        };
    }

    // The registry over the temporary folder, opening with the passphrase
    // below, stamping rows with a stepping clock. Hand it to every root the
    // test builds (AppServices::Options::databases), so that the root and the
    // test reach the files through this one registry.
    const Databases &databases() const { return m_databases; }
    // The registry's handle of `name`.
    std::shared_ptr<SqliteEncryptedDb> db(const QString &name = QStringLiteral("app.db")) const
    {
        return m_databases.handle(name);
    }
    // Another registry over `directory`, with this env's passphrase and clock
    // (or without a passphrase source); for a test of the registry itself.
    enum PassphraseUse { WithPassphrase, WithoutPassphrase };
    Databases databasesOver(const QString &directory, PassphraseUse passphrase = WithPassphrase) const
    {
        return Databases(environment(directory, passphrase));
    }

    // What the next open reads as the passphrase.
    void setPassphrase(const QString &pass) { m_passphrase->text = pass; }

    QString path(const QString &name = QStringLiteral("app.db")) const { return m_dir.filePath(name); }
    QString dir() const { return m_dir.path(); }
    int passphraseReads() const { return m_passphrase->reads; }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

private:
    // Shared with the registry's source, which may outlive the env.
    struct PassphraseState {
        QString text = QString::fromLatin1(passphrase);
        int reads = 0;
    };

    DatabaseEnvironment environment(const QString &directory, PassphraseUse withPassphrase) const
    {
        DatabaseEnvironment environment{.directory = directory, .clock = steppingClock()};
        if (withPassphrase == WithPassphrase) {
            environment.passphrase = [state = m_passphrase](QString) -> QCoro::Task<QString> {
                ++state->reads;
                // A copy: QCoro's co_return moves from any non-const lvalue.
                QString text = state->text;
                co_return text;
            };
        }
        return environment;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<PassphraseState> m_passphrase = std::make_shared<PassphraseState>();
    Databases m_databases{environment(m_dir.path(), WithPassphrase)};
};

} // namespace testsupport
