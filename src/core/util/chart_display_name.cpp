#include "core/util/chart_display_name.h"

#include "core/util/display_text.h"

#include <QRegularExpression>

namespace {
// Any white space: the Unicode separators and breaks, plus the byte-order mark.
bool isWhiteSpace(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

QString trimmedWhiteSpace(const QString &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isWhiteSpace(s.at(begin)))
        ++begin;
    while (end > begin && isWhiteSpace(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}
} // namespace

QString chartDisplayName(const QString &name)
{
    QString base = name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot - 1 <= 4)
        base = name.left(dot);

    // Up to three ASCII digits, then one separator: - _ . · ) or white space.
    static const QRegularExpression trackNumber(
        QStringLiteral("^[\\s\\x{FEFF}]*[0-9]{1,3}[\\s\\x{FEFF}]*[-_.\\x{00B7})\\s\\x{FEFF}][\\s\\x{FEFF}]*"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = trackNumber.match(base);
    if (m.hasMatch())
        base.remove(0, m.capturedLength());

    const QString result = trimmedWhiteSpace(base);
    return displayText(result.isEmpty() ? name : result);
}
