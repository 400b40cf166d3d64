// The server operations of the admin pages (members, join code, plan), under
// the names and with the results the account view model gives them. Until
// the account repository carries these operations this class is the pages'
// one door to the server; it is the single place to point at the account
// view model instead.
#pragma once

#include "data/account/models/ensemble.h"
#include "data/api/api_client.h"
#include "data/api/ensemble_api.h"
#include "data/api/invites_api.h"
#include "data/api/members_api.h"
#include "data/api/setlists_api.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class EnsembleAdminService : public QObject {
    Q_OBJECT
public:
    // Over a client someone else owns (tests, the repository).
    EnsembleAdminService(ApiClient *client, QObject *parent);
    ~EnsembleAdminService() override;

    // The process-wide one; the first call makes it over a client of its own
    // for the build's (or the test's) endpoint.
    static EnsembleAdminService *instance();
    // Tests install their own; the previous instance is not deleted.
    static void setInstance(EnsembleAdminService *service);

    QCoro::Task<QList<RemoteMember>> listMembers(QString ensembleId);
    QCoro::Task<QList<RemoteInvite>> listInvites(QString ensembleId);
    QCoro::Task<QList<JoinRequest>> listJoinRequests(QString ensembleId);
    QCoro::Task<QList<EnsemblePart>> listParts(QString ensembleId);
    QCoro::Task<QList<RemoteSetlist>> listSetlists(QString ensembleId);
    QCoro::Task<> revokeInvite(QString ensembleId, QString inviteId);
    QCoro::Task<RemoteInvite> createInvite(QString ensembleId, QString email, QString role);
    // The new member's id, "" when the server names none.
    QCoro::Task<QString> acceptJoinRequest(QString ensembleId, QString requestId, QString role);
    QCoro::Task<> rejectJoinRequest(QString ensembleId, QString requestId);
    // Sends only what is given.
    QCoro::Task<> updateMember(QString ensembleId, QString memberId, std::optional<QString> displayName,
                               std::optional<QString> role);
    QCoro::Task<> setMemberParts(QString ensembleId, QString memberId, QStringList partIds);
    QCoro::Task<> setMemberSetlists(QString ensembleId, QString memberId, QStringList setlistIds);
    QCoro::Task<> removeMember(QString ensembleId, QString memberId);
    // Pictures: none on any failure.
    QCoro::Task<std::optional<QByteArray>> memberAvatarBytes(QString ensembleId, QString memberId);
    QCoro::Task<std::optional<QByteArray>> joinRequestAvatarBytes(QString ensembleId, QString requestId);
    QCoro::Task<JoinToken> joinToken(QString ensembleId);
    QCoro::Task<JoinToken> regenerateJoinToken(QString ensembleId);
    QCoro::Task<SubscriptionInfo> getSubscription(QString ensembleId);
    QCoro::Task<EnsembleUsage> getUsage(QString ensembleId);

private:
    EnsembleAdminService(std::unique_ptr<ApiClient> owned, QObject *parent);
    // With a client of its own, the stored login is read before every call,
    // so that a sign-in made elsewhere meanwhile is used.
    QCoro::Task<> ready();

    std::unique_ptr<ApiClient> m_owned;
    ApiClient *m_client;
    MembersApi m_members;
    InvitesApi m_invites;
    EnsembleApi m_ensembles;
};
