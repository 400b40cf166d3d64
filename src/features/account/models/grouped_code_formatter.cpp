/*
 * Cleans a typed join code and splits it for display.
 */
#include "features/account/models/grouped_code_formatter.h"

#include <QRegularExpression>

QString GroupedCodeFormatter::normalise(const QString &text)
{
    // Upper-casing comes first, or lower-case letters would be removed. The separator goes too, so
    // grouping "ABCD · 2345" again changes nothing.
    static const QRegularExpression outside(QStringLiteral("[^A-Z2-9]"));
    return text.toUpper().remove(outside);
}

QString GroupedCodeFormatter::group(const QString &text)
{
    const QString code = normalise(text);
    if (code.size() <= 4)
        return code;
    return code.left(4) + QStringLiteral(" \u00B7 ") + code.mid(4);
}

FormattedCode GroupedCodeFormatter::formatEditUpdate(const QString &, const QString &newText)
{
    const QString text = group(newText);
    return {text, int(text.size())};
}
