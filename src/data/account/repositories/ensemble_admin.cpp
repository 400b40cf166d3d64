/*
 * Sends administrative requests to the matching endpoint family of the account and hands back what
 * the server answered, keeping no result here. Reads and member changes are awaited directly,
 * while changes to parts, titles and setlists go through changingContent, which tells the account
 * once the server has accepted them. Answering an invitation or a join request is followed by a
 * reload or a recount in the account's ensemble list. This object can be destroyed during a wait,
 * so methods with more to do on the account afterwards first check a QPointer taken before it.
 * Failures reach the caller, except in the two picture calls, which turn them into an empty
 * result.
 */
#include "data/account/repositories/ensemble_admin.h"

#include "core/diagnostics/app_log.h"
#include "data/account/repositories/account_repository.h"

#include <QPointer>

#include <type_traits>

// QCoro tasks run from their creation, so the request is already under way when it arrives here
// and this only waits for its end. If it throws, the exception leaves at the await and
// noteServerChange is not reached, so a refused change does not mark the copy as behind. The id is
// taken by value because a reference could dangle across the wait.
template <typename T>
QCoro::Task<T> EnsembleAdmin::changingContent(QString ensembleId, QCoro::Task<T> call)
{
    // Taken from m_account while this object still exists. After the wait nothing is read through
    // `this`, only through this local pointer, so the note does not depend on this object having
    // survived.
    QPointer<AccountRepository> account(&m_account);
    // A void task gives no value to hold in a variable, so it needs a branch of its own. Both keep
    // the same order: wait, note, return.
    if constexpr (std::is_void_v<T>) {
        co_await std::move(call);
        if (account)
            account->noteServerChange(ensembleId);
    } else {
        // Held until the account has been told, so the caller goes on with the result only after
        // the note.
        T result = co_await std::move(call);
        if (account)
            account->noteServerChange(ensembleId);
        co_return result;
    }
}

EnsembleAdmin::EnsembleAdmin(AccountRepository &account, QObject *parent) : QObject(parent), m_account(account) {}

QCoro::Task<QList<MyInvite>> EnsembleAdmin::myInvites()
{
    co_return co_await m_account.invitesApi().mine();
}

// The reload ends by recounting the open invitations, so the badge needs no call of its own. It
// also logs an ApiException instead of passing it on: an invitation the server accepted does not
// look failed because the list could not be fetched afterwards.
QCoro::Task<> EnsembleAdmin::acceptInvite(QString inviteId)
{
    // m_account is reached through this object, so it may be used after the wait only while the
    // object lives.
    QPointer self(this);
    co_await m_account.invitesApi().accept(inviteId);
    if (self)
        co_await m_account.ensembleList().loadEnsemblesFromServer();
}

// Declining adds no ensemble, so a recount is enough. refreshPendingInvites catches its own
// failures, so an error seen by the caller comes from the decline itself.
QCoro::Task<> EnsembleAdmin::declineInvite(QString inviteId)
{
    QPointer self(this);
    co_await m_account.invitesApi().decline(inviteId);
    if (self)
        co_await m_account.ensembleList().refreshPendingInvites();
}

QCoro::Task<QList<MyJoinRequest>> EnsembleAdmin::myJoinRequests()
{
    co_return co_await m_account.invitesApi().myJoinRequests();
}

QCoro::Task<MyJoinRequest> EnsembleAdmin::redeemJoinCode(QString code)
{
    co_return co_await m_account.invitesApi().redeemJoinCode(code);
}

QCoro::Task<JoinToken> EnsembleAdmin::joinToken(QString ensembleId)
{
    co_return co_await m_account.invitesApi().joinToken(ensembleId);
}

QCoro::Task<JoinToken> EnsembleAdmin::regenerateJoinToken(QString ensembleId)
{
    co_return co_await m_account.invitesApi().regenerateJoinToken(ensembleId);
}

QCoro::Task<QList<RemoteInvite>> EnsembleAdmin::listInvites(QString ensembleId)
{
    co_return co_await m_account.invitesApi().list(ensembleId);
}

