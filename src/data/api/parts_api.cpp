/*
 * Lists and edits the parts of an ensemble through the ApiClient. Replies that carry parts go
 * through RemotePart::fromJson, which the sync snapshot uses as well, so a change there affects
 * both.
 */
#include "data/api/parts_api.h"

#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"

#include <QJsonArray>

RemotePart RemotePart::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "RemotePart");
    // May be missing or null, but a text here fails the read. The number is not kept: the order of
    // parts is their order in the list.
    r.checkNumber("order_index");
    return RemotePart{r.text("id"), r.text("name")};
}

QCoro::Task<QList<RemotePart>> PartsApi::list(QString ensembleId)
{
    const QJsonObject reply = co_await m_client->get(ensemblePath(ensembleId) + QStringLiteral("/parts"));
    co_return JsonReader(reply, "part list").list("parts", &RemotePart::fromJson);
}

QCoro::Task<RemotePart> PartsApi::create(QString ensembleId, QString name)
{
    // The reply is the part itself, not wrapped under a key. It is read after the request was
    // sent, so a JsonTypeError does not mean that nothing was created.
    co_return RemotePart::fromJson(co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/parts"),
                                                           QJsonObject{{QStringLiteral("name"), name}}));
}

QCoro::Task<> PartsApi::rename(QString ensembleId, QString partId, QString name)
{
    co_await m_client->patch(ensemblePath(ensembleId, "parts", partId), QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<> PartsApi::remove(QString ensembleId, QString partId)
{
    co_await m_client->del(ensemblePath(ensembleId, "parts", partId));
}

QCoro::Task<> PartsApi::reorder(QString ensembleId, QStringList partIds)
{
    co_await m_client->post(ensemblePath(ensembleId) + QStringLiteral("/parts/reorder"),
                            QJsonObject{{QStringLiteral("part_ids"), QJsonArray::fromStringList(partIds)}});
}
