// The join code as it is typed: upper case, only the code's alphabet ("A" to
// "Z" and "2" to "9"), and a " · " after the fourth character, however the
// text came in (typed, pasted, edited in the middle).
#pragma once

#include <QString>

struct FormattedCode {
    QString text;
    int caret = 0;
};

class GroupedCodeFormatter {
public:
    // The code alone: upper-cased, everything outside the alphabet removed.
    static QString normalise(const QString &text);
    // The grouped form of `text`'s code; characters beyond the eighth stay.
    static QString group(const QString &text);
    // What the field shows after an edit: the new text grouped, with the
    // caret at its end (the old value is not consulted).
    static FormattedCode formatEditUpdate(const QString &oldText, const QString &newText);
};
