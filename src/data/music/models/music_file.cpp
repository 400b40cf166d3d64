/*
 * Builds a chart record from a database row. The columns go through the type-checking readers
 * before the constructor runs, so a wrong type throws while no object exists yet.
 */
#include "data/music/models/music_file.h"

#include "data/music/models/row_values.h"

MusicFileMeta::MusicFileMeta(qint64 id, QString name, std::optional<QString> mime, QDateTime createdAt,
                             QDateTime lastOpenedAt)
    : m_id(id), m_name(std::move(name)), m_mime(std::move(mime)), m_createdAt(std::move(createdAt)),
      m_lastOpenedAt(std::move(lastOpenedAt))
{
}

MusicFileMeta MusicFileMeta::fromRow(const QVariantMap &row)
{
    using namespace row_values;
    const qint64 id = requireInt(row, QStringLiteral("id"));
    QString name = requireText(row, QStringLiteral("name"));
    std::optional<QString> mime = optionalText(row, QStringLiteral("mime"));
    const qint64 created = requireInt(row, QStringLiteral("created_at"));
    // A null or absent time becomes an invalid QDateTime, the state wasOpened() tests for; a
    // stored 0 is the epoch, a valid time, and counts as opened.
    const std::optional<qint64> opened = optionalInt(row, QStringLiteral("last_opened_at"));
    return MusicFileMeta(id, std::move(name), std::move(mime), localTime(created),
                         opened ? localTime(*opened) : QDateTime());
}
