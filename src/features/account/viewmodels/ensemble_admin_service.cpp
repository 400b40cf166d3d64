#include "features/account/viewmodels/ensemble_admin_service.h"

#include "core/diagnostics/app_log.h"
#include "data/api/parts_api.h"

#include <QCoreApplication>

namespace {
EnsembleAdminService *g_instance = nullptr;
} // namespace

EnsembleAdminService::EnsembleAdminService(ApiClient *client, QObject *parent)
    : QObject(parent), m_client(client), m_members(client), m_invites(client), m_ensembles(client)
{
}

EnsembleAdminService::EnsembleAdminService(std::unique_ptr<ApiClient> owned, QObject *parent)
    : EnsembleAdminService(owned.get(), parent)
{
    m_owned = std::move(owned);
}

EnsembleAdminService::~EnsembleAdminService()
{
    if (g_instance == this)
        g_instance = nullptr;
}

EnsembleAdminService *EnsembleAdminService::instance()
{
    if (!g_instance) {
        auto client = std::make_unique<ApiClient>(ApiEndpoint::current(), std::make_shared<TokenStore>());
        g_instance = new EnsembleAdminService(std::move(client), QCoreApplication::instance());
    }
    return g_instance;
}

void EnsembleAdminService::setInstance(EnsembleAdminService *service)
{
    g_instance = service;
}

QCoro::Task<> EnsembleAdminService::ready()
{
    if (m_owned)
        co_await m_client->tokenStore()->load();
}

QCoro::Task<QList<RemoteMember>> EnsembleAdminService::listMembers(QString ensembleId)
{
    co_await ready();
    co_return co_await m_members.list(ensembleId);
}

QCoro::Task<QList<RemoteInvite>> EnsembleAdminService::listInvites(QString ensembleId)
{
    co_await ready();
    co_return co_await m_invites.list(ensembleId);
}

QCoro::Task<QList<JoinRequest>> EnsembleAdminService::listJoinRequests(QString ensembleId)
{
    co_await ready();
    co_return co_await m_invites.listJoinRequests(ensembleId);
}

QCoro::Task<QList<EnsemblePart>> EnsembleAdminService::listParts(QString ensembleId)
{
    co_await ready();
    PartsApi parts(m_client);
    const QList<RemotePart> remote = co_await parts.list(ensembleId);
    QList<EnsemblePart> out;
    out.reserve(remote.size());
    for (const RemotePart &p : remote)
        out.append(EnsemblePart(p.id, p.name));
    co_return out;
}

QCoro::Task<QList<RemoteSetlist>> EnsembleAdminService::listSetlists(QString ensembleId)
{
    co_await ready();
    SetlistsApi setlists(m_client);
    co_return co_await setlists.list(ensembleId);
}

QCoro::Task<> EnsembleAdminService::revokeInvite(QString ensembleId, QString inviteId)
{
    co_await ready();
    co_await m_invites.revoke(ensembleId, inviteId);
}

QCoro::Task<RemoteInvite> EnsembleAdminService::createInvite(QString ensembleId, QString email, QString role)
{
    co_await ready();
    co_return co_await m_invites.create(ensembleId, email, role);
}

QCoro::Task<QString> EnsembleAdminService::acceptJoinRequest(QString ensembleId, QString requestId, QString role)
{
    co_await ready();
    co_return co_await m_invites.acceptJoinRequest(ensembleId, requestId, role);
}

QCoro::Task<> EnsembleAdminService::rejectJoinRequest(QString ensembleId, QString requestId)
{
    co_await ready();
    co_await m_invites.rejectJoinRequest(ensembleId, requestId);
}

QCoro::Task<> EnsembleAdminService::updateMember(QString ensembleId, QString memberId,
                                                 std::optional<QString> displayName, std::optional<QString> role)
{
    co_await ready();
    co_await m_members.update(ensembleId, memberId, displayName, role);
}

QCoro::Task<> EnsembleAdminService::setMemberParts(QString ensembleId, QString memberId, QStringList partIds)
{
    co_await ready();
    co_await m_members.setParts(ensembleId, memberId, partIds);
}

QCoro::Task<> EnsembleAdminService::setMemberSetlists(QString ensembleId, QString memberId, QStringList setlistIds)
{
    co_await ready();
    co_await m_members.setSetlists(ensembleId, memberId, setlistIds);
}

QCoro::Task<> EnsembleAdminService::removeMember(QString ensembleId, QString memberId)
{
    co_await ready();
    co_await m_members.remove(ensembleId, memberId);
}

QCoro::Task<std::optional<QByteArray>> EnsembleAdminService::memberAvatarBytes(QString ensembleId, QString memberId)
{
    try {
        co_await ready();
        co_return co_await m_members.avatarBytes(ensembleId, memberId);
    } catch (...) {
        // A picture is best-effort: the cached one (or the icon) stays.
        AppLog::warn(QStringLiteral("members: member picture download failed"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> EnsembleAdminService::joinRequestAvatarBytes(QString ensembleId,
                                                                                    QString requestId)
{
    try {
        co_await ready();
        co_return co_await m_invites.joinRequestAvatarBytes(ensembleId, requestId);
    } catch (...) {
        AppLog::warn(QStringLiteral("members: join request picture download failed"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<JoinToken> EnsembleAdminService::joinToken(QString ensembleId)
{
    co_await ready();
    co_return co_await m_invites.joinToken(ensembleId);
}

QCoro::Task<JoinToken> EnsembleAdminService::regenerateJoinToken(QString ensembleId)
{
    co_await ready();
    co_return co_await m_invites.regenerateJoinToken(ensembleId);
}

QCoro::Task<SubscriptionInfo> EnsembleAdminService::getSubscription(QString ensembleId)
{
    co_await ready();
    co_return co_await m_ensembles.subscription(ensembleId);
}

QCoro::Task<EnsembleUsage> EnsembleAdminService::getUsage(QString ensembleId)
{
    co_await ready();
    co_return co_await m_ensembles.usage(ensembleId);
}
