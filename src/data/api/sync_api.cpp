/*
 * Fetches the full content of an ensemble or a summary of its changes and checks the shape before
 * a caller sees it. The snapshot reuses the record readers of the parts and titles APIs, so one
 * malformed record anywhere rejects it whole. Its cursor is the value that preview() takes to ask
 * for later changes.
 */
#include "data/api/sync_api.h"

#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"

SyncSetlist SyncSetlist::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "SyncSetlist");
    SyncSetlist s;
    s.id = r.text("id");
    s.name = r.text("name");
    s.eventDate = r.nonEmptyText("event_date");
    // Plain ids here, unlike the item objects that SetlistsApi::get() reads.
    s.titleIds = r.texts("title_ids");
    s.createdAt = r.optDateTime("created_at");
    return s;
}

SyncSnapshot SyncSnapshot::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "SyncSnapshot");
    SyncSnapshot s;
    r.checkNumber("version");
    // A missing cursor becomes "", which preview() treats like no cursor at all.
    s.cursor = r.text("cursor", {});
    s.parts = r.list("parts", &RemotePart::fromJson);
    s.titles = r.list("titles", &RemoteTitle::fromJson);
    s.files = r.list("files", &RemoteFile::fromJson);
    s.setlists = r.list("setlists", &SyncSetlist::fromJson);
    s.tacets = r.list("tacets", &RemoteTacet::fromJson);
    s.myParts = r.texts("my_parts");
    // Checked for its type only; the snapshot does not store it.
    r.checkTexts("my_setlists");
    // A reply without any of the content lists (an empty body, {}, [] or
    // null, or only a cursor or the member's marks) is no snapshot: applied,
    // it would empty the cache. A list that is there may be empty.
    if (!r.has("parts") && !r.has("titles") && !r.has("files") && !r.has("setlists"))
        throw JsonTypeError(QStringLiteral(
            "SyncSnapshot: the reply holds none of \"parts\", \"titles\", \"files\" and \"setlists\""));
    // Reached with {"titles": []}, since has() accepts an empty list. {"parts": null, "cursor":
    // "x"} has thrown above, because null counts as missing.
    return s;
}

SyncPreview SyncPreview::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "SyncPreview");
    // Without "changes" or "download" the reader is empty, and the counts taken from it become 0
    // instead of failing.
    const JsonReader changes = r.childOrEmpty("changes", "SyncPreview.changes");
    const JsonReader download = r.childOrEmpty("download", "SyncPreview.download");
    SyncPreview p;
    // Checked but not kept, like "files" and "blob_count" below; a text in one of them still fails
    // the preview.
    changes.checkNumber("parts");
    p.titles = changes.whole("titles", 0);
    changes.checkNumber("files");
    p.setlists = changes.whole("setlists", 0);
    p.total = changes.whole("total", 0);
    p.blobBytes = download.whole("blob_bytes", 0);
    download.checkNumber("blob_count");
    r.checkText("to_cursor");
    return p;
}

QCoro::Task<SyncPreview> SyncApi::preview(QString ensembleId, std::optional<QString> cursor)
{
    QString path = ensemblePath(ensembleId) + QStringLiteral("/sync/preview");
    // Absent and "" both leave the path without a query. A present cursor goes through
    // queryComponent() so that characters such as & or + cannot break the query.
    if (cursor && !cursor->isEmpty())
        path += QStringLiteral("?since=") + queryComponent(*cursor);
    co_return SyncPreview::fromJson(co_await m_client->get(path));
}

QCoro::Task<SyncSnapshot> SyncApi::snapshot(QString ensembleId)
{
    co_return SyncSnapshot::fromJson(co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/sync")));
}
