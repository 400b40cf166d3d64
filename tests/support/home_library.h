// A personal library in real encrypted database files for tests of the home
// reader and its picker: charts and setlists by name, with set creation times.
#pragma once

#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "support/music_test_helpers.h"

#include <QMap>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

// Opening derives keys for several connections; a loaded sanitizer build
// needs room, and the production limits are not what these tests are about.
inline const RepositoryOpenLimits kRoomyOpenLimits{std::chrono::seconds(120), std::chrono::seconds(120)};

struct HomeLibrary {
    DbTestEnv files;
    std::unique_ptr<MusicRepository> music =
        await(MusicRepository::createForDbName(files.databases(), QStringLiteral("app.db"), kRoomyOpenLimits));
    std::unique_ptr<SetlistRepository> setlists =
        await(SetlistRepository::initializeForDbName(files.databases(), QStringLiteral("app.db"), kRoomyOpenLimits));
    QMap<QString, qint64> chartIds;
    QMap<QString, qint64> setlistIds;
    // The bytes stored for a chart of that name (fake PDF text unless a test
    // needs pages to show).
    std::function<QByteArray(const QString &)> bytesFor = [](const QString &name) { return chartBytes(name); };

    ~HomeLibrary()
    {
        music->dispose();
        setlists->dispose();
    }

    qint64 addChart(const QString &fileName, qint64 createdMs)
    {
        const qint64 id = await(music->addPdf(bytesFor(fileName), fileName));
        chartIds[fileName] = id;
        exec(files.db(), QStringLiteral("UPDATE files SET created_at = ? WHERE id = ?"), {createdMs, id});
        return id;
    }

    qint64 addSetlist(const QString &name, const QStringList &chartNames, qint64 createdMs)
    {
        const qint64 id = await(setlists->create(name));
        setlistIds[name] = id;
        for (const QString &chart : chartNames)
            await(setlists->addFile(id, chartIds.value(chart)));
        exec(files.db(), QStringLiteral("UPDATE setlists SET created_at = ? WHERE id = ?"), {createdMs, id});
        return id;
    }
};

} // namespace testsupport
