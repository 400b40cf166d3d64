// The administration of an ensemble and of the account's memberships over the
// server's endpoint families: invitations and join requests, members, parts,
// titles and setlists, the plan and its usage, and the pictures of members and
// of people asking to join.
//
// The account repository owns one of these; the calls share its session and
// its reactions to a lost context or an expired session. Where a call changes
// what the account shows (the ensemble list, the badge counts, the current
// ensemble's sync badge) it tells the repository.
#pragma once

#include "data/account/models/ensemble.h"
#include "data/api/ensemble_api.h"
#include "data/api/invites_api.h"
#include "data/api/members_api.h"
#include "data/api/parts_api.h"
#include "data/api/setlists_api.h"
#include "data/api/titles_api.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class AccountRepository;

class EnsembleAdmin : public QObject {
    Q_OBJECT
public:
    // `account` is the owner and outlives this object.
    EnsembleAdmin(AccountRepository &account, QObject *parent);

    // The account's invitations and join requests. Accepting an invitation
    // loads the ensemble list again, declining one recounts the badge.
    QCoro::Task<QList<MyInvite>> myInvites();
    QCoro::Task<> acceptInvite(QString inviteId);
    QCoro::Task<> declineInvite(QString inviteId);
    QCoro::Task<QList<MyJoinRequest>> myJoinRequests();
    QCoro::Task<MyJoinRequest> redeemJoinCode(QString code);

    // An ensemble's join code, invitations and join requests. Answering a
    // join request recounts the current ensemble's badge.
    QCoro::Task<JoinToken> joinToken(QString ensembleId);
    QCoro::Task<JoinToken> regenerateJoinToken(QString ensembleId);
    QCoro::Task<QList<RemoteInvite>> listInvites(QString ensembleId);
    QCoro::Task<RemoteInvite> createInvite(QString ensembleId, QString email, QString role);
    QCoro::Task<> revokeInvite(QString ensembleId, QString inviteId);
    QCoro::Task<QList<JoinRequest>> listJoinRequests(QString ensembleId);
    // The new member's id, "" when the server names none.
    QCoro::Task<QString> acceptJoinRequest(QString ensembleId, QString requestId, QString role);
    QCoro::Task<> rejectJoinRequest(QString ensembleId, QString requestId);

    // Members. An update sends only what is given.
    QCoro::Task<QList<RemoteMember>> listMembers(QString ensembleId);
    QCoro::Task<> updateMember(QString ensembleId, QString memberId, std::optional<QString> displayName,
                               std::optional<QString> role);
    QCoro::Task<> removeMember(QString ensembleId, QString memberId);
    QCoro::Task<> setMemberParts(QString ensembleId, QString memberId, QStringList partIds);
    QCoro::Task<> setMemberSetlists(QString ensembleId, QString memberId, QStringList setlistIds);

    // The plan.
    QCoro::Task<SubscriptionInfo> getSubscription(QString ensembleId);
    QCoro::Task<EnsembleUsage> getUsage(QString ensembleId);

    // Content, from the server. Every change that succeeds marks the current
    // ensemble's copy as behind.
    QCoro::Task<QList<EnsemblePart>> listParts(QString ensembleId);
    QCoro::Task<EnsemblePart> addPart(QString ensembleId, QString name);
    QCoro::Task<> renamePart(QString ensembleId, QString partId, QString name);
    QCoro::Task<> deletePart(QString ensembleId, QString partId);
    QCoro::Task<> reorderParts(QString ensembleId, QStringList partIds);
    QCoro::Task<QList<RemoteTitle>> listTitles(QString ensembleId);
    QCoro::Task<TitleWithFiles> getTitle(QString ensembleId, QString titleId);
    QCoro::Task<RemoteTitle> createTitle(QString ensembleId, QString name);
    QCoro::Task<> renameTitle(QString ensembleId, QString titleId, QString name);
    QCoro::Task<> deleteTitle(QString ensembleId, QString titleId);
    QCoro::Task<QList<RemoteSetlist>> listSetlists(QString ensembleId);
    QCoro::Task<SetlistWithItems> getSetlist(QString ensembleId, QString setlistId);
    QCoro::Task<RemoteSetlist> createSetlist(QString ensembleId, QString name);
    QCoro::Task<> renameSetlist(QString ensembleId, QString setlistId, QString name);
    QCoro::Task<> deleteSetlist(QString ensembleId, QString setlistId);
    QCoro::Task<> setSetlistItems(QString ensembleId, QString setlistId, QStringList titleIds);

    // Pictures straight from the server; none on any failure.
    QCoro::Task<std::optional<QByteArray>> memberAvatarBytes(QString ensembleId, QString memberId);
    QCoro::Task<std::optional<QByteArray>> joinRequestAvatarBytes(QString ensembleId, QString requestId);

private:
    // A server call that changes the ensemble's content: once it has
    // succeeded, the current ensemble's copy counts as behind.
    template <typename T>
    QCoro::Task<T> changingContent(QString ensembleId, QCoro::Task<T> call);

    AccountRepository &m_account;
};
