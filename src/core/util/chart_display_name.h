// The name a chart is shown under: its file name without the extension and
// without a leading track number ("01 - Intro.pdf" shows as "Intro").
#pragma once

#include <QString>

QString chartDisplayName(const QString &name);
