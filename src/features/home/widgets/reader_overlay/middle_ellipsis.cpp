/*
 * Splits a text into grapheme clusters and bisects on how many of them can stay around an
 * ellipsis, with the fitting test passed in by the caller or built from font metrics.
 */
#include "middle_ellipsis.h"

#include <QFontMetricsF>
#include <QJSEngine>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {

QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            out.append(text.mid(start, next - start));
        start = next;
    }
    return out;
}

QString candidate(const QStringList &chars, qsizetype kept)
{
    // An odd count favours the beginning: 5 kept means 3 in front and 2 behind.
    const qsizetype head = (kept + 1) / 2;
    const qsizetype tail = kept / 2;
    QString s;
    for (qsizetype i = 0; i < head; ++i)
        s += chars[i];
    s += QChar(0x2026);
    for (qsizetype i = chars.size() - tail; i < chars.size(); ++i)
        s += chars[i];
    return s;
}

} // namespace

QString MiddleEllipsis::shorten(const QString &text, const Fits &fits)
{
    if (text.isEmpty() || fits(text))
        return text;
    const QStringList chars = graphemes(text);
    qsizetype lo = 0;
    // The full text has already failed, so at least one cluster must go.
    qsizetype hi = chars.size() - 1;
    while (lo < hi) {
        // Rounds up so that the range always shrinks: with lo 3 and hi 4, rounding down would try
        // 3 forever.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fits(candidate(chars, mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(chars, lo);
}

QString MiddleEllipsis::fit(const QString &text, const QFont &font, qreal width) const
{
    // Written as a negation so that NaN also counts as unbounded.
    if (!(width > 0) || std::isinf(width))
        return text;
    const QFontMetricsF metrics(font);
    return shorten(text, [&](const QString &s) { return metrics.horizontalAdvance(s) <= width + 0.01; });
}
