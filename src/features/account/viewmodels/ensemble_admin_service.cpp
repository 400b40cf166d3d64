#include "features/account/viewmodels/ensemble_admin_service.h"

#include "core/exceptions/app_exception.h"

#include <QCoreApplication>

namespace {
EnsembleAdminService *g_adminService = nullptr;
} // namespace

EnsembleAdminService::EnsembleAdminService(AccountRepository *repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

EnsembleAdminService *EnsembleAdminService::instance()
{
    AccountRepository *repository = AccountRepository::current();
    if (!g_adminService || (repository && g_adminService->m_repository != repository)) {
        // Kept by the application, as the repository it forwards to.
        g_adminService = new EnsembleAdminService(repository, QCoreApplication::instance());
    }
    return g_adminService;
}

void EnsembleAdminService::setInstance(EnsembleAdminService *service)
{
    g_adminService = service;
}

AccountRepository &EnsembleAdminService::repo() const
{
    if (!m_repository)
        throw StateError(QStringLiteral("The account is not available."));
    return *m_repository;
}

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

QCoro::Task<EnsembleUsage> EnsembleAdminService::getUsage(QString ensembleId)
{
    co_return co_await repo().getUsage(ensembleId);
}
