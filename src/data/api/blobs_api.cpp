/*
 * Posts a file's bytes to an ensemble's blob path and returns the hash named in the reply.
 */
#include "data/api/blobs_api.h"

#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"

BlobUploadResult BlobUploadResult::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "BlobUploadResult");
    BlobUploadResult result{r.text("sha256")};
    // Size and flag are checked but not kept; callers get just the hash.
    r.checkNumber("size_bytes", true);
    r.checkFlag("deduplicated");
    return result;
}

QCoro::Task<BlobUploadResult> BlobsApi::upload(QString ensembleId, QByteArray bytes)
{
    co_return BlobUploadResult::fromJson(
        co_await m_client->postBytes(ensemblePath(ensembleId) + QStringLiteral("/blobs"), std::move(bytes)));
}
