/*
 * Reads and edits the titles of an ensemble along with the files and tacet marks of their parts.
 * Title calls address the title itself, while attach, detach, setTacet and clearTacet address one
 * part's slot below it through partSlotPath(). The three fromJson readers serve both these calls
 * and the sync snapshot, so a stricter rule in one of them can also make a sync fail.
 */
#include "data/api/titles_api.h"

#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"

namespace {
// A part's slot in a title: its file ("files") or its tacet mark ("tacets").
QString partSlotPath(const QString &ensembleId, const QString &titleId, const char *slot, const QString &partId)
{
    // For the slot "tacets" the path is the title's path followed by /tacets/ and the part id. The
    // slot is inserted as it stands, so it must be a plain literal; only the id goes through
    // pathSegment().
    return ensemblePath(ensembleId, "titles", titleId) + QLatin1Char('/') + QLatin1String(slot) + QLatin1Char('/') +
           pathSegment(partId);
}
} // namespace

RemoteTitle RemoteTitle::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemoteTitle");
    RemoteTitle t;
    t.id = r.text("id");
    t.name = r.text("name");
    // optText() keeps "" apart from absent, unlike nonEmptyText(), so an empty composer arrives as
    // a present, empty text.
    t.composer = r.optText("composer");
    t.arranger = r.optText("arranger");
    // A reply that leaves the flag out describes a title that still exists.
    t.deleted = r.flag("deleted", false);
    t.createdAt = r.optDateTime("created_at");
    // The counts stay optional so that "not given" is not mistaken for 0.
    t.filledParts = r.optWhole("filled_parts");
    t.tacetParts = r.optWhole("tacet_parts");
    return t;
}

RemoteFile RemoteFile::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemoteFile");
    RemoteFile f;
    f.id = r.text("id");
    f.titleId = r.text("title_id");
    // Missing or null is allowed here, while the file id, the title id and the hash are required.
    f.partId = r.optText("part_id");
    f.blobSha = r.text("blob_sha256");
    f.filename = r.text("filename", {});
    // The default covers only missing or null; a "" from the server stays "".
    f.kind = r.text("kind", QStringLiteral("pdf"));
    f.sizeBytes = r.whole("size_bytes", 0);
    return f;
}

RemoteTacet RemoteTacet::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemoteTacet");
    // Both ids are required because together they name the slot; a missing note becomes "".
    return RemoteTacet{r.text("title_id"), r.text("part_id"), r.text("note", {})};
}

QCoro::Task<QList<RemoteTitle>> TitlesApi::list(QString ensembleId)
{
    const QJsonObject reply = co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/titles"));
    co_return JsonReader(reply, "title list").list("titles", &RemoteTitle::fromJson);
}

QCoro::Task<TitleWithFiles> TitlesApi::get(QString ensembleId, QString titleId)
{
    const JsonReader r(co_await m_client->get(ensemblePath(ensembleId, "titles", titleId)), "TitleWithFiles");
    // "title" has to be an object, while missing "files" or "tacets" read as empty lists. The
    // reference from object() stays valid because the child reader lives until the end of the
    // whole expression.
    co_return TitleWithFiles{RemoteTitle::fromJson(r.child("title", "RemoteTitle").object()),
                             r.list("files", &RemoteFile::fromJson), r.list("tacets", &RemoteTacet::fromJson)};
}

QCoro::Task<RemoteTitle> TitlesApi::create(QString ensembleId, QString name)
{
    // The title is read from the reply, so the caller gets the server's id and name, not the name
    // it passed in.
    co_return RemoteTitle::fromJson(co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/titles"),
                                                            QJsonObject{{QStringLiteral("name"), name}}));
}

QCoro::Task<> TitlesApi::rename(QString ensembleId, QString titleId, QString name)
{
    co_await m_client->patch(ensemblePath(ensembleId, "titles", titleId),
                             QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<> TitlesApi::remove(QString ensembleId, QString titleId)
{
    co_await m_client->del(ensemblePath(ensembleId, "titles", titleId));
}

QCoro::Task<> TitlesApi::setTacet(QString ensembleId, QString titleId, QString partId, QString note)
{
    // The note is always sent, so a mark without a text goes out with "" as its note.
    co_await m_client->put(partSlotPath(ensembleId, titleId, "tacets", partId),
                           QJsonObject{{QStringLiteral("note"), note}});
}

QCoro::Task<> TitlesApi::clearTacet(QString ensembleId, QString titleId, QString partId)
{
    co_await m_client->del(partSlotPath(ensembleId, titleId, "tacets", partId));
}

QCoro::Task<RemoteFile> TitlesApi::attach(QString ensembleId, QString titleId, QString partId, QString blobSha,
                                          QString filename)
{
    // Only the hash names the content; no file bytes are sent here, so the PDF must already be
    // stored on the server.
    const QJsonObject body{{QStringLiteral("blob_sha256"), blobSha},
                           {QStringLiteral("filename"), filename},
                           {QStringLiteral("kind"), QStringLiteral("pdf")}};
    // The reply must hold at least the id, the title id and the hash. If one is missing this
    // throws, although the request has already been sent.
    co_return RemoteFile::fromJson(
        co_await m_client->put(partSlotPath(ensembleId, titleId, "files", partId), body));
}

QCoro::Task<> TitlesApi::detach(QString ensembleId, QString titleId, QString partId)
{
    // Uses the same slot path as attach(), so the title and the part are enough and no file id is
    // needed.
    co_await m_client->del(partSlotPath(ensembleId, titleId, "files", partId));
}
