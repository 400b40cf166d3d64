/*
 * Builds the paths of ensemble requests, sends them through the shared ApiClient and turns JSON
 * replies into plain structs. Ids enter a path through the two ensemblePath overloads, which
 * encode them, so the methods add just fixed suffixes. The fromJson functions settle which members
 * have a fallback and which are read without one.
 */
#include "data/api/ensemble_api.h"

#include "data/api/json_reader.h"

QString ensemblePath(const QString &ensembleId)
{
    return QStringLiteral("/ensembles/") + pathSegment(ensembleId);
}

QString ensemblePath(const QString &ensembleId, const char *collection, const QString &itemId)
{
    // The ids are encoded but the collection is inserted as it stands, so it must be a plain fixed
    // name. With "e1", "titles" and "t/1" the result is "/ensembles/e1/titles/t%2F1".
    return ensemblePath(ensembleId) + QLatin1Char('/') + QLatin1String(collection) + QLatin1Char('/') +
           pathSegment(itemId);
}

RemoteEnsemble RemoteEnsemble::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemoteEnsemble");
    // The values are matched to the fields by position, so their order must follow the struct's
    // declaration; two swapped texts would still compile.
    return RemoteEnsemble{r.text("id"), r.text("name"), r.nonEmptyText("email"), r.text("role", {}),
                          r.text("avatar_id", {})};
}

TierInfo TierInfo::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "TierInfo");
    // The fallback of -1 makes a limit that the reply leaves out count as unlimited, not as zero.
    return TierInfo{r.text("key", {}),
                    r.text("display_name", {}),
                    r.whole("max_storage_bytes", -1),
                    r.whole("max_members", -1),
                    r.whole("max_guests", -1),
                    r.whole("max_devices_per_member", -1)};
}

SubscriptionInfo SubscriptionInfo::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "SubscriptionInfo");
    SubscriptionInfo info;
    info.tier = r.text("tier", {});
    r.checkText("status");
    // An empty object in place of a missing "current" gives a TierInfo with empty texts and all
    // four limits at -1.
    info.current = TierInfo::fromJson(r.childOrEmpty("current", "TierInfo").object());
    info.availableTiers = r.list("available_tiers", &TierInfo::fromJson);
    return info;
}

EnsembleUsage EnsembleUsage::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "EnsembleUsage");
    const JsonReader storage = r.child("storage", "EnsembleUsage.storage");
    const JsonReader members = r.child("members", "EnsembleUsage.members");
    const JsonReader guests = r.child("guests", "EnsembleUsage.guests");
    // Unlike the limits in TierInfo, these numbers are read without a fallback. Again the order
    // must match the fields: used or count first, then its limit, for storage, members and guests.
    return EnsembleUsage{storage.whole("used_bytes"), storage.whole("limit_bytes"), members.whole("count"),
                         members.whole("limit"),      guests.whole("count"),        guests.whole("limit")};
}

QCoro::Task<QList<RemoteEnsemble>> EnsembleApi::list()
{
    const QJsonObject reply = co_await m_client->get(QStringLiteral("/ensembles"));
    co_return JsonReader(reply, "ensemble list").list("ensembles", &RemoteEnsemble::fromJson);
}

QCoro::Task<RemoteEnsemble> EnsembleApi::create(QString name, std::optional<QString> email)
{
    QJsonObject body{{QStringLiteral("name"), name}};
    // An empty address is left out here, whereas update sends it, since there "" is a value of its
    // own.
    if (email && !email->isEmpty())
        body.insert(QStringLiteral("email"), *email);
    co_return RemoteEnsemble::fromJson(co_await m_client->post(QStringLiteral("/ensembles"), body));
}

QCoro::Task<> EnsembleApi::update(QString ensembleId, std::optional<QString> name, std::optional<QString> email)
{
    // An absent argument leaves its member out of the body, so the name can be changed without
    // mentioning the e-mail. With both absent the request still goes out, carrying an empty
    // object.
    QJsonObject body;
    if (name)
        body.insert(QStringLiteral("name"), *name);
    if (email)
        body.insert(QStringLiteral("email"), *email);
    co_await m_client->patch(ensemblePath(ensembleId), body);
}

QCoro::Task<> EnsembleApi::remove(QString ensembleId)
{
    // The reply's content is dropped; a failure still reaches the caller as the client's
    // exception.
    co_await m_client->del(ensemblePath(ensembleId));
}

QCoro::Task<> EnsembleApi::leave(QString ensembleId)
{
    co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/leave"));
}

QCoro::Task<> EnsembleApi::activate(QString ensembleId)
{
    co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/activate"));
}

QCoro::Task<QString> EnsembleApi::setAvatar(QString ensembleId, QByteArray bytes)
{
    // The picture is sent raw, but the answer is JSON, from which the new id is taken, or "" when
    // it names none.
    const QJsonObject reply =
        co_await m_client->putBytes(ensemblePath(ensembleId) + QStringLiteral("/avatar"), std::move(bytes));
    co_return JsonReader(reply, "avatar reply").text("avatar_id", {});
}

QCoro::Task<QByteArray> EnsembleApi::avatarBytes(QString ensembleId)
{
    co_return co_await m_client->downloadBytes(ensemblePath(ensembleId) + QStringLiteral("/avatar"));
}

QCoro::Task<SubscriptionInfo> EnsembleApi::subscription(QString ensembleId)
{
    co_return SubscriptionInfo::fromJson(
        co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/subscription")));
}

QCoro::Task<EnsembleUsage> EnsembleApi::usage(QString ensembleId)
{
    co_return EnsembleUsage::fromJson(co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/usage")));
}
