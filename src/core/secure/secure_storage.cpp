/*
 * Stores string values under fixed keys through a backend, and supplies the passphrase for the
 * database. getOrCreateDbPass() joins overlapping callers to one run of _createDbPass(), which
 * returns the stored passphrase or, when the folder holds no database content yet, makes and
 * stores a new one. The backend and the run under way sit together in the shared State.
 */
#include "core/secure/secure_storage.h"

#include "core/diagnostics/crash_reporting.h"
#include "core/util/async.h"

#include "core/util/workers.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {
// _randomKey() makes this many characters and isValidPassphrase() accepts no other length, so
// changing it makes that check turn down passphrases made earlier.
constexpr int kPassphraseLength = 48;

// Both parameters are taken by value: the coroutine then owns what it needs across its
// suspensions, even if the store goes meanwhile.
QCoro::Task<QString> _createDbPass(std::shared_ptr<SecureStoreBackend> backend, QString databaseDirectory)
{
    const std::optional<QString> stored = co_await backend->read(SecureKeys::dbPass);
    if (stored && !stored->isEmpty()) {
        crash_reporting::registerSecret(*stored);
        co_return *stored;
    }
    const bool filesExist = co_await onWorker([databaseDirectory] {
        return SecureStorage::holdsDatabaseFiles(databaseDirectory);
    });
    // A fresh passphrase could not open files encrypted with the lost one, so nothing is generated
    // or stored in this case. An empty stored value counts as not found too.
    if (filesExist)
        throw MissingDatabaseKey(QStringLiteral("reading %1 failed: not found, while database files exist")
                                     .arg(SecureKeys::dbPass));
    const QString fresh = SecureStorage::_randomKey();
    // A passphrase that could not be stored must not encrypt anything: it would
    // be lost at the next start.
    co_await backend->write(SecureKeys::dbPass, fresh);
    crash_reporting::registerSecret(fresh);
    co_return fresh;
}
} // namespace

// deleteAll() walks this list, so a key left out of it survives a wipe. The list includes dbPass:
// if database files with content remain after a wipe, the next getOrCreateDbPass() throws
// MissingDatabaseKey.
QStringList SecureKeys::all()
{
    return {dbPass,         authAccessToken,   authRefreshToken,        deviceId,
            pdfViewVariant, themeMode,         keepScreenAwake,         controlsAutoHideSeconds,
            verticalZoom,   accountEnsembles,  accountRegistered,       accountEmail,
            accountName,    accountAvatarPath, drawerHeaderTitle,       drawerHeaderLogoPath};
}

struct SecureStorage::State {
    std::shared_ptr<SecureStoreBackend> backend;
    SharedTask<QString> pendingPass;
};

SecureStorage::SecureStorage(std::shared_ptr<SecureStoreBackend> backend)
    : m_state(std::make_shared<State>(State{std::move(backend), {}}))
{
}

std::shared_ptr<SecureStoreBackend> SecureStorage::backend() const
{
    // A null backend passed to the constructor is replaced by the keychain one at first use, and
    // that one is kept from then on.
    if (!m_state->backend)
        m_state->backend = std::make_shared<KeychainSecureStoreBackend>();
    return m_state->backend;
}

QCoro::Task<std::optional<QString>> SecureStorage::readValue(QString key, QDeadlineTimer unwantedAfter) const
{
    // This copy keeps the backend alive until the awaited call ends.
    auto keep = backend();
    co_return co_await keep->read(std::move(key), unwantedAfter);
}

QCoro::Task<> SecureStorage::writeValue(QString key, QString value) const
{
    auto keep = backend();
    co_await keep->write(std::move(key), std::move(value));
}

QCoro::Task<> SecureStorage::deleteAll() const
{
    auto keep = backend();
    for (const QString &key : SecureKeys::all())
        co_await keep->remove(key);
}

QCoro::Task<QString> SecureStorage::getOrCreateDbPass(QString databaseDirectory) const
{
    SharedTask<QString> &pending = m_state->pendingPass;
    // Two overlapping first calls share one run; separate runs could each find nothing and store
    // different passphrases. A finished run is not reused, so a later call reads the backend again
    // and can succeed after a failure. A caller that joins a run gets the result for the first
    // caller's directory.
    if (!pending.isValid() || pending.isDone())
        pending = SharedTask<QString>::start(_createDbPass(backend(), std::move(databaseDirectory)));
    // Hold our own copy: a later call may replace the store's one, and the
    // store may go while this waits.
    const SharedTask<QString> mine = pending;
    co_return co_await mine.wait();
}

const QString &SecureStorage::passphraseAlphabet()
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#%^&*()_-+=");
    return alphabet;
}

QString SecureStorage::_randomKey()
{
    const QString &alphabet = passphraseAlphabet();
    QString key;
    key.reserve(kPassphraseLength);
    // The system generator draws from the operating system's random source. With 75 characters in
    // the alphabet, bounded() gives an index from 0 to 74.
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < kPassphraseLength; ++i)
        key.append(alphabet.at(int(rng->bounded(quint32(alphabet.size())))));
    return key;
}

bool SecureStorage::isValidPassphrase(const QString &pass)
{
    if (pass.size() != kPassphraseLength)
        return false;
    const QString &alphabet = passphraseAlphabet();
    return std::all_of(pass.begin(), pass.end(), [&](QChar c) { return alphabet.contains(c); });
}

bool SecureStorage::holdsDatabaseFiles(const QString &directory)
{
    // QDir takes an empty path as the current directory, which would search an unrelated folder.
    if (directory.isEmpty())
        return false;
    // The write-ahead log counts as well, since it can hold data not yet moved into the main file.
    const QFileInfoList entries =
        QDir(directory).entryInfoList({QStringLiteral("*.db"), QStringLiteral("*.db-wal")},
                                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An empty file holds nothing a passphrase encrypted: an open that ended
    // before its first write leaves one behind.
    return std::any_of(entries.begin(), entries.end(), [](const QFileInfo &info) { return info.size() > 0; });
}
