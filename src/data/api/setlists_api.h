// An ensemble's setlists: ordered lists of its titles.
#pragma once

#include "data/api/api_client.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct RemoteSetlist {
    QString id;
    QString name;
    std::optional<QString> eventDate; // the server's text; absent also for ""
    std::optional<QDateTime> createdAt;

    static RemoteSetlist fromJson(const QJsonObject &object);
};

struct SetlistWithItems {
    RemoteSetlist setlist;
    QStringList items; // title ids, in the setlist's order
};

class SetlistsApi {
public:
    explicit SetlistsApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<QList<RemoteSetlist>> list(QString ensembleId);
    QCoro::Task<SetlistWithItems> get(QString ensembleId, QString setlistId);
    QCoro::Task<RemoteSetlist> create(QString ensembleId, QString name);
    QCoro::Task<> rename(QString ensembleId, QString setlistId, QString name);
    QCoro::Task<> remove(QString ensembleId, QString setlistId);
    // Every title id of the setlist, in the new order.
    QCoro::Task<> setItems(QString ensembleId, QString setlistId, QStringList titleIds);

private:
    ApiClient *m_client;
};