QCoro::Task<RemoteInvite> EnsembleAdmin::createInvite(QString ensembleId, QString email, QString role)
{
    co_return co_await m_account.invitesApi().create(ensembleId, email, role);
}

QCoro::Task<> EnsembleAdmin::revokeInvite(QString ensembleId, QString inviteId)
{
    co_await m_account.invitesApi().revoke(ensembleId, inviteId);
}

QCoro::Task<QList<JoinRequest>> EnsembleAdmin::listJoinRequests(QString ensembleId)
{
    co_return co_await m_account.invitesApi().listJoinRequests(ensembleId);
}

// The recount is for the ensemble of the current context, whichever ensembleId was passed, and
// logs its own failures, so it cannot hide that the request was accepted.
QCoro::Task<QString> EnsembleAdmin::acceptJoinRequest(QString ensembleId, QString requestId, QString role)
{
    QPointer self(this);
    // A local in the coroutine's frame: the id is still returned when this object has gone and the
    // recount is skipped.
    const QString memberId = co_await m_account.invitesApi().acceptJoinRequest(ensembleId, requestId, role);
    if (self)
        co_await m_account.ensembleList().refreshPendingJoinRequests();
    co_return memberId;
}

// If the server refuses, the exception leaves before the recount and the badge keeps its number.
QCoro::Task<> EnsembleAdmin::rejectJoinRequest(QString ensembleId, QString requestId)
{
    QPointer self(this);
    co_await m_account.invitesApi().rejectJoinRequest(ensembleId, requestId);
    if (self)
        co_await m_account.ensembleList().refreshPendingJoinRequests();
}

QCoro::Task<QList<RemoteMember>> EnsembleAdmin::listMembers(QString ensembleId)
{
    co_return co_await m_account.membersApi().list(ensembleId);
}

QCoro::Task<> EnsembleAdmin::updateMember(QString ensembleId, QString memberId,
                                              std::optional<QString> displayName, std::optional<QString> role)
{
    co_await m_account.membersApi().update(ensembleId, memberId, displayName, role);
}

QCoro::Task<> EnsembleAdmin::removeMember(QString ensembleId, QString memberId)
{
    co_await m_account.membersApi().remove(ensembleId, memberId);
}

QCoro::Task<> EnsembleAdmin::setMemberParts(QString ensembleId, QString memberId, QStringList partIds)
{
    co_await m_account.membersApi().setParts(ensembleId, memberId, partIds);
}

QCoro::Task<> EnsembleAdmin::setMemberSetlists(QString ensembleId, QString memberId, QStringList setlistIds)
{
    co_await m_account.membersApi().setSetlists(ensembleId, memberId, setlistIds);
}

QCoro::Task<SubscriptionInfo> EnsembleAdmin::getSubscription(QString ensembleId)
{
    co_return co_await m_account.ensembleApi().subscription(ensembleId);
}

QCoro::Task<EnsembleUsage> EnsembleAdmin::getUsage(QString ensembleId)
{
    co_return co_await m_account.ensembleApi().usage(ensembleId);
}

// Asks the server on each call, unlike the cachedParts of the offline content. The order of the
// server's list is kept, and an empty list gives an empty result.
QCoro::Task<QList<EnsemblePart>> EnsembleAdmin::listParts(QString ensembleId)
{
    QList<EnsemblePart> parts;
    for (const RemotePart &p : co_await m_account.partsApi().list(ensembleId))
        parts.append(EnsemblePart(p.id, p.name));
    co_return parts;
}

QCoro::Task<EnsemblePart> EnsembleAdmin::addPart(QString ensembleId, QString name)
{
    // The returned part is built from the server's answer, so its id and name are the stored ones
    // even where the name differs from the one passed in.
    const RemotePart made = co_await changingContent(ensembleId, m_account.partsApi().create(ensembleId, name));
    co_return EnsemblePart(made.id, made.name);
}

QCoro::Task<> EnsembleAdmin::renamePart(QString ensembleId, QString partId, QString name)
{
    // The id goes in twice: once for the request and once for the note that follows it. Both must
    // name the same ensemble, or the wrong copy would be marked as behind.
    co_await changingContent(ensembleId, m_account.partsApi().rename(ensembleId, partId, name));
}

