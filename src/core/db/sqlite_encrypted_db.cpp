#include "core/db/sqlite_encrypted_db.h"

#include "core/diagnostics/app_log.h"

#include "core/db/migrations.h"
#include "core/secure/secure_storage.h"
#include "core/util/workers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <vector>

namespace {
// The registry lives on the UI thread for the whole process, in first-ask order.
std::vector<std::shared_ptr<SqliteEncryptedDb>> &registry()
{
    static std::vector<std::shared_ptr<SqliteEncryptedDb>> handles;
    return handles;
}

QString &directoryOverride()
{
    static QString dir;
    return dir;
}

SqliteEncryptedDb::PassphraseSource &passphraseSource()
{
    static SqliteEncryptedDb::PassphraseSource source;
    return source;
}

// Deletions still running, by file name, and a running wipe: opens wait for them.
QHash<QString, SharedTask<void>> &pendingDeletions()
{
    static QHash<QString, SharedTask<void>> pending;
    return pending;
}

SharedTask<QStringList> &pendingWipe()
{
    static SharedTask<QStringList> wipe;
    return wipe;
}

SqliteEncryptedDb::Clock &clockOverride()
{
    static SqliteEncryptedDb::Clock clock;
    return clock;
}

qint64 nowMs()
{
    const SqliteEncryptedDb::Clock &clock = clockOverride();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

std::optional<SecureStorage> &passphraseStore()
{
    static std::optional<SecureStorage> store;
    return store;
}

QCoro::Task<QString> storedPassphrase(SecureStorage store)
{
    // The one generated passphrase of every database file, from the protected store.
    const QString directory = co_await SqliteEncryptedDb::databaseDirectory();
    co_return co_await store.getOrCreateDbPass(directory);
}

// Deletes `path` when it exists; a file that vanished meanwhile is no error.
void removeIfPresent(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.remove() && QFileInfo::exists(path))
        throw AppException(QStringLiteral("could not delete %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
}
} // namespace

// --- registry and files ------------------------------------------------------

std::shared_ptr<SqliteEncryptedDb> SqliteEncryptedDb::instance(const QString &dbName)
{
    auto &handles = registry();
    for (const auto &h : handles) {
        if (h->dbName() == dbName)
            return h;
    }
    auto handle = std::make_shared<SqliteEncryptedDb>(dbName);
    handles.push_back(handle);
    return handle;
}

void SqliteEncryptedDb::setDatabaseDirectory(const QString &directory)
{
    directoryOverride() = directory;
}

void SqliteEncryptedDb::setPassphraseSource(PassphraseSource source)
{
    passphraseSource() = std::move(source);
}

void SqliteEncryptedDb::setPassphraseStore(const SecureStorage &store)
{
    passphraseStore() = store;
}

void SqliteEncryptedDb::forgetPassphraseStore(const SecureStorage &store)
{
    if (passphraseStore() == store)
        passphraseStore().reset();
}

void SqliteEncryptedDb::setClock(Clock clock)
{
    clockOverride() = std::move(clock);
}

QCoro::Task<QString> SqliteEncryptedDb::databaseDirectory()
{
    const QString dir = directoryOverride();
    if (!dir.isEmpty())
        co_return dir;
    co_return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void SqliteEncryptedDb::checkBareName(const QString &dbName)
{
    bool bad = dbName.isEmpty() || dbName == QLatin1String(".") || dbName == QLatin1String("..");
    for (QChar c : dbName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c.unicode() == 0x7f)
            bad = true;
    }
    if (bad)
        throw InvalidDatabaseName(QStringLiteral("not a bare database file name: \"%1\"")
                                      .arg(QString(dbName).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")),
                                                                   QStringLiteral("?"))));
}

QString SqliteEncryptedDb::ensembleDatabaseName(const QString &ensembleId)
{
    QString name = QStringLiteral("ensemble_");
    name.reserve(name.size() + ensembleId.size() * 2 + 3);
    for (QChar c : ensembleId) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            name += QLatin1Char('+');
            name += QChar(c.unicode() - 'A' + 'a');
        } else {
            name += c;
        }
    }
    return name + QStringLiteral(".db");
}

