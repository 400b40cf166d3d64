#include "data/account/models/ensemble.h"

#include <QJsonValue>

namespace {
QString requiredText(const QJsonObject &object, const char *key, const char *type)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString())
        throw JsonTypeError(QStringLiteral("%1: \"%2\" must be a text").arg(QLatin1String(type), QLatin1String(key)));
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw JsonTypeError(QStringLiteral("Ensemble: \"%1\" must be a text or null").arg(QLatin1String(key)));
    return v.toString();
}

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
    return EnsemblePart(requiredText(object, "id", "EnsemblePart"), requiredText(object, "name", "EnsemblePart"));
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
    return Ensemble(requiredText(object, "id", "Ensemble"), requiredText(object, "name", "Ensemble"),
                    optionalText(object, "email"), optionalText(object, "avatarUrl"), optionalText(object, "role"),
                    optionalText(object, "avatarId"));
}
