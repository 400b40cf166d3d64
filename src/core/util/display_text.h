// The form in which text from the server or from a file reaches the screen:
// names, e-mail addresses, roles and failure messages that someone else wrote.
#pragma once

#include <QString>
#include <QStringList>

// Control characters (C0, DEL and C1) and the line and paragraph separators
// ("\n", "\r\n", U+2028, U+2029) become one space, a run of them one space, so
// that the text stays on the lines the layout gives it; the bidirectional
// marks, embeddings, overrides and isolates are removed, so that it cannot
// reorder what is shown around it. Everything else stays as it is.
QString displayText(const QString &text);
QStringList displayTexts(const QStringList &texts);

// Whether `typed`, from a field that started with the display form of `text`,
// leaves the text as it was: equal to the text or to its display form.
bool isUnchangedText(const QString &typed, const QString &text);
