/*
 * Forwards the admin operations to the account repository, adding no state or error handling of
 * its own. Every operation asks repo() for the repository when it is called, so a replaced
 * repository is picked up by the next call. The methods are coroutines, so a StateError from
 * repo() is kept in the returned task and reaches the caller when it awaits, just like a failure
 * of the repository's own operation.
 */
#include "features/account/viewmodels/ensemble_admin_service.h"

#include "core/exceptions/app_exception.h"

// Leaves m_source empty, so repo() uses the QPointer, which turns null once the repository is
// destroyed.
EnsembleAdminService::EnsembleAdminService(AccountRepository *repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

// Leaves m_repository null; the function is asked anew on each operation and its result is not
// kept.
EnsembleAdminService::EnsembleAdminService(RepositorySource repository, QObject *parent)
    : QObject(parent), m_source(std::move(repository))
{
}

AccountRepository &EnsembleAdminService::repo() const
{
    // A source that is set decides alone: when it returns null, there is no fallback to
    // m_repository and the StateError follows.
    AccountRepository *repository = m_source ? m_source() : m_repository.data();
    if (!repository)
        throw StateError(QStringLiteral("The account is not available."));
    return *repository;
}

// The parameters here and below are taken by value because the coroutine frame then holds its own
// copies across the suspension; a reference could outlive the caller's string.
QCoro::Task<QList<RemoteMember>> EnsembleAdminService::listMembers(QString ensembleId)
{
    co_return co_await repo().listMembers(ensembleId);
}

QCoro::Task<QList<RemoteInvite>> EnsembleAdminService::listInvites(QString ensembleId)
{
    co_return co_await repo().listInvites(ensembleId);
}

QCoro::Task<QList<JoinRequest>> EnsembleAdminService::listJoinRequests(QString ensembleId)
{
    co_return co_await repo().listJoinRequests(ensembleId);
}

QCoro::Task<QList<EnsemblePart>> EnsembleAdminService::listParts(QString ensembleId)
{
    co_return co_await repo().listParts(ensembleId);
}

QCoro::Task<QList<RemoteSetlist>> EnsembleAdminService::listSetlists(QString ensembleId)
{
    co_return co_await repo().listSetlists(ensembleId);
}

QCoro::Task<> EnsembleAdminService::revokeInvite(QString ensembleId, QString inviteId)
{
    // Awaited although there is no result to return: this ties the task's end to the request's and
    // passes its failure on.
    co_await repo().revokeInvite(ensembleId, inviteId);
}

QCoro::Task<RemoteInvite> EnsembleAdminService::createInvite(QString ensembleId, QString email, QString role)
{
    co_return co_await repo().createInvite(ensembleId, email, role);
}

QCoro::Task<QString> EnsembleAdminService::acceptJoinRequest(QString ensembleId, QString requestId, QString role)
{
    co_return co_await repo().acceptJoinRequest(ensembleId, requestId, role);
}

QCoro::Task<> EnsembleAdminService::rejectJoinRequest(QString ensembleId, QString requestId)
{
    co_await repo().rejectJoinRequest(ensembleId, requestId);
}

QCoro::Task<> EnsembleAdminService::updateMember(QString ensembleId, QString memberId, std::optional<QString> displayName,
                                                 std::optional<QString> role)
{
    // Both optionals go on as they came, so a std::nullopt still means "not given" to the
    // repository.
    co_await repo().updateMember(ensembleId, memberId, displayName, role);
}

QCoro::Task<> EnsembleAdminService::setMemberParts(QString ensembleId, QString memberId, QStringList partIds)
{
    co_await repo().setMemberParts(ensembleId, memberId, partIds);
}

QCoro::Task<> EnsembleAdminService::setMemberSetlists(QString ensembleId, QString memberId, QStringList setlistIds)
{
    co_await repo().setMemberSetlists(ensembleId, memberId, setlistIds);
}

QCoro::Task<> EnsembleAdminService::removeMember(QString ensembleId, QString memberId)
{
    co_await repo().removeMember(ensembleId, memberId);
}

QCoro::Task<std::optional<QByteArray>> EnsembleAdminService::memberAvatarBytes(QString ensembleId, QString memberId)
{
    co_return co_await repo().memberAvatarBytes(ensembleId, memberId);
}

QCoro::Task<std::optional<QByteArray>> EnsembleAdminService::joinRequestAvatarBytes(QString ensembleId, QString requestId)
{
    co_return co_await repo().joinRequestAvatarBytes(ensembleId, requestId);
}

QCoro::Task<JoinToken> EnsembleAdminService::joinToken(QString ensembleId)
{
    co_return co_await repo().joinToken(ensembleId);
}

QCoro::Task<JoinToken> EnsembleAdminService::regenerateJoinToken(QString ensembleId)
{
    co_return co_await repo().regenerateJoinToken(ensembleId);
}

QCoro::Task<SubscriptionInfo> EnsembleAdminService::getSubscription(QString ensembleId)
{
    co_return co_await repo().getSubscription(ensembleId);
}

// As in the methods above, the repository is looked up once, before the await; a replacement made
// during the request does not redirect it.
QCoro::Task<EnsembleUsage> EnsembleAdminService::getUsage(QString ensembleId)
{
    co_return co_await repo().getUsage(ensembleId);
}
