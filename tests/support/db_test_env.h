// A real database environment for tests: a temporary application-support
// folder and a fixed passphrase injected into the database registry.
#pragma once

#include "core/db/sqlite_encrypted_db.h"
#include "support/await.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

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

class DbTestEnv {
public:
    static constexpr const char *passphrase = "Test-Pass_phrase(42)+Secret=ok!";

    DbTestEnv()
    {
        SqliteEncryptedDb::setDatabaseDirectory(m_dir.path());
        setPassphrase(QString::fromLatin1(passphrase));
        SqliteEncryptedDb::setClock(steppingClock());
    }

    // A clock whose every reading is at least a millisecond after the last:
    // files and setlists made one after another sort by time as they were made.
    static SqliteEncryptedDb::Clock steppingClock()
    {
        return [last = qint64(0)]() mutable {
            last = std::max(last + 1, QDateTime::currentMSecsSinceEpoch());
            return last;
        };
    }
    ~DbTestEnv()
    {
        // Leaves an empty registry for the next test.
        try {
            await(SqliteEncryptedDb::deleteAllDatabaseFiles());
        } catch (...) {
        }
        SqliteEncryptedDb::setPassphraseSource({});
        SqliteEncryptedDb::setDatabaseDirectory({});
        SqliteEncryptedDb::setClock({});
    }

    void setPassphrase(const QString &pass)
    {
        SqliteEncryptedDb::setPassphraseSource([this, pass]() -> QCoro::Task<QString> {
            ++m_passphraseReads;
            return constant(pass);
        });
    }

    QString path(const QString &name = QStringLiteral("app.db")) const { return m_dir.filePath(name); }
    QString dir() const { return m_dir.path(); }
    int passphraseReads() const { return m_passphraseReads; }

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
    static QCoro::Task<QString> constant(QString pass) { co_return pass; }

    QTemporaryDir m_dir;
    int m_passphraseReads = 0;
};

} // namespace testsupport
