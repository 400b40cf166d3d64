// Where the optimisation work reaches a chart: its source SHA, its context
// database and its imported bytes. The personal reader (its view model, and
// the controls through QML) names a library chart by repository and file id;
// other readers hand in their own functions.
#pragma once

#include "features/home/enhance/enhanced_open.h"

#include <QPointer>

#include "data/music/repositories/music_repository.h"

class EnhanceChartSource {
public:
    static EnhanceChartSource forLibraryChart(MusicRepository *repository, qint64 fileId);

    void setLibraryChart(MusicRepository *repository, qint64 fileId);
    // Replaces the library chart (for readers over other databases).
    void setFunctions(OpenContextDb openDb, SourceShaFn sourceSha, RawBytesFn rawBytes);

    // Each yields none when there is no chart (file id -1) and fails once the
    // repository is gone.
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
