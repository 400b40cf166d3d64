// Invitations addressed to the user or sent by an ensemble, the ensemble's
// join code, and the join requests made with it.
#pragma once

#include "data/api/api_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>

struct MyInvite {
    QString id;
    QString ensembleName; // "Ensemble" when not given
    QString role;

    static MyInvite fromJson(const QJsonObject &object);
};

struct MyJoinRequest {
    QString id;
    QString ensembleName; // "Ensemble" when not given

    static MyJoinRequest fromJson(const QJsonObject &object);
};

struct JoinToken {
    QString code;

    static JoinToken fromJson(const QJsonObject &object);
};

struct RemoteInvite {
    QString id;
    QString email;
    QString role;
    QString status;

    static RemoteInvite fromJson(const QJsonObject &object);
};

struct JoinRequest {
    QString id;
    QString email;
    QString displayName;
    QString avatarId;

    static JoinRequest fromJson(const QJsonObject &object);
};

class InvitesApi {
public:
    explicit InvitesApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<QList<MyInvite>> mine();
    QCoro::Task<> accept(QString inviteId);
    QCoro::Task<> decline(QString inviteId);
    QCoro::Task<QList<MyJoinRequest>> myJoinRequests();
    // The user becomes a member only once an admin accepts the request.
    QCoro::Task<MyJoinRequest> redeemJoinCode(QString code);
    QCoro::Task<JoinToken> joinToken(QString ensembleId);
    QCoro::Task<JoinToken> regenerateJoinToken(QString ensembleId);
    QCoro::Task<QList<RemoteInvite>> list(QString ensembleId);
    QCoro::Task<RemoteInvite> create(QString ensembleId, QString email, QString role);
    QCoro::Task<> revoke(QString ensembleId, QString inviteId);
    QCoro::Task<QList<JoinRequest>> listJoinRequests(QString ensembleId);
    // The new member's id, "" when the reply names none.
    QCoro::Task<QString> acceptJoinRequest(QString ensembleId, QString requestId, QString role);
    QCoro::Task<> rejectJoinRequest(QString ensembleId, QString requestId);
    QCoro::Task<QByteArray> joinRequestAvatarBytes(QString ensembleId, QString requestId);

private:
    ApiClient *m_client;
};
