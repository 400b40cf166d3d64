/*
 * Maps the member calls of an ensemble to HTTP requests and reads the member list back. Each call
 * builds its path with ensemblePath(), awaits the shared ApiClient and, where a reply matters,
 * passes it through JsonReader. The client is a borrowed pointer and has to outlive the running
 * tasks.
 */
#include "data/api/members_api.h"

#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"

#include <QJsonArray>

RemoteMember RemoteMember::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemoteMember");
    RemoteMember m;
    // The id is the only required member; the other texts fall back to "", so a sparse record
    // still loads.
    m.id = r.text("id");
    m.email = r.text("email", {});
    m.role = r.text("role", {});
    m.displayName = r.text("display_name", {});
    m.status = r.text("status", {});
    m.lastSyncedAt = r.nonEmptyText("last_synced_at");
    m.partIds = r.texts("part_ids");
    m.setlistIds = r.texts("setlist_ids");
    m.avatarId = r.text("avatar_id", {});
    return m;
}

QCoro::Task<QList<RemoteMember>> MembersApi::list(QString ensembleId)
{
    const QJsonObject reply = co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/members"));
    // fromJson runs once for each element, and a single unreadable member makes the whole call
    // throw.
    co_return JsonReader(reply, "member list").list("members", &RemoteMember::fromJson);
}

// The arguments are taken by value because a coroutine keeps its parameters in its own frame;
// references to a caller's temporaries could dangle after the first suspension.
QCoro::Task<> MembersApi::update(QString ensembleId, QString memberId, std::optional<QString> displayName,
                                 std::optional<QString> role)
{
    // An absent argument leaves its key out, while a present "" is sent as "". With both absent
    // the request still goes out, with {} as its body.
    QJsonObject body;
    if (role)
        body.insert(QStringLiteral("role"), *role);
    if (displayName)
        body.insert(QStringLiteral("display_name"), *displayName);
    co_await m_client->patch(ensemblePath(ensembleId, "members", memberId), body);
}

QCoro::Task<> MembersApi::remove(QString ensembleId, QString memberId)
{
    co_await m_client->del(ensemblePath(ensembleId, "members", memberId));
}

QCoro::Task<> MembersApi::setParts(QString ensembleId, QString memberId, QStringList partIds)
{
    // The list is sent whole, and an empty one goes out as [], not as a missing key.
    co_await m_client->put(ensemblePath(ensembleId, "members", memberId) + QStringLiteral("/parts"),
                           QJsonObject{{QStringLiteral("part_ids"), QJsonArray::fromStringList(partIds)}});
}

QCoro::Task<> MembersApi::setSetlists(QString ensembleId, QString memberId, QStringList setlistIds)
{
    co_await m_client->put(ensemblePath(ensembleId, "members", memberId) + QStringLiteral("/setlists"),
                           QJsonObject{{QStringLiteral("setlist_ids"), QJsonArray::fromStringList(setlistIds)}});
}

QCoro::Task<QByteArray> MembersApi::avatarBytes(QString ensembleId, QString memberId)
{
    co_return co_await m_client->downloadBytes(ensemblePath(ensembleId, "members", memberId) +
                                               QStringLiteral("/avatar"));
}
