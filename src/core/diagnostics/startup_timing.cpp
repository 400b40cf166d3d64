/*
 * Logs how many milliseconds after loading each named milestone was first reached, while the
 * category's info level is on.
 */
#include "core/diagnostics/startup_timing.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSet>


namespace {
// Started while the process loads, before main() runs.
const QElapsedTimer g_sinceLoad = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
}();
QMutex g_mutex;
QSet<QByteArray> g_reached;
} // namespace

namespace startup_timing {
bool enabled()
{
    return lcStartup().isInfoEnabled();
}

void reached(const char *milestone)
{
    if (!enabled())
        return;
    // Read before taking the lock, so waiting for another thread does not inflate the figure.
    const qint64 ms = g_sinceLoad.elapsed();
    {
        QMutexLocker lock(&g_mutex);
        if (g_reached.contains(milestone))
            return;
        g_reached.insert(milestone);
    }
    qCInfo(lcStartup, "%s %lld", milestone, static_cast<long long>(ms));
}
} // namespace startup_timing
