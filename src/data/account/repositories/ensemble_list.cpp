/*
 * Keeps the account's list of ensembles in step with the server and with the copy in the
 * preferences, and counts the two badges. The list itself belongs to the account: methods build a
 * new one, hand it to setEnsembles and then save it. Joining and creating meet in addEnsemble,
 * which also switches the context; leaving and deleting meet in leaveEnsemble, which clears the
 * local data after the server has agreed. The account can be reset during a wait, so a QPointer
 * taken at the start is checked before the account is used again. Ids are checked on entry because
 * they name local files.
 */
#include "data/account/repositories/ensemble_list.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/settings/app_preferences.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "data/account/repositories/account_repository.h"
#include "data/account/repositories/account_values.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {
using account_values::nonEmpty;
using account_values::isBlank;
using account_values::idsOf;

// Ensemble ids become file names: an entry whose id cannot is left out, with a
// line in the log (the id itself is not logged: it is whatever the server sent).
QList<Ensemble> withUsableIds(QList<Ensemble> list, const QString &where)
{
    // remove_if only moves the usable entries to the front, in their order, and returns where the
    // leftovers start; the erase below cuts those off. With the second of three ids unusable, the
    // first and third remain and one line is logged.
    const auto bad = std::remove_if(list.begin(), list.end(), [&](const Ensemble &e) {
        if (EnsembleCache::isValidId(e.id()))
            return false;
        AppLog::warn(lcAccount, QStringLiteral("left out an ensemble from %1 whose id (%2 characters) cannot name a "
                                    "local file")
                         .arg(where)
                         .arg(e.id().size()));
        return true;
    });
    list.erase(bad, list.end());
    return list;
}

} // namespace

EnsembleList::EnsembleList(AccountRepository &account, QObject *parent) : QObject(parent), m_account(account) {}

// No value means there is no readable stored list, which differs from a stored empty one. An entry
// of the wrong type discards the whole list, while an unusable id costs only that entry.
std::optional<QList<Ensemble>> EnsembleList::decodeEnsembles(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    QList<Ensemble> list;
    try {
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject())
                return std::nullopt;
            list.append(Ensemble::fromJson(v.toObject()));
        }
    } catch (const JsonTypeError &) {
        // Not the form this version stores: read as no stored list.
        return std::nullopt;
    }
    // Stored by a version that took every id as it came.
    return withUsableIds(std::move(list), QStringLiteral("the stored list"));
}

