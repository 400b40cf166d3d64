// The server operations of the admin pages (members, join code, plan), under
// the names and with the results the account view model gives them. They run
// through the account repository, so they share its session, its reactions
// to a lost context or an expired session, and its join-request badge.
#pragma once

#include "data/account/repositories/account_repository.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EnsembleAdminService : public QObject {
    Q_OBJECT
public:
    // Over one repository (a test's).
    EnsembleAdminService(AccountRepository *repository, QObject *parent);
    // Over the repository of the moment (the application's, which a data wipe
    // replaces): the composition root builds one of these, once.
    using RepositorySource = std::function<AccountRepository *()>;
    EnsembleAdminService(RepositorySource repository, QObject *parent);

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
    // The repository, or StateError when there is none.
    AccountRepository &repo() const;

    QPointer<AccountRepository> m_repository;
    RepositorySource m_source;
};
