// An ensemble's whole content as one snapshot, and the preview of what
// changed since the snapshot the device applied last (named by its cursor).
#pragma once

#include "data/api/api_client.h"
#include "data/api/parts_api.h"
#include "data/api/titles_api.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct SyncSetlist {
    QString id;
    QString name;
    std::optional<QString> eventDate; // absent also for ""
    QStringList titleIds;
    std::optional<QDateTime> createdAt;

    static SyncSetlist fromJson(const QJsonObject &object);
};

struct SyncSnapshot {
    QString cursor;
    QList<RemotePart> parts;
    QList<RemoteTitle> titles;
    QList<RemoteFile> files;
    QList<SyncSetlist> setlists;
    QList<RemoteTacet> tacets;
    QStringList myParts; // the parts assigned to the user

    // A missing or null list reads as empty, but a reply holding none of
    // "parts", "titles", "files" and "setlists" is refused (JsonTypeError).
    static SyncSnapshot fromJson(const QJsonObject &object);
};

struct SyncPreview {
    qint64 titles = 0;
    qint64 setlists = 0;
    qint64 total = 0;
    qint64 blobBytes = 0;

    static SyncPreview fromJson(const QJsonObject &object);
};

class SyncApi {
public:
    explicit SyncApi(ApiClient *client) : m_client(client) {}

    // "?since=<cursor>" only for a cursor that is present and not empty.
    QCoro::Task<SyncPreview> preview(QString ensembleId, std::optional<QString> cursor);
    // Always the whole content, never a difference.
    QCoro::Task<SyncSnapshot> snapshot(QString ensembleId);

private:
    ApiClient *m_client;
};
