#include "data/account/repositories/ensemble_sync.h"

#include "core/db/sqlite_connection.h"
#include "core/diagnostics/app_log.h"
#include "core/util/async.h"
#include "data/ensemble_cache/ensemble_cache.h"

#include <QSet>

#include <utility>

struct EnsembleSync::Run {
    QString ensembleId;
    bool stopped = false;
    SharedTask<QVariantMap> task;
};

namespace {
EnsembleSyncStatus statusOf(const std::optional<QString> &last, bool reachable, int pending, int missing)
{
    EnsembleSyncStatus status;
    status.missingFiles = missing;
    status.neverSynced = !last.has_value();
    status.pendingChanges = pending;
    status.lastSyncedAt = last;
    status.serverReachable = reachable;
    return status;
}

// A run of downloads checkpoints the write-ahead log less often than the
// default of every 1000 pages (about twenty charts): each checkpoint syncs the
// file to disk, and at that rate the syncs cost as much as the downloads.
constexpr int kBulkCheckpointPages = 8192;
constexpr int kDefaultCheckpointPages = 1000;
// From this many bytes to download on, the log is copied into the file by a
// connection of its own beside the writes (its key derivation costs about as
// much as writing a few megabytes), and the writer's own checkpoints only
// bound the log when that copy falls behind.
constexpr qint64 kBesideBytes = 16 * 1024 * 1024;
constexpr int kBesideCapPages = 32768;

// One copy of the log into the file beside the writes; false (logged) when
// it failed, and the writer then checkpoints by itself again.
QCoro::Task<bool> foldBeside(std::shared_ptr<SqliteDatabase> db, QString ensembleId)
{
    if (db->isClosed())
        co_return false;
    try {
        co_await db->checkpointBeside();
        co_return true;
    } catch (...) {
        // A file closed meanwhile (the ensemble went) is no failure to tell.
        if (!db->isClosed())
            AppLog::warn(lcSync, QStringLiteral("%1: the log could not be copied into the file beside the downloads").arg(ensembleId),
                     std::current_exception());
    }
    co_return false;
}

QCoro::Task<> restoreCheckpoints(std::shared_ptr<SqliteDatabase> db)
{
    // A closed database took the setting with its connection.
    if (!db->isClosed())
        co_await db->execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kDefaultCheckpointPages));
}

// Puts the default back however the download loop ends.
struct BulkCheckpoints {
    std::shared_ptr<SqliteDatabase> db;
    ~BulkCheckpoints()
    {
        if (db)
            runDetached(restoreCheckpoints(db), lcSync, QStringLiteral("restoring the log checkpoints"));
    }
};

// How many files of the cache still lack their bytes; a failed read counts
// none (and is logged), so that the status can still be told.
QCoro::Task<int> missingIn(EnsembleCache &cache)
{
    try {
        co_return int((co_await cache.filesMissingContent()).size());
    } catch (...) {
        AppLog::warn(lcSync, QStringLiteral("could not count the files still to download"), std::current_exception());
    }
    co_return 0;
}

bool isSessionRefusal(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        // A type test: it reads what failed; the caller handles the failure.
        return e.statusCode() == 401;
    } catch (...) {
        // Not a server answer, so not a refused session.
        return false;
    }
}

[[noreturn]] void disposed()
{
    throw SyncStopped(QStringLiteral("the ensemble sync was disposed"));
}
} // namespace

EnsembleSync::EnsembleSync(EnsembleHost &host, ApiClient *client, QObject *parent)
    : QObject(parent), m_host(host), m_client(client)
{
}

EnsembleSync::~EnsembleSync()
{
    for (const auto &run : std::as_const(m_running))
        run->stopped = true;
}

