// An ensemble's members: their roles and names, and the parts and setlists
// each may see.
#pragma once

#include "data/api/api_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct RemoteMember {
    QString id;
    QString email;
    QString role;
    QString displayName;
    QString status;                      // "pending" until the invitation is accepted
    std::optional<QString> lastSyncedAt; // the server's date text; absent also for ""
    QStringList partIds;
    QStringList setlistIds;
    QString avatarId;

    static RemoteMember fromJson(const QJsonObject &object);
};

class MembersApi {
public:
    explicit MembersApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<QList<RemoteMember>> list(QString ensembleId);
    // "role" and "display_name", each only when given.
    QCoro::Task<> update(QString ensembleId, QString memberId, std::optional<QString> displayName,
                         std::optional<QString> role);
    QCoro::Task<> remove(QString ensembleId, QString memberId);
    QCoro::Task<> setParts(QString ensembleId, QString memberId, QStringList partIds);
    QCoro::Task<> setSetlists(QString ensembleId, QString memberId, QStringList setlistIds);
    QCoro::Task<QByteArray> avatarBytes(QString ensembleId, QString memberId);

private:
    ApiClient *m_client;
};
