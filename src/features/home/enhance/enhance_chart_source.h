// Where the optimisation work reaches a chart: its source SHA, its context
// database and its imported bytes. The personal reader names a library chart
// by repository and file id; other readers hand in their own functions. A
// reader's core hands the one of the chart on screen to the optimisation
// controls (ReaderCore::chartSource).
#pragma once

#include "features/home/enhance/enhanced_open.h"

#include <QPointer>

#include "data/music/repositories/music_repository.h"

class EnhanceChartSource {
public:
    // No chart: no SHA and no bytes.
    EnhanceChartSource() = default;
    static EnhanceChartSource forLibraryChart(MusicRepository *repository, qint64 fileId);
    // For readers over other databases.
    static EnhanceChartSource fromFunctions(OpenContextDb openDb, SourceShaFn sourceSha, RawBytesFn rawBytes);

    // For a library chart each yields none when there is no chart (file id
    // -1) and fails once the repository is gone.
    OpenContextDb openDb() const;
    SourceShaFn sourceSha() const;
    RawBytesFn rawBytes() const;

private:
    QPointer<MusicRepository> m_repository;
    qint64 m_fileId = -1;
    OpenContextDb m_openDb;
    SourceShaFn m_sourceSha;
    RawBytesFn m_rawBytes;
};