std::optional<QString> SqliteEncryptedDb::ensembleIdOfDatabaseName(const QString &dbName)
{
    const QLatin1String prefix("ensemble_"), suffix(".db");
    if (!dbName.startsWith(prefix) || !dbName.endsWith(suffix) || dbName.size() < prefix.size() + suffix.size())
        return std::nullopt;
    const QString body = dbName.mid(prefix.size(), dbName.size() - prefix.size() - suffix.size());
    QString id;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body.at(i) != QLatin1Char('+')) {
            id += body.at(i);
            continue;
        }
        const char16_t next = i + 1 < body.size() ? body.at(i + 1).unicode() : u'\0';
        if (next < 'a' || next > 'z')
            return std::nullopt;
        id += QChar(next - 'a' + 'A');
        ++i;
    }
    return id;
}

QCoro::Task<QString> SqliteEncryptedDb::_getDatabasePath(QString dbName)
{
    checkBareName(dbName);
    const QString dir = co_await databaseDirectory();
    co_return QDir(dir).filePath(dbName);
}

QCoro::Task<> SqliteEncryptedDb::waitForDeletions(QString dbName)
{
    while (true) {
        if (pendingWipe().isValid() && !pendingWipe().isDone()) {
            co_await pendingWipe().settled();
            continue;
        }
        auto it = pendingDeletions().constFind(dbName);
        if (it != pendingDeletions().constEnd() && !it->isDone()) {
            co_await it->settled();
            continue;
        }
        co_return;
    }
}

QCoro::Task<> SqliteEncryptedDb::deleteDatabaseFile(QString dbName)
{
    checkBareName(dbName);
    std::shared_ptr<SqliteEncryptedDb> handle;
    auto &handles = registry();
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        if ((*it)->dbName() == dbName) {
            handle = *it;
            handles.erase(it);
            break;
        }
    }
    // Retired at once, so nothing holding the old handle can open it again
    // while the files go.
    if (handle)
        handle->m_retired = true;
    auto deletion = SharedTask<void>::start(deleteOne(handle, dbName));
    if (!deletion.isDone())
        pendingDeletions().insert(dbName, deletion);
    co_await deletion.wait();
    auto it = pendingDeletions().find(dbName);
    if (it != pendingDeletions().end() && it->isDone())
        pendingDeletions().erase(it);
}

QCoro::Task<> SqliteEncryptedDb::deleteOne(std::shared_ptr<SqliteEncryptedDb> handle, QString dbName)
{
    // Another deletion of the same name finishes first.
    auto earlier = pendingDeletions().value(dbName);
    if (earlier.isValid() && !earlier.isDone())
        co_await earlier.settled();
    if (handle)
        co_await handle->closeDatabase();
    const QString path = co_await _getDatabasePath(dbName);
    co_await onWorker([path] {
        removeIfPresent(path);
        removeIfPresent(path + QStringLiteral("-wal"));
        removeIfPresent(path + QStringLiteral("-shm"));
    });
}

QCoro::Task<QStringList> SqliteEncryptedDb::deleteAllDatabaseFiles()
{
    auto handles = std::move(registry());
    registry().clear();
    for (auto &h : handles)
        h->m_retired = true;
    auto wipe = SharedTask<QStringList>::start(deleteAll(std::move(handles)));
    if (!wipe.isDone())
        pendingWipe() = wipe;
    co_return co_await wipe.wait();
}

