#include "data/music/onboarding/demo_chart.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/util/workers.h"

#include <QFile>

QCoro::Task<qint64> demo_chart::ensureDemoChart()
{
    auto db = SqliteEncryptedDb::instance(QStringLiteral("app.db"));
    const DbRows charts = co_await db->listFiles(); // newest import first
    for (const DbRow &row : charts) {
        if (row.value(QStringLiteral("name")).toString() == chartName)
            co_return row.value(QStringLiteral("id")).toLongLong();
    }
    const QByteArray bytes = co_await onWorker([] {
        QFile asset(assetPath);
        if (!asset.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("could not load the example chart: %1").arg(asset.errorString()));
        return asset.readAll();
    });
    co_return co_await db->insertFile(bytes, chartName);
}
