/*
 * Turns database rows into setlists and setlist entries through the throwing readers. Both
 * factories check their columns before they construct, so a bad row leaves no half-filled object.
 */
#include "data/music/models/setlist.h"

#include "data/music/models/row_values.h"

Setlist::Setlist(qint64 id, QString name, QDateTime createdAt, QDateTime lastOpenedAt)
    : m_id(id), m_name(std::move(name)), m_createdAt(std::move(createdAt)), m_lastOpenedAt(std::move(lastOpenedAt))
{
}

Setlist Setlist::fromRow(const QVariantMap &row)
{
    using namespace row_values;
    const qint64 id = requireInt(row, QStringLiteral("id"));
    QString name = requireText(row, QStringLiteral("name"));
    const qint64 created = requireInt(row, QStringLiteral("created_at"));
    // A null opening time becomes an invalid date, which makes wasOpened() false.
    const std::optional<qint64> opened = optionalInt(row, QStringLiteral("last_opened_at"));
    return Setlist(id, std::move(name), localTime(created), opened ? localTime(*opened) : QDateTime());
}

SetlistFileItem SetlistFileItem::fromRow(const QVariantMap &row)
{
    using namespace row_values;
    const qint64 itemId = requireInt(row, QStringLiteral("item_id"));
    // Called for its check alone: the value is dropped, but a missing or non-integer column
    // throws. The same holds for "order_index" and "mime" below, except that "mime" may be null or
    // absent.
    requireInt(row, QStringLiteral("setlist_id"));
    const qint64 fileId = requireInt(row, QStringLiteral("file_id"));
    requireInt(row, QStringLiteral("order_index"));
    QString fileName = requireText(row, QStringLiteral("file_name"));
    optionalText(row, QStringLiteral("mime"));
    return SetlistFileItem(SetlistItem(itemId, fileId), std::move(fileName));
}
