/*
 * Finds the example chart by name in the library database, or imports it from the resources, and
 * gives back its id either way.
 */
#include "data/music/onboarding/demo_chart.h"

#include "core/util/workers.h"
#include "data/music/services/music_db_service.h"

#include <QFile>

QCoro::Task<qint64> demo_chart::ensureDemoChart(Databases databases)
{
    const auto library = co_await MusicDbService::init(databases, QStringLiteral("app.db"));
    const MusicFileList charts = co_await library->list(); // newest import first
    for (const MusicFileMeta &chart : charts) {
        if (chart.name() == chartName)
            co_return chart.id();
    }
    // Reached only when no stored name matched. The file is read on a worker so that the calling
    // thread is not held up.
    QByteArray bytes = co_await onWorker([] {
        QFile asset(assetPath);
        if (!asset.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("could not load the example chart: %1").arg(asset.errorString()));
        return asset.readAll();
    });
    co_return co_await library->add(chartName, QStringLiteral("application/pdf"), std::move(bytes));
}
