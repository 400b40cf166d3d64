/*
 * Lists, reads and edits the setlists of an ensemble. A single setlist arrives as a "setlist"
 * object beside an "items" list, and get() flattens the items to plain title ids. Edits that
 * return nothing only await the client, so their failures reach the caller as whatever the client
 * throws.
 */
#include "data/api/setlists_api.h"

#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"

#include <QJsonArray>

namespace {
// Exists only so that JsonReader::list() can check each item; get() keeps nothing but its title
// id.
struct RemoteSetlistEntry {
    QString titleId;
    static RemoteSetlistEntry fromJson(const QJsonObject &object)
    {
        return RemoteSetlistEntry{JsonReader(object, "setlist item").text("title_id")};
    }
};
} // namespace

RemoteSetlist RemoteSetlist::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemoteSetlist");
    // The event date stays the server's text, while the creation time is parsed and becomes absent
    // if it is no valid date.
    return RemoteSetlist{r.text("id"), r.text("name"), r.nonEmptyText("event_date"), r.optDateTime("created_at")};
}

QCoro::Task<QList<RemoteSetlist>> SetlistsApi::list(QString ensembleId)
{
    const QJsonObject reply = co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/setlists"));
    co_return JsonReader(reply, "setlist list").list("setlists", &RemoteSetlist::fromJson);
}

QCoro::Task<SetlistWithItems> SetlistsApi::get(QString ensembleId, QString setlistId)
{
    const JsonReader r(co_await m_client->get(ensemblePath(ensembleId, "setlists", setlistId)), "SetlistWithItems");
    // The "setlist" object is required. object() returns a reference into the temporary child
    // reader, which lives until the end of this full expression and so outlasts fromJson().
    SetlistWithItems out{RemoteSetlist::fromJson(r.child("setlist", "RemoteSetlist").object()), {}};
    // Items [{"title_id": "b"}, {"title_id": "a"}] give ["b", "a"]; a missing "items" gives an
    // empty list, but an item without a title id throws.
    for (const RemoteSetlistEntry &item : r.list("items", &RemoteSetlistEntry::fromJson))
        out.items.append(item.titleId);
    co_return out;
}

QCoro::Task<RemoteSetlist> SetlistsApi::create(QString ensembleId, QString name)
{
    co_return RemoteSetlist::fromJson(co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/setlists"),
                                                              QJsonObject{{QStringLiteral("name"), name}}));
}

QCoro::Task<> SetlistsApi::rename(QString ensembleId, QString setlistId, QString name)
{
    co_await m_client->patch(ensemblePath(ensembleId, "setlists", setlistId),
                             QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<> SetlistsApi::remove(QString ensembleId, QString setlistId)
{
    co_await m_client->del(ensemblePath(ensembleId, "setlists", setlistId));
}

QCoro::Task<> SetlistsApi::setItems(QString ensembleId, QString setlistId, QStringList titleIds)
{
    // Writing uses another shape than reading: plain ids under "title_ids", not objects under
    // "items".
    co_await m_client->put(ensemblePath(ensembleId, "setlists", setlistId) + QStringLiteral("/items"),
                           QJsonObject{{QStringLiteral("title_ids"), QJsonArray::fromStringList(titleIds)}});
}
