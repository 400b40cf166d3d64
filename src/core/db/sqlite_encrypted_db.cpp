/*
 * Translates between ensemble ids and database file names, and drives the open and close of one
 * encrypted database file. An open runs in a fixed order: wait for deletions, wait for a running
 * close, read the passphrase, open the connections, migrate, and only then publish the result in
 * m_db. Callers that arrive meanwhile share the task in m_open, and closers share the one in
 * m_close. Both paths test this state again after a suspension, because other coroutines may have
 * changed it by then.
 */
#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/startup_timing.h"

#include "core/diagnostics/app_log.h"

#include "core/db/migrations.h"

#include <QRegularExpression>

// --- names -------------------------------------------------------------------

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
    // Worst case: each character is a capital and takes two places, plus three for ".db".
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

// Undoes ensembleDatabaseName(): "ensemble_+ab.db" gives "Ab", while "ensemble_.db" gives an empty
// id rather than none.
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
        // A "+" at the very end reads as NUL here, so it is refused like a "+" before anything but
        // a small letter: "a+" and "++a" both give no id.
        const char16_t next = i + 1 < body.size() ? body.at(i + 1).unicode() : u'\0';
        if (next < 'a' || next > 'z')
            return std::nullopt;
        id += QChar(next - 'a' + 'A');
        ++i;
    }
    return id;
}

// --- one handle ----------------------------------------------------------------

qint64 SqliteEncryptedDb::now() const
{
    return m_files->now();
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteEncryptedDb::_init()
{
    // Keeps the handle alive while the coroutine is suspended, even if the caller lets go of it.
    auto self = shared_from_this();
    if (m_db) {
        // A copy: QCoro's co_return moves from any non-const lvalue.
        std::shared_ptr<SqliteDatabase> open = m_db;
        co_return open;
    }
    if (!m_open.isRunning())
        m_open = SharedTask<std::shared_ptr<SqliteDatabase>>::start(openFile());
    // Waits on a copy, since a later open may assign a new task to m_open.
    auto pending = m_open;
    co_return co_await pending.wait();
}

QCoro::Task<SqliteEncryptedDb::PassphraseAnswer> SqliteEncryptedDb::passphraseOutcome() const
{
    // Holds on to this open's record, so the answer stays the right one even if a later open
    // replaces m_passphraseWait.
    const std::shared_ptr<PassphraseWait> wait = m_awaitingPassphrase ? m_passphraseWait : nullptr;
    if (!wait)
        co_return PassphraseAnswer{};
    co_await awaitCompletion(wait->ended);
    co_return PassphraseAnswer{wait->failure};
}

void SqliteEncryptedDb::checkNotRetired() const
{
    if (m_retired)
        throw StateError(QStringLiteral("The database %1 was deleted; this handle can no longer open it.").arg(m_dbName));
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteEncryptedDb::openFile()
{
    auto self = shared_from_this();
    co_await DatabaseFiles::waitForDeletions(m_files, m_dbName);
    checkNotRetired();
    co_await joinRunningClose();
    m_awaitingPassphrase = true;
    const auto wait = std::make_shared<PassphraseWait>();
    m_passphraseWait = wait;
    QString passphrase;
    try {
        passphrase = co_await m_files->passphrase();
    } catch (...) {
        m_awaitingPassphrase = false;
        // The failure has to be stored before finish(), because those waiting on the record read
        // it once they are woken.
        wait->failure = std::current_exception();
        wait->ended->finish();
        throw;
    }
    m_awaitingPassphrase = false;
    wait->ended->finish();
    startup_timing::reached("database key read");
    if (!EncryptedOpenFactory::isValidPassphrase(passphrase))
        throw StateError(QStringLiteral("The database passphrase is missing or has characters outside its alphabet."));
    const QString path = m_files->path(m_dbName);
    // Checked a second time because the handle may have been retired while the passphrase was
    // being read; opening now could bring a deleted file back.
    checkNotRetired();

    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, passphrase));
    std::exception_ptr failure;
    try {
        co_await db->writeTransaction([](SqliteConnection &c) { migrations::apply(c); });
    } catch (...) {
        // Only kept here, as C++ allows no co_await inside a catch handler; the close and the
        // rethrow follow below.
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
    // Set only after the migrations have committed, so _init() never hands out a database that
    // failed to migrate.
    m_db = db;
    startup_timing::reached("database open");
    co_return db;
}

QCoro::Task<bool> SqliteEncryptedDb::joinRunningClose()
{
    if (!m_close.isRunning())
        co_return false;
    // A close never fails: closeSet logs what goes wrong.
    co_await m_close.settled();
    co_return true;
}

QCoro::Task<> SqliteEncryptedDb::closeDatabase()
{
    auto self = shared_from_this();
    if (co_await joinRunningClose())
        co_return;
    if (m_open.isRunning()) {
        // A failed open leaves nothing to close; whoever awaited it heard why.
        co_await m_open.settled();
        // Another closeDatabase() waiting for the same open may have resumed first and started the
        // close; joining it is then enough.
        if (co_await joinRunningClose())
            co_return;
    }
    if (!m_db)
        co_return;
    // Emptied before the close starts, so a new _init() cannot return the closing database; it
    // starts an open, which waits for m_close.
    auto db = std::move(m_db);
    m_db.reset();
    m_close = SharedTask<void>::start(closeSet(std::move(db)));
    co_await joinRunningClose();
}

QCoro::Task<> SqliteEncryptedDb::closeSet(std::shared_ptr<SqliteDatabase> db)
{
    try {
        co_await db->close();
    } catch (...) {
        AppLog::warn(lcDb, QStringLiteral("closing %1 failed").arg(m_dbName), std::current_exception());
    }
}
