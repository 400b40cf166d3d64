/*
 * Words the progress for display: 3 of 12 gives "Downloading 3 of 12".
 */
#include "data/account/models/sync_progress.h"

QString SyncProgress::label() const
{
    if (m_total == 0)
        return QStringLiteral("Syncing\u2026");
    return QStringLiteral("Downloading %1 of %2").arg(m_done).arg(m_total);
}
