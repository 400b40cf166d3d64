/*
 * Turns date-time text into the short form for lists. The string version parses first and gives
 * its input back when that yields nothing. The parser checks the shape with a regular expression,
 * then the ranges with QDate and QTime, and turns a text with a zone into UTC; the formatter
 * brings either kind to local time.
 */
#include "core/util/format_date.h"

#include <QRegularExpression>
#include <QTimeZone>

QString formatDateTime(const QDateTime &dateTime)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = dateTime.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Needs a valid date: month() is 0 for an invalid one, and the table index would be -1.
    return QStringLiteral("%1 %2 %3, %4:%5")
        .arg(d.day())
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // date (hyphens optional) [T|space time [zone]]
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    // "20240230" fits the pattern but stops here, as February has no 30th.
    if (!date.isValid())
        return std::nullopt;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int msec = 0;
    // Padded, then cut to three digits: ".5" gives 500 and ".1239" gives 123, not rounded.
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        msec = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return std::nullopt;
    if (m.captured(8).isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The offset is taken off to reach UTC: "10:00+02:30" gives 9000 seconds, so 07:30 UTC.
        // "Z" leaves it 0.
        offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QString formatDateTimeString(const QString &text)
{
    const auto parsed = parseIsoDateTime(text);
    return parsed ? formatDateTime(*parsed) : text;
}
