/*
 * Moves pictures between the server, the picture store and the value the repository publishes. A
 * refresh handles the own picture first and the ensembles' pictures after it, each part under its
 * own time limit, and a failure of the first does not stop the second. The upload and refresh
 * coroutines can outlive both this object and the signed-in account, so they hold a weak pointer
 * and an account generation and check them after their awaits, before storing or publishing a
 * result.
 */
#include "data/account/repositories/account_pictures.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/settings/app_preferences.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "data/account/repositories/account_repository.h"
#include "data/account/repositories/account_values.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace {
using account_values::idsOf;

// The legacy picture file may be deleted only when it really lies inside the
// application's own folder: the stored path came from an older layout and
// could, through a link or "..", name any file of the user's.
bool insideSupportFolder(const QString &supportFolder, const QString &path)
{
    // The canonical path has links and ".." resolved and is empty for a path that does not exist,
    // so a missing file or folder counts as outside.
    const QString folder = QFileInfo(supportFolder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash keeps out neighbours with the same prefix: for the folder /data/app,
    // /data/app/a.png passes and /data/app2/a.png does not.
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}
} // namespace

AccountPictures::AccountPictures(AccountRepository &account, QObject *parent) : QObject(parent), m_account(account) {}

QCoro::Task<> AccountPictures::uploadAvatar(QString path, quint64 generation)
{
    QPointer self(this);
    const QString trimmed = path.trimmed();
    // An empty path or an empty read ends the upload quietly, while exceptions from reading,
    // sending or storing reach the caller.
    if (trimmed.isEmpty())
        co_return;
    const QByteArray bytes = co_await avatar_store::readAvatarFile(trimmed);
    if (!self || bytes.isEmpty())
        co_return;
    // The returned id is stored with the bytes. A non-empty stored id is how _syncMyAvatar later
    // knows that the picture has already been uploaded.
    const QString avatarId = co_await m_account.authApi().setMyAvatar(bytes);
    if (!self || !m_account.stillGeneration(generation))
        co_return;
    co_await AvatarStore::forApp(m_account.databases()).put(AvatarOwner::user, QString(), bytes, avatarId);
    if (!self || !m_account.stillGeneration(generation))
        co_return;
    m_account.setAvatarBytes(bytes);
}

void AccountPictures::startAvatarRefresh(QString avatarId)
{
    runDetached(_refreshAvatars(std::move(avatarId)), lcAccount, QStringLiteral("picture refresh"));
}

QCoro::Task<> AccountPictures::_refreshAvatars(QString avatarId)
{
    QPointer self(this);
    // Taken once, before the first await, so both parts of the refresh stay tied to the account
    // that was current when it began.
    const quint64 generation = m_account.m_accountGeneration;
    try {
        co_await withTimeout(_syncMyAvatar(avatarId, generation), m_account.m_limits.ownAvatar);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("own picture not refreshed: ") + currentExceptionText(std::current_exception()));
    }
    if (!self || !m_account.stillGeneration(generation))
        co_return;
    try {
        co_await withTimeout(_prefetchEnsembleAvatars(generation), m_account.m_limits.ensembleAvatars);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("ensemble pictures not refreshed: ") + currentExceptionText(std::current_exception()));
    }
}

QCoro::Task<> AccountPictures::_syncMyAvatar(QString avatarId, quint64 generation)
{
    QPointer self(this);
    const AvatarStore avatars = AvatarStore::forApp(m_account.databases());
    // A non-empty id means the server has a picture, and the store is brought in line with it.
    // With an empty id the direction turns round, and a picture held only on this device may be
    // uploaded instead.
    if (!avatarId.isEmpty()) {
        // A fetch that lands after a sign-out or an account switch is not stored.
        std::optional<QByteArray> bytes = co_await avatars.sync(
            AvatarOwner::user, QString(), avatarId,
            [self, generation]() -> QCoro::Task<std::optional<QByteArray>> {
                // Checked before the request as well as after it, so that no request for the old
                // account goes out under the new one's login.
                if (!self || !self->m_account.stillGeneration(generation))
                    co_return std::nullopt;
                QByteArray fetched = co_await self->m_account.authApi().myAvatarBytes();
                if (!self || !self->m_account.stillGeneration(generation))
                    co_return std::nullopt;
                co_return fetched;
            });
        if (!self || !m_account.stillGeneration(generation))
            co_return;
        // Without bytes the published picture stays as it is and is not cleared.
        if (bytes)
            m_account.setAvatarBytes(std::move(bytes));
        co_return;
    }
    // A picture made on this device before the account had one goes up now.
    const std::optional<QByteArray> cached = co_await avatars.bytes(AvatarOwner::user);
    if (!self)
        co_return;
    const std::optional<QString> cachedId = co_await avatars.avatarId(AvatarOwner::user);
    if (!self || !m_account.stillGeneration(generation))
        co_return;
    // The upload needs a registered account and a non-empty picture without a server id. Cached
    // bytes with the id "a1" stop here; the same bytes with no id go on.
    if (!cached || cached->isEmpty() || (cachedId && !cachedId->isEmpty()) || !m_account.m_isRegistered)
        co_return;
    const QString uploadedId = co_await m_account.authApi().setMyAvatar(*cached);
    if (!self || !m_account.stillGeneration(generation))
        co_return;
    // Writing the same bytes again, now with their id, marks them as uploaded, so the next refresh
    // with an empty avatarId does not send them once more.
    co_await avatars.put(AvatarOwner::user, QString(), *cached, uploadedId);
}

