/*
 * Covers both sides of joining an ensemble. The user's own invites and join requests are reached
 * under "/me", and a join code is redeemed at "/join"; the ensemble's invites, join code and
 * incoming requests lie under its own path. Each method makes one client call and parses the reply
 * where it needs something from it. The two sides have separate structs, since their replies are
 * read for different members.
 */
#include "data/api/invites_api.h"

#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"

#include <QJsonArray>

namespace {
QString invitePath(const QString &inviteId)
{
    // Encoding keeps the id a single segment, so the suffix added by accept or decline stays the
    // last one: "a/b" gives "/me/invites/a%2Fb".
    return QStringLiteral("/me/invites/") + pathSegment(inviteId);
}
} // namespace

MyInvite MyInvite::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "MyInvite");
    // The fallback name gives a screen something to print when the reply names no ensemble.
    return MyInvite{r.text("id"), r.text("ensemble_name", QStringLiteral("Ensemble")), r.text("role", {})};
}

MyJoinRequest MyJoinRequest::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "MyJoinRequest");
    // This parser serves both the request list and the reply to a redeemed code. A missing id
    // becomes "", so callers must not rely on it being filled.
    return MyJoinRequest{r.optText("id").value_or(QString()), r.text("ensemble_name", QStringLiteral("Ensemble"))};
}

JoinToken JoinToken::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "JoinToken");
    // The expiry is checked but not kept; the struct holds the code alone.
    r.checkText("expires_at");
    return JoinToken{r.text("code")};
}

RemoteInvite RemoteInvite::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemoteInvite");
    // Just the id is read without a fallback: it is what revoke needs to address the invite.
    return RemoteInvite{r.text("id"), r.text("email", {}), r.text("role", {}), r.text("status", {})};
}

JoinRequest JoinRequest::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "JoinRequest");
    return JoinRequest{r.text("id"), r.text("email", {}), r.text("display_name", {}), r.text("avatar_id", {})};
}

QCoro::Task<QList<MyInvite>> InvitesApi::mine()
{
    const QJsonObject reply = co_await m_client->get(QStringLiteral("/me/invites"));
    co_return JsonReader(reply, "invite list").list("invites", &MyInvite::fromJson);
}

QCoro::Task<> InvitesApi::accept(QString inviteId)
{
    co_await m_client->post(invitePath(inviteId) + QStringLiteral("/accept"));
}

QCoro::Task<> InvitesApi::decline(QString inviteId)
{
    co_await m_client->post(invitePath(inviteId) + QStringLiteral("/decline"));
}

QCoro::Task<QList<MyJoinRequest>> InvitesApi::myJoinRequests()
{
    const QJsonObject reply = co_await m_client->get(QStringLiteral("/me/join-requests"));
    co_return JsonReader(reply, "join request list").list("requests", &MyJoinRequest::fromJson);
}

QCoro::Task<MyJoinRequest> InvitesApi::redeemJoinCode(QString code)
{
    // The code travels in the body, so it needs no path encoding. The reply is read as a join
    // request, not as an ensemble.
    co_return MyJoinRequest::fromJson(
        co_await m_client->post(QStringLiteral("/join"), QJsonObject{{QStringLiteral("code"), code}}));
}

QCoro::Task<JoinToken> InvitesApi::joinToken(QString ensembleId)
{
    co_return JoinToken::fromJson(co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/join-token")));
}

QCoro::Task<JoinToken> InvitesApi::regenerateJoinToken(QString ensembleId)
{
    // The path is the same as in joinToken; POST instead of GET is the whole difference, and the
    // reply is parsed alike.
    co_return JoinToken::fromJson(co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/join-token")));
}

QCoro::Task<QList<RemoteInvite>> InvitesApi::list(QString ensembleId)
{
    const QJsonObject reply = co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/invites"));
    co_return JsonReader(reply, "invite list").list("invites", &RemoteInvite::fromJson);
}

QCoro::Task<RemoteInvite> InvitesApi::create(QString ensembleId, QString email, QString role)
{
    // Both id lists are sent as empty arrays, so an invite made here names no parts or setlists.
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("role"), role},
                           {QStringLiteral("part_ids"), QJsonArray()},
                           {QStringLiteral("setlist_ids"), QJsonArray()}};
    co_return RemoteInvite::fromJson(co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/invites"), body));
}

QCoro::Task<> InvitesApi::revoke(QString ensembleId, QString inviteId)
{
    // The overload encodes both ids, giving for example "/ensembles/e1/invites/i1".
    co_await m_client->del(ensemblePath(ensembleId, "invites", inviteId));
}

QCoro::Task<QList<JoinRequest>> InvitesApi::listJoinRequests(QString ensembleId)
{
    const QJsonObject reply = co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/join-requests"));
    co_return JsonReader(reply, "join request list").list("requests", &JoinRequest::fromJson);
}

QCoro::Task<QString> InvitesApi::acceptJoinRequest(QString ensembleId, QString requestId, QString role)
{
    // The suffix is added after the ids are encoded, so its slash stays a separator:
    // "/ensembles/e1/join-requests/r1/accept". The role is chosen by the one who accepts and goes
    // in the body.
    const QJsonObject reply =
        co_await m_client->post(ensemblePath(ensembleId, "join-requests", requestId) + QStringLiteral("/accept"),
                                QJsonObject{{QStringLiteral("role"), role}});
    // An empty result means that the reply named no member, not that accepting failed; failures
    // are thrown.
    co_return JsonReader(reply, "accepted join request").text("member_id", {});
}

QCoro::Task<> InvitesApi::rejectJoinRequest(QString ensembleId, QString requestId)
{
    co_await m_client->post(ensemblePath(ensembleId, "join-requests", requestId) + QStringLiteral("/reject"));
}

QCoro::Task<QByteArray> InvitesApi::joinRequestAvatarBytes(QString ensembleId, QString requestId)
{
    // The picture is addressed through the request, so the caller needs no user or member id to
    // show it.
    co_return co_await m_client->downloadBytes(ensemblePath(ensembleId, "join-requests", requestId) +
                                               QStringLiteral("/avatar"));
}