// The counterpart of decodeEnsembles: a field must be handled in both toJson and fromJson of
// Ensemble to survive a restart.
QString EnsembleList::encodeEnsembles(const QList<Ensemble> &ensembles)
{
    QJsonArray array;
    for (const Ensemble &e : ensembles)
        array.append(e.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Entries made here have no picture address and no parts, since the list endpoint's answer is not
// used for either. An empty email or avatar id becomes an absent one, so later code has one form
// of "none" to test.
Ensemble EnsembleList::ensembleFromRemote(const RemoteEnsemble &remote)
{
    return Ensemble(remote.id, remote.name, remote.email && !remote.email->isEmpty() ? remote.email : std::nullopt,
                    std::nullopt, remote.role, nonEmpty(remote.avatarId), {});
}

QCoro::Task<> EnsembleList::_saveEnsembles()
{
    // The list is encoded before the wait, so what is written is the list as it was at the call.
    // Callers therefore use setEnsembles first.
    co_await AppPreferences::setEnsemblesJson(m_account.secureStorage(), encodeEnsembles(m_account.m_ensembles));
}

// The flag is shared with nobody, so this load cannot be cut off.
QCoro::Task<> EnsembleList::loadEnsemblesFromServer()
{
    co_await _loadEnsembles(std::make_shared<bool>(false));
}

// The flag is held by shared pointer so that both sides can outlive each other: the caller may
// stop waiting and set it while the request is still running.
QCoro::Task<> EnsembleList::_loadEnsembles(std::shared_ptr<bool> cutOff)
{
    QPointer self(this);
    // Taken before the request, since the account's list is replaced below and could no longer
    // tell which ensembles are new.
    const QSet<QString> known = idsOf(m_account.m_ensembles);
    try {
        const QList<RemoteEnsemble> remote = co_await m_account.ensembleApi().list();
        // A list that comes after start-up stopped waiting for it is dropped.
        if (!self || *cutOff)
            co_return;
        QList<Ensemble> list;
        for (const RemoteEnsemble &r : remote)
            list.append(ensembleFromRemote(r));
        list = withUsableIds(std::move(list), QStringLiteral("the server's list"));
        // Replaces the list rather than merging. With A and B known and B and C from the server,
        // the list becomes B and C, and only C is synced below.
        m_account.setEnsembles(list);
        co_await _saveEnsembles();
        if (!self)
            co_return;
        // Runs after the save, so a new ensemble is in the stored list before its first sync
        // starts.
        for (const Ensemble &e : std::as_const(list)) {
            if (!known.contains(e.id()))
                m_account.syncOnJoin(e.id());
        }
    } catch (const ApiException &) {
        // The list on the device stays as it was.
        AppLog::breadcrumb(lcAccount, QStringLiteral("ensemble list not refreshed: ") + currentExceptionText(std::current_exception()));
    }
    // Reached after success and after a logged ApiException alike; other exceptions have already
    // gone to the caller. The object may have gone during either wait, so it is checked again.
    if (!self)
        co_return;
    co_await refreshPendingInvites();
}

// An account that is not registered has its count set to zero without a request. On a failure the
// last count stays, unlike the join requests below, which fall back to zero.
QCoro::Task<> EnsembleList::refreshPendingInvites()
{
    QPointer self(this);
    if (!m_account.m_isRegistered) {
        m_account.setPendingInviteCount(0);
        co_return;
    }
    try {
        const QList<MyInvite> invites = co_await m_account.invitesApi().mine();
        if (self)
            m_account.setPendingInviteCount(int(invites.size()));
    } catch (...) {
        AppLog::breadcrumb(lcAccount, QStringLiteral("invitations not counted: ") + currentExceptionText(std::current_exception()));
        // The badge keeps its last count.
    }
}

QCoro::Task<> EnsembleList::refreshPendingJoinRequests()
{
    QPointer self(this);
    // A copy, used for the request and compared afterwards, because the user can switch the
    // context during the wait.
    const AccountContext context = m_account.m_currentContext;
    // The order matters: hasEnsemble is tested before ensemble() is dereferenced. Anyone but an
    // admin gets a zero without a request.
    if (!context.isEnsemble() || !context.hasEnsemble() || !context.ensemble()->isAdmin()) {
        m_account.setPendingJoinRequestCount(0);
        co_return;
    }
    int count = 0;
    try {
        count = int((co_await m_account.invitesApi().listJoinRequests(context.ensembleId())).size());
    } catch (...) {
        // No badge without the server's answer.
        AppLog::breadcrumb(lcAccount, QStringLiteral("join requests not counted: ") + currentExceptionText(std::current_exception()));
        count = 0;
    }
    // A count for a context the user has left meanwhile is not shown.
    if (self && m_account.m_currentContext == context)
        m_account.setPendingJoinRequestCount(count);
}

// An ensemble already in the list is not added, saved or given its parts again, but it still
// becomes the current context. A failure while storing the parts reaches the caller with the
// ensemble already listed and saved and the context unchanged.
QCoro::Task<> EnsembleList::addEnsemble(Ensemble ensemble)
{
    QPointer self(this);
    // Nothing with an id that cannot name a file reaches the list or the context.
    EnsembleCache::checkId(ensemble.id());
    bool known = false;
    for (const Ensemble &e : std::as_const(m_account.m_ensembles))
        known = known || e.id() == ensemble.id();
    if (!known) {
        // The account's list is changed only through setEnsembles, so the entry is appended to a
        // copy.
        QList<Ensemble> list = m_account.m_ensembles;
        list.append(ensemble);
        m_account.setEnsembles(std::move(list));
        co_await _saveEnsembles();
        if (!self)
            co_return;
        if (!ensemble.parts().isEmpty()) {
            EnsembleCache cache(m_account.databases(), ensemble.id());
            // A co_await is not allowed inside a catch block, and the database has to be closed on
            // both paths. The failure is therefore kept, the database closed, and only then is it
            // thrown on.
            std::exception_ptr failure;
            try {
                for (const EnsemblePart &part : ensemble.parts())
                    co_await cache.putPart(part.id(), part.name());
            } catch (...) {
                failure = std::current_exception();
            }
            co_await cache.db()->closeDatabase();
            if (failure)
                std::rethrow_exception(failure);
            if (!self)
                co_return;
        }
    }
    m_account.setCurrentContext(AccountContext::forEnsemble(ensemble));
    // Not awaited: the caller goes on as soon as the context is set, and activation finishes on
    // its own.
    runDetached(m_account.activateEnsemble(ensemble.id()), lcAccount, QStringLiteral("activate ensemble"));
}

// The order is create, picture, parts, then the local list. A failed picture is only logged, a
// failed part is reported after a reload, and a reset of the account ends in StateError because
// there is no Ensemble to return. By then the server may already hold the new ensemble.
QCoro::Task<Ensemble> EnsembleList::createEnsembleOnServer(QString name, std::optional<QString> email,
                                                                std::optional<QString> avatarPath,
                                                                QList<EnsemblePart> parts)
{
    QPointer self(this);
    // Taken before the first wait: the picture is stored after the list's last check of itself.
    const Databases databases = m_account.databases();
    // An empty email counts as none, so the server is never sent an empty one.
    const std::optional<QString> sentEmail = email && !email->isEmpty() ? email : std::nullopt;
    const RemoteEnsemble created = co_await m_account.ensembleApi().create(name, sentEmail);
    if (!self)
        throw StateError(QStringLiteral("The account was reset meanwhile."));
    // Checked before the picture and the parts, so no further requests are made for an ensemble
    // this device cannot store.
    if (!EnsembleCache::isValidId(created.id)) {
        AppLog::warn(lcAccount, QStringLiteral("the server gave a new ensemble an id (%1 characters) that cannot name a "
                                    "local file")
                         .arg(created.id.size()));
        throw StateError(QStringLiteral("The server gave the new ensemble an id this device cannot use, so it was not "
                                        "added here."));
    }
    QString avatarId = created.avatarId;
    std::optional<QByteArray> uploadedPicture;
    // isBlank comes first because the path is dereferenced after it. A path without a file means
    // no picture and is not an error.
    if (!isBlank(avatarPath) && QFileInfo::exists(*avatarPath)) {
        try {
            const QByteArray bytes = co_await avatar_store::readAvatarFile(*avatarPath);
            avatarId = co_await m_account.ensembleApi().setAvatar(created.id, bytes);
            // Set only after the server took the picture, so the local store never keeps one the
            // server refused.
            uploadedPicture = bytes;
        } catch (...) {
            AppLog::warn(lcAccount, QStringLiteral("could not set the picture of the new ensemble"), std::current_exception());
            // The ensemble is made without its picture.
        }
        if (!self)
            throw StateError(QStringLiteral("The account was reset meanwhile."));
    }
    QList<EnsemblePart> serverParts;
    std::exception_ptr partFailure;
    try {
        // One after the other, so the server receives the parts in the given order, and the ids it
        // returns are used from here on. If the second of three fails, the first is on the server
        // and the third is never sent.
        for (const EnsemblePart &part : parts) {
            const RemotePart made = co_await m_account.partsApi().create(created.id, part.name());
            serverParts.append(EnsemblePart(made.id, made.name));
        }
    } catch (...) {
        partFailure = std::current_exception();
    }
    if (partFailure) {
        // The ensemble is on the server without all its parts: show it as
        // the server holds it, then report the failure.
        if (self) {
            // The reload is only a courtesy. Its own failure is logged, so that the caller still
            // receives partFailure, the reason the creation stopped.
            std::exception_ptr reloadFailure;
            try {
                co_await loadEnsemblesFromServer();
            } catch (...) {
                reloadFailure = std::current_exception();
            }
            if (reloadFailure)
                AppLog::warn(lcAccount, QStringLiteral("reloading the ensembles failed"), reloadFailure);
        }
        std::rethrow_exception(partFailure);
    }
    if (!self)
        throw StateError(QStringLiteral("The account was reset meanwhile."));
    // The email that was sent wins over the one in the answer. An empty role is taken as "admin",
    // since the creator administers the new ensemble and the join request badge depends on that
    // role.
    const Ensemble ensemble(created.id, created.name, sentEmail ? sentEmail : created.email, std::nullopt,
                            created.role.isEmpty() ? QStringLiteral("admin") : created.role, nonEmpty(avatarId),
                            serverParts);
    co_await addEnsemble(ensemble);
    // Cached once the ensemble is in the list: a picture refresh running
    // meanwhile drops the pictures of ensembles that are not.
    if (uploadedPicture) {
        try {
            co_await AvatarStore::forApp(databases).put(AvatarOwner::ensemble, ensemble.id(), *uploadedPicture, avatarId);
        } catch (...) {
            AppLog::warn(lcAvatars, QStringLiteral("could not cache the picture of the new ensemble"), std::current_exception());
            // Shown without the cached copy until the next picture refresh.
        }
    }
    co_return ensemble;
}

// Works on local data only and asks the server nothing. An id that is not in the list leaves the
// list as it is, but its file and picture are still removed.
QCoro::Task<> EnsembleList::leaveEnsemble(QString ensembleId)
{
    QPointer self(this);
    QList<Ensemble> rest;
    for (const Ensemble &e : std::as_const(m_account.m_ensembles)) {
        if (e.id() != ensembleId)
            rest.append(e);
    }
    // The list is saved before the file goes. An interruption in between leaves a file without an
    // entry, not an entry whose content has vanished.
    m_account.setEnsembles(std::move(rest));
    co_await _saveEnsembles();
    if (!self)
        co_return;
    // Nothing may still write to the file while it goes: the context moves
    // to the personal library and the ensemble's repositories are let go first.
    m_account.releaseEnsemble(ensembleId);
    co_await m_account.databases().deleteFile(EnsembleCache::databaseName(ensembleId));
    if (!self)
        co_return;
    co_await AvatarStore::forApp(m_account.databases()).remove(AvatarOwner::ensemble, ensembleId);
}

QCoro::Task<> EnsembleList::leaveEnsembleOnServer(QString ensembleId)
{
    QPointer self(this);
    // The server comes first: if it refuses, the exception leaves here and the ensemble stays on
    // this device with its content.
    co_await m_account.ensembleApi().leave(ensembleId);
    if (self)
        co_await leaveEnsemble(ensembleId);
}

QCoro::Task<> EnsembleList::deleteEnsembleOnServer(QString ensembleId)
{
    QPointer self(this);
    co_await m_account.ensembleApi().remove(ensembleId);
    if (self)
        co_await leaveEnsemble(ensembleId);
}

// Absent values mean "unchanged". The server is updated before the local list, so a failed request
// reaches the caller and the list keeps its old entry.
QCoro::Task<> EnsembleList::updateEnsembleProfile(QString ensembleId, std::optional<QString> avatarPath,
                                                       std::optional<QString> email, std::optional<QString> name)
{
    QPointer self(this);
    const Databases databases = m_account.databases();
    if (name || email) {
        co_await m_account.ensembleApi().update(ensembleId, name, email);
        if (!self)
            co_return;
    }
    std::optional<QString> newAvatarId;
    // A blank path, or one without a file behind it, leaves the picture as it is.
    const QString path = avatarPath.value_or(QString()).trimmed();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        const QByteArray bytes = co_await avatar_store::readAvatarFile(path);
        const QString uploaded = co_await m_account.ensembleApi().setAvatar(ensembleId, bytes);
        co_await AvatarStore::forApp(databases).put(AvatarOwner::ensemble, ensembleId, bytes, uploaded);
        if (!self)
            co_return;
        newAvatarId = uploaded;
    }
    QList<Ensemble> list = m_account.m_ensembles;
    // Looked up after the waits, because the list may have changed meanwhile. With the id in
    // second place, `at` goes from -1 to 1 and the loop stops; if it stays -1 the ensemble has
    // gone and nothing is stored.
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size() && at < 0; ++i)
        at = list.at(i).id() == ensembleId ? i : -1;
    if (at < 0)
        co_return;
    const Ensemble &old = list.at(at);
    // Role, parts and picture address are carried over, as none of them can be changed here. An
    // uploaded picture replaces the avatar id, and without an upload the old id stays. The entry
    // is built completely before the assignment below replaces the one `old` refers to.
    const Ensemble updated(old.id(), name.value_or(old.name()), email ? email : old.email(), old.avatarUrl(),
                           old.role(), newAvatarId ? nonEmpty(*newAvatarId) : old.avatarId(), old.parts());
    list[at] = updated;
    m_account.setEnsembles(std::move(list));
    // Readers of the context see the new name and picture at once; the
    // context stays the same one (same id), so nothing is reopened.
    if (m_account.m_currentContext.isEnsemble() && m_account.m_currentContext.ensembleId() == ensembleId)
        m_account.replaceCurrentContext(AccountContext::forEnsemble(updated));
    co_await _saveEnsembles();
}