QCoro::Task<> EnsembleAdmin::deletePart(QString ensembleId, QString partId)
{
    co_await changingContent(ensembleId, m_account.partsApi().remove(ensembleId, partId));
}

QCoro::Task<> EnsembleAdmin::reorderParts(QString ensembleId, QStringList partIds)
{
    co_await changingContent(ensembleId, m_account.partsApi().reorder(ensembleId, partIds));
}

QCoro::Task<QList<RemoteTitle>> EnsembleAdmin::listTitles(QString ensembleId)
{
    co_return co_await m_account.titlesApi().list(ensembleId);
}

QCoro::Task<TitleWithFiles> EnsembleAdmin::getTitle(QString ensembleId, QString titleId)
{
    co_return co_await m_account.titlesApi().get(ensembleId, titleId);
}

QCoro::Task<RemoteTitle> EnsembleAdmin::createTitle(QString ensembleId, QString name)
{
    // The result comes through the branch of changingContent that holds a value, so the account
    // has been told before the caller sees the new title.
    co_return co_await changingContent(ensembleId, m_account.titlesApi().create(ensembleId, name));
}

QCoro::Task<> EnsembleAdmin::renameTitle(QString ensembleId, QString titleId, QString name)
{
    co_await changingContent(ensembleId, m_account.titlesApi().rename(ensembleId, titleId, name));
}

QCoro::Task<> EnsembleAdmin::deleteTitle(QString ensembleId, QString titleId)
{
    co_await changingContent(ensembleId, m_account.titlesApi().remove(ensembleId, titleId));
}

QCoro::Task<QList<RemoteSetlist>> EnsembleAdmin::listSetlists(QString ensembleId)
{
    co_return co_await m_account.setlistsApi().list(ensembleId);
}

QCoro::Task<SetlistWithItems> EnsembleAdmin::getSetlist(QString ensembleId, QString setlistId)
{
    co_return co_await m_account.setlistsApi().get(ensembleId, setlistId);
}

QCoro::Task<RemoteSetlist> EnsembleAdmin::createSetlist(QString ensembleId, QString name)
{
    co_return co_await changingContent(ensembleId, m_account.setlistsApi().create(ensembleId, name));
}

QCoro::Task<> EnsembleAdmin::renameSetlist(QString ensembleId, QString setlistId, QString name)
{
    co_await changingContent(ensembleId, m_account.setlistsApi().rename(ensembleId, setlistId, name));
}

QCoro::Task<> EnsembleAdmin::deleteSetlist(QString ensembleId, QString setlistId)
{
    co_await changingContent(ensembleId, m_account.setlistsApi().remove(ensembleId, setlistId));
}

QCoro::Task<> EnsembleAdmin::setSetlistItems(QString ensembleId, QString setlistId, QStringList titleIds)
{
    co_await changingContent(ensembleId, m_account.setlistsApi().setItems(ensembleId, setlistId, titleIds));
}

QCoro::Task<std::optional<QByteArray>> EnsembleAdmin::memberAvatarBytes(QString ensembleId, QString memberId)
{
    try {
        // The await has to be inside the try: a failure of the request is thrown where the task is
        // awaited, and handing the task on unawaited would let it pass the handler.
        co_return co_await m_account.membersApi().avatarBytes(ensembleId, memberId);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("member picture not fetched: ") + currentExceptionText(std::current_exception()));
        co_return std::nullopt;
    }
}

// Same contract as memberAvatarBytes: no bytes and a line in the log instead of an exception, so a
// list of requests can be shown without its pictures.
QCoro::Task<std::optional<QByteArray>> EnsembleAdmin::joinRequestAvatarBytes(QString ensembleId,
                                                                                 QString requestId)
{
    try {
        co_return co_await m_account.invitesApi().joinRequestAvatarBytes(ensembleId, requestId);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("join request picture not fetched: ") + currentExceptionText(std::current_exception()));
        co_return std::nullopt;
    }
}
