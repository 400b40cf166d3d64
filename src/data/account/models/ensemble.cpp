/*
 * Converts ensembles and their parts to JSON objects and back, reading through JsonReader, which
 * is given the type's name along with the object. The id and name are required, while the other
 * stored fields may be absent.
 */
#include "data/account/models/ensemble.h"

#include "data/api/json_reader.h"

#include <QJsonValue>

namespace {
// Keeps absent and empty apart: no value becomes null, an empty text stays a text.
QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
} // namespace

QJsonObject EnsemblePart::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), m_id}, {QStringLiteral("name"), m_name}};
}

EnsemblePart EnsemblePart::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "EnsemblePart");
    return EnsemblePart(r.text("id"), r.text("name"));
}

QJsonObject Ensemble::toJson() const
{
    // QJsonObject keeps its keys sorted; the document writer preserves no order
    // either way, so the members are simply all present.
    QJsonObject o;
    o.insert(QStringLiteral("id"), m_id);
    o.insert(QStringLiteral("name"), m_name);
    o.insert(QStringLiteral("email"), orNull(m_email));
    o.insert(QStringLiteral("avatarUrl"), orNull(m_avatarUrl));
    o.insert(QStringLiteral("role"), orNull(m_role));
    o.insert(QStringLiteral("avatarId"), orNull(m_avatarId));
    return o;
}

Ensemble Ensemble::fromJson(const QJsonObject &object)
{
    const JsonReader r(object, "Ensemble");
    // The parts argument is left at its default, so an ensemble read back has an empty list.
    return Ensemble(r.text("id"), r.text("name"), r.optText("email"), r.optText("avatarUrl"), r.optText("role"),
                    r.optText("avatarId"));
}
