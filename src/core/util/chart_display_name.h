// The name a chart is shown under: its file name without the extension and
// without a leading track number ("01 - Intro.pdf" shows as "Intro"), in its
// display form (core/util/display_text.h): the name came from a file.
#pragma once

#include <QString>

QString chartDisplayName(const QString &name);
