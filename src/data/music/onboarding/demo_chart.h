// The example chart a new user can try before importing anything: one PDF
// shipped in the resources, put into the personal library once.
#pragma once

#include "core/db/databases.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace demo_chart {
inline const QString chartName = QStringLiteral("Gran Vals - Velmoza (example)");
inline const QString assetPath = QStringLiteral(":/assets/demo/gran_vals.pdf");

// The id of the example chart in "app.db" (whatever the current context),
// inserting it first when no chart carries its name. When several do, the
// most recently imported wins. Failures (asset, database) reach the caller.
QCoro::Task<qint64> ensureDemoChart(Databases databases);
} // namespace demo_chart
