/*
 * Turns text into its display form in one pass, after a first scan that lets text needing no
 * change skip the copy. The list version and the unchanged check use the same conversion, so they
 * agree on the form.
 */
#include "core/util/display_text.h"

namespace {
bool isBreaking(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

bool isBidiControl(char16_t u)
{
    return u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

bool isClean(const QString &text)
{
    for (const QChar ch : text) {
        if (isBreaking(ch.unicode()) || isBidiControl(ch.unicode()))
            return false;
    }
    return true;
}
} // namespace

QString displayText(const QString &text)
{
    // Most texts hold none of these: hand the same (shared) string back.
    if (isClean(text))
        return text;
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (isBidiControl(u))
            continue; // removed without ending a run: "\n\u202e\n" is one space
        if (isBreaking(u)) {
            if (!inRun)
                out += QLatin1Char(' ');
            inRun = true;
            continue;
        }
        // Only a kept character ends a run, and an ordinary space is one: "a \nb" keeps its space
        // and gains another.
        inRun = false;
        out += ch;
    }
    return out;
}

QStringList displayTexts(const QStringList &texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString &text : texts)
        out << displayText(text);
    return out;
}

// With "a\nb" stored and "a b" shown, typing either one counts as no change.
bool isUnchangedText(const QString &typed, const QString &text)
{
    return typed == text || typed == displayText(text);
}
