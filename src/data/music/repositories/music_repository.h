// The charts of one account context's database file, as the library and the
// reader see them. The account scope creates one per context and disposes it
// when the context goes away; pages only borrow it.
#pragma once

#include "core/db/databases.h"
#include "core/util/async.h"
#include "data/music/models/music_file.h"
#include "data/music/models/music_file_list_model.h"
#include "data/music/repositories/repository_open_limits.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

class AccountContext;
class MusicDbService;
class SetlistDbService;
class SqliteEncryptedDb;

class MusicRepository : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the account scope")
    // Newest import first; every refresh publishes, even an equal list.
    Q_PROPERTY(QList<MusicFileMeta> files READ files NOTIFY filesChanged FINAL)
    Q_PROPERTY(MusicFileListModel *filesModel READ filesModel CONSTANT FINAL)
    Q_PROPERTY(QString dbName READ dbName CONSTANT FINAL)
public:
    // "app.db" for the personal context, "ensemble_<id>.db" for an ensemble.
    static QString _getDbName(const AccountContext &context);

    // Makes the services of the file (within limits.services), then runs the
    // first refresh (within limits.firstRead), which opens and migrates the
    // file. Failures become RepositoryException; whatever was made is
    // disposed before the failure is thrown.
    static QCoro::Task<std::unique_ptr<MusicRepository>> createForContext(const Databases &databases,
                                                                         const AccountContext &context,
                                                                         RepositoryOpenLimits limits = {});
    static QCoro::Task<std::unique_ptr<MusicRepository>> createForDbName(Databases databases, QString dbName,
                                                                        RepositoryOpenLimits limits = {});

    MusicRepository(std::shared_ptr<MusicDbService> music, std::shared_ptr<SetlistDbService> setlists,
                    QObject *parent = nullptr);
    ~MusicRepository() override;

    // The list lives in the model alone; pages put a proxy over it.
    const MusicFileList &files() const { return m_model->files(); }
    MusicFileListModel *filesModel() const { return m_model; }
    QString dbName() const;
    bool isDisposed() const { return m_disposed; }

    QCoro::Task<> refresh();
    // Stores the chart as "application/pdf", refreshes, completes with its id.
    QCoro::Task<qint64> addPdf(QByteArray bytes, QString name);
    QCoro::Task<> rename(qint64 id, QString name);
    // Deletes the chart with its optimisation rows (those best effort), refreshes.
    QCoro::Task<> remove(qint64 id);
    // Deletes the charts in the given order in one transaction and refreshes
    // once. The first that fails stops the batch: the ones before it stay
    // deleted, and the failure is thrown without a refresh (the caller reads
    // again to show what is stored).
    QCoro::Task<> removeAll(QList<qint64> ids);
    // Notes the opening for the library's order. A file that cannot take the
    // note (a full disk, a read-only file) only logs: the chart is read all
    // the same, and this run remembers the opening in memory, so that the
    // reader reopens the chart opened last rather than the last one stored.
    QCoro::Task<> markOpened(qint64 id);
    // The imported bytes (never an optimised copy); fails when there is no such chart.
    QCoro::Task<QByteArray> getContent(qint64 id);
    // Opened charts first, latest opening first, then newest import; none
    // when empty. An opening this run could not store counts as the latest.
    QCoro::Task<std::optional<MusicFileMeta>> lastOpenedMeta();
    // The SHA-256 of the imported bytes, the key of the chart's optimised
    // copies; none when there is no such chart. The reader, its controls and
    // the analysis all ask for it when a chart is shown: it is read once per
    // chart and shared, since a chart's bytes never change under its id and
    // an id is never given again within a file.
    QCoro::Task<std::optional<QString>> sourceSha(qint64 id);

    // The context database of these charts for work that belongs to them (the
    // optimised copies); StateError once disposed, so late work never opens
    // the file again behind the scope's back.
    QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> contextDb();

    // Closes the file without waiting. Afterwards every operation throws
    // StateError instead of opening the file again behind the scope's back.
    void dispose();

Q_SIGNALS:
    void filesChanged();

private:
    void checkUsable() const;
    // The digest that keys a chart's optimisation rows; none when it cannot be read (logged).
    QCoro::Task<std::optional<QString>> _shaToForget(qint64 id);

    std::shared_ptr<MusicDbService> m_music;
    std::shared_ptr<SetlistDbService> m_setlists;
    MusicFileListModel *m_model;
    // Digests read so far, and the reads still running (one per chart).
    QHash<qint64, QString> m_shas;
    QHash<qint64, SharedTask<std::optional<QString>>> m_shaReads;
    // The latest opening that could not be stored, with its time; none once
    // a later one was stored.
    std::optional<std::pair<qint64, QDateTime>> m_unstoredOpening;
    quint64 m_refreshStarted = 0;
    quint64 m_refreshPublished = 0;
    bool m_disposed = false;
};
