// Uploads a PDF's bytes once; the server keeps it under its SHA-256. The
// client never hashes what it uploads: the hash is the server's.
#pragma once

#include "data/api/api_client.h"

#include <QJsonObject>
#include <QString>

struct BlobUploadResult {
    QString sha256;

    static BlobUploadResult fromJson(const QJsonObject &object);
};

class BlobsApi {
public:
    explicit BlobsApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<BlobUploadResult> upload(QString ensembleId, QByteArray bytes);

private:
    ApiClient *m_client;
};
