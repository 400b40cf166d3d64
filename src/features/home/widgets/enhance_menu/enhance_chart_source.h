// Where the optimisation controls reach the chart on screen: its source SHA,
// its context database and its imported bytes. The personal reader sets the
// repository and file id from QML; other readers hand in their own functions.
#pragma once

#include "features/home/enhance/enhanced_open.h"

#include <QPointer>

#include "data/music/repositories/music_repository.h"

class EnhanceChartSource {
public:
    void setLibraryChart(MusicRepository *repository, qint64 fileId);
    // Replaces the library chart (for readers over other databases).
    void setFunctions(OpenContextDb openDb, SourceShaFn sourceSha, RawBytesFn rawBytes);

    // Each fails or yields none when there is no chart.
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
