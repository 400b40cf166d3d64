/*
 * Turns the members of a QJsonObject into typed values. Each getter looks its member up by name
 * and hands a wrong type to fail(), which throws, so no caller gets a half-read record. text() and
 * whole() with a fallback build on optText() and optWhole(), and texts() builds on arrayOrEmpty(),
 * which also serves the list() template in the header.
 */
#include "data/api/json_reader.h"

#include <QJsonValue>

#include <cmath>

namespace {
// QJsonObject::value() gives Undefined for an absent key and Null for an explicit null; the
// getters that allow absence treat both alike.
bool missing(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

qint64 wholePart(double d)
{
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    return qint64(std::trunc(d));
}
} // namespace

void JsonReader::fail(const char *key, const char *expected) const
{
    throw JsonTypeError(QStringLiteral("%1: \"%2\" must be %3")
                            .arg(QLatin1String(m_record), QLatin1String(key), QLatin1String(expected)));
}

bool JsonReader::has(const char *key) const
{
    return !missing(m_object.value(QLatin1String(key)));
}

QString JsonReader::text(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    // Undefined and null are no strings either, so a required text also fails when it is missing.
    if (!v.isString())
        fail(key, "a text");
    return v.toString();
}

QString JsonReader::text(const char *key, const QString &fallback) const
{
    return optText(key).value_or(fallback);
}

std::optional<QString> JsonReader::optText(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (missing(v))
        return std::nullopt;
    if (!v.isString())
        fail(key, "a text or null");
    return v.toString();
}

std::optional<QString> JsonReader::nonEmptyText(const char *key) const
{
    std::optional<QString> v = optText(key);
    // "" becomes absent instead of an error, so callers need only one test.
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}

bool JsonReader::flag(const char *key, bool fallback) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (missing(v))
        return fallback;
    if (!v.isBool())
        fail(key, "a truth value or null");
    return v.toBool();
}

qint64 JsonReader::whole(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    // Nothing is converted: the text "5" fails here just as null does.
    if (!v.isDouble())
        fail(key, "a number");
    return wholePart(v.toDouble());
}

qint64 JsonReader::whole(const char *key, qint64 fallback) const
{
    return optWhole(key).value_or(fallback);
}

std::optional<qint64> JsonReader::optWhole(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (missing(v))
        return std::nullopt;
    if (!v.isDouble())
        fail(key, "a number or null");
    return wholePart(v.toDouble());
}

void JsonReader::checkNumber(const char *key, bool required) const
{
    // The value is dropped; the call matters only for the exception it may throw.
    if (required)
        (void)whole(key);
    else
        (void)optWhole(key);
}

std::optional<QDateTime> JsonReader::optDateTime(const char *key) const
{
    const std::optional<QString> v = optText(key);
    if (!v)
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(*v, Qt::ISODateWithMs);
    // A text that does not parse counts as absent, while a number or an object has already thrown
    // in optText().
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

JsonReader JsonReader::child(const char *key, const char *record) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (!v.isObject())
        fail(key, "an object");
    // The child carries its own record name, so a later error names the nested record and not the
    // parent.
    return JsonReader(v.toObject(), record);
}

JsonReader JsonReader::childOrEmpty(const char *key, const char *record) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    // On the empty object, getters with a default still work, but a required text() or whole()
    // throws.
    if (missing(v))
        return JsonReader(QJsonObject(), record);
    if (!v.isObject())
        fail(key, "an object or null");
    return JsonReader(v.toObject(), record);
}

QJsonArray JsonReader::arrayOrEmpty(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (missing(v))
        return {};
    if (!v.isArray())
        fail(key, "a list or null");
    return v.toArray();
}

QStringList JsonReader::texts(const char *key) const
{
    QStringList out;
    for (const QJsonValue &element : arrayOrEmpty(key)) {
        // One wrong element, null included, fails the whole list; nothing is skipped, so positions
        // stay as they were sent.
        if (!element.isString())
            fail(key, "a list of texts");
        out.append(element.toString());
    }
    return out;
}
