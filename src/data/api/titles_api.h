// An ensemble's titles: their files (at most one PDF per part slot) and tacet
// marks (a part that does not play, with a note).
#pragma once

#include "data/api/api_client.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct RemoteTitle {
    QString id;
    QString name;
    std::optional<QString> composer;
    std::optional<QString> arranger;
    // Removed from the ensemble but still listed so that setlists can name it.
    bool deleted = false;
    std::optional<QDateTime> createdAt;
    std::optional<qint64> filledParts;
    std::optional<qint64> tacetParts;

    static RemoteTitle fromJson(const QJsonObject &object);
};

struct RemoteFile {
    QString id;
    QString titleId;
    std::optional<QString> partId; // absent: the file belongs to no part
    QString blobSha;               // lower-case hex SHA-256, as the server computed it
    QString filename;
    QString kind = QStringLiteral("pdf");
    qint64 sizeBytes = 0;

    static RemoteFile fromJson(const QJsonObject &object);
};

struct RemoteTacet {
    QString titleId;
    QString partId;
    QString note;

    static RemoteTacet fromJson(const QJsonObject &object);
};

struct TitleWithFiles {
    RemoteTitle title;
    QList<RemoteFile> files;
    QList<RemoteTacet> tacets;
};

class TitlesApi {
public:
    explicit TitlesApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<QList<RemoteTitle>> list(QString ensembleId);
    QCoro::Task<TitleWithFiles> get(QString ensembleId, QString titleId);
    QCoro::Task<RemoteTitle> create(QString ensembleId, QString name);
    QCoro::Task<> rename(QString ensembleId, QString titleId, QString name);
    QCoro::Task<> remove(QString ensembleId, QString titleId);
    QCoro::Task<> setTacet(QString ensembleId, QString titleId, QString partId, QString note);
    QCoro::Task<> clearTacet(QString ensembleId, QString titleId, QString partId);
    // Puts the stored PDF with that hash into the part's slot, replacing
    // whatever was there.
    QCoro::Task<RemoteFile> attach(QString ensembleId, QString titleId, QString partId, QString blobSha,
                                   QString filename);
    QCoro::Task<> detach(QString ensembleId, QString titleId, QString partId);

private:
    ApiClient *m_client;
};
