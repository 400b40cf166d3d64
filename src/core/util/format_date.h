// Date-times as the lists show them: "5 Mar 2024, 09:07", local time, no locale.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

QString formatDateTime(const QDateTime &dateTime);
// An ISO-8601 text shown like formatDateTime; a text that is no date comes back unchanged.
QString formatDateTimeString(const QString &text);
// The parse behind formatDateTimeString: a zone-less text is local time.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