QCoro::Task<QVariantMap> EnsembleSync::syncEnsemble(QString ensembleId)
{
    EnsembleCache::checkId(ensembleId);
    std::shared_ptr<Run> run = m_running.value(ensembleId);
    if (!run) {
        run = std::make_shared<Run>();
        run->ensembleId = ensembleId;
        m_running.insert(ensembleId, run);
        m_host.publishSyncProgress(ensembleId, SyncProgress(0, 0));
        run->task = SharedTask<QVariantMap>::start(drive(run));
    }
    if (!run->task.isValid())
        throw StateError(QStringLiteral("the sync of this ensemble is still starting"));
    const SharedTask<QVariantMap> task = run->task;
    co_return co_await task.wait();
}

QCoro::Task<QVariantMap> EnsembleSync::drive(std::shared_ptr<Run> run)
{
    QPointer self(this);
    std::exception_ptr failure;
    QVariantMap result;
    try {
        result = co_await _syncEnsemble(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->finish(run);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

void EnsembleSync::finish(const std::shared_ptr<Run> &run)
{
    // A stopped run has already lost its entry, which a newer sync of the same
    // ensemble may hold by now.
    if (m_running.value(run->ensembleId) != run)
        return;
    m_running.remove(run->ensembleId);
    m_host.publishSyncProgress(run->ensembleId, std::nullopt);
}

void EnsembleSync::checkGoing(const QPointer<EnsembleSync> &self, const Run &run, const EnsembleCache &cache)
{
    if (!self)
        disposed();
    if (run.stopped || !self->m_host.knowsEnsemble(run.ensembleId) || cache.db()->isRetired())
        throw SyncStopped(
            QStringLiteral("sync of %1 stopped: the ensemble is no longer on this device").arg(run.ensembleId));
}

QCoro::Task<QVariantMap> EnsembleSync::_syncEnsemble(std::shared_ptr<Run> run)
{
    QPointer self(this);
    const QString id = run->ensembleId;
    // The handle is taken before anything is awaited: a deletion of the file
    // from now on retires it, and the sync can then never create it again.
    EnsembleCache cache(m_host.databases(), id);
    checkGoing(self, *run, cache);

    SyncApi api(m_client);
    SyncSnapshot snapshot = co_await api.snapshot(id);
    checkGoing(self, *run, cache);
    const int fileCount = int(snapshot.files.size());
    co_await cache.applySnapshot(std::move(snapshot));
    checkGoing(self, *run, cache);
    // Not a VACUUM after every snapshot: it rewrites the whole file, which for
    // a cache of charts costs more than the sync itself and frees nothing
    // when few rows went. Only a file with much free space is rebuilt.
    co_await cache.compactIfWorthwhile();
    checkGoing(self, *run, cache);
    const QList<RemoteFile> missing = co_await cache.filesMissingContent();
    checkGoing(self, *run, cache);

    const int total = int(missing.size());
    m_host.publishSyncProgress(id, SyncProgress(0, total));
    BulkCheckpoints bulk;
    qint64 bytesToCome = 0;
    for (const RemoteFile &file : missing)
        bytesToCome += std::max<qint64>(0, file.sizeBytes);
    bool beside = bytesToCome >= kBesideBytes;
    if (total > 0) {
        std::shared_ptr<SqliteDatabase> open = co_await cache.db()->_init();
        co_await open->execute(
            QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(beside ? kBesideCapPages : kBulkCheckpointPages));
        bulk.db = std::move(open);
        checkGoing(self, *run, cache);
    }
    // The copy of the log beside the writes: one at a time, started again
    // after each stored file once the last one has ended.
    SharedTask<bool> folding;
    const auto fold = [&]() -> QCoro::Task<> {
        if (!beside || folding.isRunning())
            co_return;
        if (folding.isValid() && !co_await folding.wait()) {
            beside = false;
            co_await bulk.db->execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kBulkCheckpointPages));
            co_return;
        }
        folding = SharedTask<bool>::start(foldBeside(bulk.db, id));
    };
    int handled = 0;
    int filled = 0;
    QSet<QString> filledShas; // contents stored by this loop: a second file of one takes it from the cache
    // A download refused with 401 has had its one refresh and retry: the
    // session is what fails, and every further file would refresh again.
    std::exception_ptr sessionRefused;
    // A write that found the disk full: every further one would fail the same way.
    std::exception_ptr diskFull;
    const auto account = [&](const RemoteFile &file, std::exception_ptr failure) {
        if (!failure) {
            ++filled;
            filledShas.insert(file.blobSha);
        } else {
            AppLog::warn(QStringLiteral("sync %1: %2 (%3) not downloaded").arg(id, file.filename, file.id), failure);
            if (isSessionRefusal(failure))
                sessionRefused = failure;
            else if (isDiskFull(failure))
                diskFull = failure;
        }
        ++handled;
        self->m_host.publishSyncProgress(id, SyncProgress(handled, total));
    };
    // Downloads stay strictly one after another, but the write of one file
    // (its check, the transaction, the log's checkpoints) runs on the
    // writer's thread while the next one downloads. Files are accounted in
    // their order.
    std::optional<RemoteFile> storing;
    SharedTask<void> store;
    const auto settle = [&]() -> QCoro::Task<> {
        if (!storing)
            co_return;
        std::exception_ptr failure;
        try {
            co_await store.wait();
        } catch (...) {
            failure = std::current_exception();
        }
        checkGoing(self, *run, cache);
        const RemoteFile file = *std::exchange(storing, std::nullopt);
        account(file, failure);
        if (!failure) {
            co_await fold();
            checkGoing(self, *run, cache);
        }
    };
    const auto downloadsEnded = [&] { return sessionRefused || diskFull; };
    for (const RemoteFile &file : missing) {
        checkGoing(self, *run, cache);
        if (downloadsEnded())
            break;
        // A file of the content being written waits for it and then takes it
        // from the cache.
        if (storing && storing->blobSha == file.blobSha) {
            co_await settle();
            if (downloadsEnded())
                break;
        }
        if (filledShas.contains(file.blobSha)) {
            std::exception_ptr failure;
            bool copied = false;
            try {
                copied = co_await cache.copyContentFromSameSha(file.id);
            } catch (...) {
                failure = std::current_exception();
            }
            checkGoing(self, *run, cache);
            if (copied || failure) {
                account(file, failure);
                continue;
            }
        }
        QByteArray bytes;
        std::exception_ptr failure;
        try {
            bytes = co_await self->m_client->downloadFileBytes(file.id, file.sizeBytes);
        } catch (...) {
            failure = std::current_exception();
        }
        checkGoing(self, *run, cache);
        co_await settle();
        // The file before this one found the disk full: these bytes have
        // nowhere to go, and the file is left for the next sync.
        if (diskFull)
            break;
        if (failure) {
            account(file, failure);
            continue;
        }
        // Checked against the file's SHA-256 before it is written. The write
        // owns its copy of the cache: it may outlive a sync that stops.
        storing = file;
        store = SharedTask<void>::start([](EnsembleCache target, QString fileId, QByteArray content) -> QCoro::Task<> {
            co_await target.putFileContent(std::move(fileId), std::move(content));
        }(cache, file.id, std::move(bytes)));
    }
    co_await settle();
    // What the log still holds once the writes are over goes into the file too.
    if (folding.isValid()) {
        co_await folding.settled();
        checkGoing(self, *run, cache);
        if (beside && !diskFull) {
            co_await foldBeside(bulk.db, id);
            checkGoing(self, *run, cache);
        }
    }

    co_await self->refreshWith(cache, id);
    checkGoing(self, *run, cache);
    // The snapshot is applied either way: the screens show its content.
    self->m_host.raiseSyncTick();
    if (diskFull) {
        AppLog::breadcrumb(lcSync, QStringLiteral("%1: downloads ended on a full disk").arg(id));
        std::rethrow_exception(diskFull);
    }
    if (sessionRefused) {
        AppLog::breadcrumb(lcSync, QStringLiteral("%1: downloads ended after a refused session").arg(id));
        throw ApiException(401, QStringLiteral("unauthorized"),
                           QStringLiteral("The server did not accept your sign-in, so the downloads stopped. "
                                          "Sign in again and sync to get the rest."),
                           std::nullopt, true);
    }
    co_return QVariantMap{{QStringLiteral("files"), fileCount},
                          {QStringLiteral("downloaded"), filled},
                          {QStringLiteral("cached"), fileCount - total}};
}

void EnsembleSync::syncOnJoin(const QString &ensembleId)
{
    runDetached(
        [](QPointer<EnsembleSync> self, QString id) -> QCoro::Task<> {
            try {
                if (!self)
                    co_return;
                co_await self->syncEnsemble(id);
            } catch (...) {
                AppLog::warn(lcSync, QStringLiteral("first sync of %1 after joining failed").arg(id),
                             std::current_exception());
            }
        }(QPointer<EnsembleSync>(this), ensembleId),
        lcSync, QStringLiteral("first sync"));
}

void EnsembleSync::stop(const QString &ensembleId)
{
    const std::shared_ptr<Run> run = m_running.take(ensembleId);
    if (!run)
        return;
    run->stopped = true;
    m_host.publishSyncProgress(ensembleId, std::nullopt);
}

QCoro::Task<> EnsembleSync::refreshWith(EnsembleCache &cache, QString ensembleId)
{
    QPointer self(this);
    if (m_host.currentEnsembleId() != ensembleId)
        co_return;
    const std::optional<QString> last = co_await cache.lastSyncedAt();
    if (!self)
        co_return;
    const std::optional<QString> cursor = co_await cache.cursor();
    if (!self)
        co_return;
    const int missing = co_await missingIn(cache);
    if (!self)
        co_return;
    bool reachable = false;
    int pending = 0;
    try {
        SyncApi api(m_client);
        const SyncPreview preview = co_await api.preview(ensembleId, cursor);
        reachable = true;
        pending = int(preview.total);
    } catch (...) {
        AppLog::breadcrumb(lcNetwork, QStringLiteral("sync preview of %1 failed: %2")
                               .arg(ensembleId, currentExceptionText(std::current_exception())));
    }
    // A switch meanwhile: this status belongs to an ensemble no longer shown.
    if (!self || self->m_host.currentEnsembleId() != ensembleId || cache.db()->isRetired())
        co_return;
    self->m_host.publishSyncStatus(statusOf(last, reachable, pending, missing));
}

QCoro::Task<> EnsembleSync::refreshSyncStatus(QString ensembleId)
{
    if (!EnsembleCache::isValidId(ensembleId) || m_host.currentEnsembleId() != ensembleId)
        co_return;
    EnsembleCache cache(m_host.databases(), ensembleId);
    co_await refreshWith(cache, ensembleId);
}

QCoro::Task<SyncPreview> EnsembleSync::previewSync(QString ensembleId)
{
    QPointer self(this);
    EnsembleCache cache(m_host.databases(), ensembleId);
    const std::optional<QString> cursor = co_await cache.cursor();
    if (!self)
        disposed();
    const std::optional<QString> last = co_await cache.lastSyncedAt();
    if (!self)
        disposed();
    const int missing = co_await missingIn(cache);
    if (!self)
        disposed();
    const bool wasCurrent = m_host.currentEnsembleId() == ensembleId;
    std::optional<SyncPreview> preview;
    std::exception_ptr failure;
    try {
        SyncApi api(m_client);
        preview = co_await api.preview(ensembleId, cursor);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        disposed();
    if (wasCurrent && self->m_host.currentEnsembleId() == ensembleId && !cache.db()->isRetired())
        self->m_host.publishSyncStatus(statusOf(last, !failure, preview ? int(preview->total) : 0, missing));
    if (failure)
        std::rethrow_exception(failure);
    co_return *preview;
}

QCoro::Task<std::optional<QString>> EnsembleSync::lastSyncedAt(QString ensembleId)
{
    EnsembleCache cache(m_host.databases(), ensembleId);
    co_return co_await cache.lastSyncedAt();
}

QCoro::Task<int> EnsembleSync::missingFiles(QString ensembleId)
{
    EnsembleCache cache(m_host.databases(), ensembleId);
    co_return int((co_await cache.filesMissingContent()).size());
}
