// An ensemble's parts (its instrument voices, in the admins' order).
#pragma once

#include "data/api/api_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct RemotePart {
    QString id;
    QString name;

    static RemotePart fromJson(const QJsonObject &object);
};

class PartsApi {
public:
    explicit PartsApi(ApiClient *client) : m_client(client) {}

    // In the ensemble's part order.
    QCoro::Task<QList<RemotePart>> list(QString ensembleId);
    QCoro::Task<RemotePart> create(QString ensembleId, QString name);
    QCoro::Task<> rename(QString ensembleId, QString partId, QString name);
    QCoro::Task<> remove(QString ensembleId, QString partId);
    // Every part id, in the new order.
    QCoro::Task<> reorder(QString ensembleId, QStringList partIds);

private:
    ApiClient *m_client;
};