QCoro::Task<std::optional<QByteArray>> AccountPictures::_loadOwnAvatar()
{
    const Databases databases = m_account.databases();
    const AvatarStore avatars = AvatarStore::forApp(databases);
    // The picture store wins; the paths kept in the preferences are looked at only when it holds
    // nothing, first the account's own and then the drawer header's.
    if (std::optional<QByteArray> stored = co_await avatars.bytes(AvatarOwner::user))
        co_return stored;
    std::optional<QString> legacy = co_await AppPreferences::getAccountAvatarPath(m_account.secureStorage());
    if (!legacy || legacy->trimmed().isEmpty())
        legacy = co_await AppPreferences::getDrawerHeaderLogoPath(m_account.secureStorage());
    if (!legacy || legacy->trimmed().isEmpty())
        co_return std::nullopt;
    const QString path = legacy->trimmed();
    try {
        if (!QFileInfo::exists(path))
            co_return std::nullopt;
        const QByteArray bytes = co_await avatar_store::readAvatarFile(path);
        // Stored before the path setting is rewritten and the file deleted: if this throws, both
        // are still there for another try. No id is passed, as these bytes have not come from or
        // gone to the server here.
        co_await avatars.put(AvatarOwner::user, QString(), bytes);
        co_await AppPreferences::setAccountAvatarPath(m_account.secureStorage());
        if (insideSupportFolder(databases.directory(), path)) {
            // A failed removal matters only if the file is still there; one that has vanished in
            // the meantime needs no warning.
            if (!QFile::remove(path) && QFileInfo::exists(path))
                AppLog::warn(lcAccount, QStringLiteral("could not delete the old picture file"));
        }
        co_return bytes;
    } catch (...) {
        AppLog::warn(lcAccount, QStringLiteral("could not move the old picture file into the picture store"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> AccountPictures::_prefetchEnsembleAvatars(quint64 generation)
{
    QPointer self(this);
    const AvatarStore avatars = AvatarStore::forApp(m_account.databases());
    // A copy, because the repository may replace its list during the awaits below, which would
    // invalidate the loop's references.
    const QList<Ensemble> ensembles = m_account.m_ensembles;
    for (const Ensemble &e : ensembles) {
        if (!e.avatarId() || e.avatarId()->isEmpty())
            continue;
        const QString id = e.id();
        co_await avatars.sync(AvatarOwner::ensemble, id, e.avatarId(),
                              [self, id, generation]() -> QCoro::Task<std::optional<QByteArray>> {
                                  if (!self || !self->m_account.stillGeneration(generation))
                                      co_return std::nullopt;
                                  QByteArray fetched = co_await self->m_account.ensembleApi().avatarBytes(id);
                                  if (!self || !self->m_account.stillGeneration(generation))
                                      co_return std::nullopt;
                                  co_return fetched;
                              });
        if (!self || !m_account.stillGeneration(generation))
            co_return;
    }
    // The ids come from the repository's present list and not from the copy, so an ensemble added
    // during the loop counts as one to keep. Ensembles without a picture id were skipped above but
    // are in this list too.
    co_await avatars.keepOnlyEnsembles(idsOf(m_account.m_ensembles));
}

QCoro::Task<std::optional<QByteArray>> AccountPictures::ensembleAvatarBytes(QString ensembleId)
{
    try {
        // The await has to be inside the try block: returning the task itself would let a failure
        // pass this catch and reach the caller.
        co_return co_await m_account.ensembleApi().avatarBytes(ensembleId);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("ensemble picture not fetched: ") + currentExceptionText(std::current_exception()));
        co_return std::nullopt;
    }
}