QCoro::Task<QStringList> SqliteEncryptedDb::deleteAll(std::vector<std::shared_ptr<SqliteEncryptedDb>> handles)
{
    for (auto &h : handles) {
        try {
            co_await h->closeDatabase();
        } catch (...) {
            // Its files go all the same; a handle left open keeps them on
            // some systems, which the list of files not deleted then shows.
            AppLog::warn(lcDb, QStringLiteral("closing %1 before the wipe failed").arg(h->dbName()),
                         std::current_exception());
        }
    }
    // Deletions of single files that were already running finish first.
    for (const auto &deletion : pendingDeletions()) {
        if (!deletion.isDone())
            co_await deletion.settled();
    }
    const QString dir = co_await databaseDirectory();
    co_return co_await onWorker([dir] {
        QStringList failed;
        QDir directory(dir);
        if (!directory.exists())
            return failed;
        const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!QFileInfo(dir).isReadable())
            throw AppException(QStringLiteral("could not list %1").arg(dir));
        for (const QFileInfo &info : entries) {
            const QString name = info.fileName();
            if (!info.isFile() || info.isSymLink())
                continue;
            if (!(name.endsWith(QLatin1String(".db")) || name.endsWith(QLatin1String(".db-wal"))
                  || name.endsWith(QLatin1String(".db-shm"))))
                continue;
            if (!QFile::remove(info.absoluteFilePath()) && QFileInfo::exists(info.absoluteFilePath()))
                failed << name;
        }
        return failed;
    });
}

// --- one handle ----------------------------------------------------------------

qint64 SqliteEncryptedDb::now() const
{
    return nowMs();
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteEncryptedDb::_init()
{
    auto self = shared_from_this();
    if (m_db) {
        // A copy: QCoro's co_return moves from any non-const lvalue.
        std::shared_ptr<SqliteDatabase> open = m_db;
        co_return open;
    }
    if (!m_open.isValid() || m_open.isDone())
        m_open = SharedTask<std::shared_ptr<SqliteDatabase>>::start(openFile());
    auto pending = m_open;
    co_return co_await pending.wait();
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteEncryptedDb::openFile()
{
    auto self = shared_from_this();
    co_await waitForDeletions(m_dbName);
    if (m_retired)
        throw StateError(QStringLiteral("The database %1 was deleted; this handle can no longer open it.").arg(m_dbName));
    if (m_close.isValid() && !m_close.isDone()) {
        auto closing = m_close;
        co_await closing.wait();
    }
    PassphraseSource source = passphraseSource();
    if (!source) {
        const std::optional<SecureStorage> store = passphraseStore();
        if (!store)
            throw StateError(QStringLiteral("No protected store holds the database passphrase."));
        source = [store = *store] { return storedPassphrase(store); };
    }
    const QString passphrase = co_await source();
    if (!EncryptedOpenFactory::isValidPassphrase(passphrase))
        throw StateError(QStringLiteral("The database passphrase is missing or has characters outside its alphabet."));
    const QString path = co_await _getDatabasePath(m_dbName);
    if (m_retired)
        throw StateError(QStringLiteral("The database %1 was deleted; this handle can no longer open it.").arg(m_dbName));

    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, passphrase));
    std::exception_ptr failure;
    try {
        co_await db->writeTransaction([](SqliteConnection &c) { migrations::apply(c); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            co_await db->close();
        } catch (...) {
            // The migration's failure is the one to report; this one only
            // goes to the log.
            AppLog::warn(lcDb, QStringLiteral("closing %1 after a failed migration failed").arg(m_dbName),
                         std::current_exception());
        }
        std::rethrow_exception(failure);
    }
    m_db = db;
    co_return db;
}

QCoro::Task<> SqliteEncryptedDb::closeDatabase()
{
    auto self = shared_from_this();
    if (m_close.isValid() && !m_close.isDone()) {
        auto closing = m_close;
        co_await closing.wait();
        co_return;
    }
    if (m_open.isValid() && !m_open.isDone()) {
        // A failed open leaves nothing to close; whoever awaited it heard why.
        co_await m_open.settled();
        if (m_close.isValid() && !m_close.isDone()) {
            auto closing = m_close;
            co_await closing.wait();
            co_return;
        }
    }
    if (!m_db)
        co_return;
    auto db = std::move(m_db);
    m_db.reset();
    m_close = SharedTask<void>::start(closeSet(std::move(db)));
    auto closing = m_close;
    co_await closing.wait();
}

QCoro::Task<> SqliteEncryptedDb::closeSet(std::shared_ptr<SqliteDatabase> db)
{
    try {
        co_await db->close();
    } catch (...) {
        AppLog::warn(lcDb, QStringLiteral("closing %1 failed").arg(m_dbName), std::current_exception());
    }
}
