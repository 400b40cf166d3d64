/*
 * Picks the bytes a reader shows for a chart and runs the builds and analyses behind that choice.
 * maybeEnhanceBytes reads the stored choice and returns the cached copy or the bytes it was given;
 * if a wanted copy is missing it starts a detached build, which stores the copy and moves the
 * ready tick so that readers can load it. EnhanceStatus is the state they share: running jobs and
 * failed builds by key, shown versions by SHA. SettledChartAnalysis waits for a chart to stay on
 * screen, then queues its analysis behind earlier ones. The status is held weakly because it can
 * go away while a job is suspended.
 */
#include "features/home/enhance/enhanced_open.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"
#include "features/home/enhance/enhanced_pdf_builder.h"
#include "features/home/enhance/optimisation_advisor.h"

#include <QJSEngine>

namespace {

// Late writes go only into a database that is still open: a closed context was
// left, a retired handle was deleted or wiped, and opening either again would
// bring back what the user removed.
bool stillOpen(const std::shared_ptr<SqliteEncryptedDb> &db)
{
    return db && db->isOpen() && !db->isRetired();
}

// SHA "ab" with hash "12" gives "build|ab|12". An empty hash gives "build|ab|", the prefix
// _forgetFailures matches on; the closing bar keeps it from matching a longer SHA that merely
// begins with "ab".
QString buildKey(const QString &sha, const QString &hash)
{
    return QStringLiteral("build|") + sha + QLatin1Char('|') + hash;
}

// Build failures stay in the log, but a full disk is the user's to mend.
void tellIfDiskFull(EnhanceStatus *status, std::exception_ptr error)
{
    if (isDiskFull(error) && status->notices())
        status->notices()->show(userErrorText(error));
}

// A write of the user's own choice: a full disk is told, and the write's
// failure goes on to the caller.
QCoro::Task<> toldIfDiskFull(QPointer<EnhanceStatus> status, QCoro::Task<> write)
{
    // The write is already under way when it arrives here, as a QCoro task runs from the call up
    // to its first suspension. Its failure surfaces at the co_await below.
    std::exception_ptr failure;
    try {
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (status)
        tellIfDiskFull(status, failure);
    std::rethrow_exception(failure);
}

QCoro::Task<> buildJob(QPointer<EnhanceStatus> status, QString key, EnhancedPdfCache cache, QString hash,
                       EnhanceOptions ops, QByteArray bytes, QString sha)
{
    AppLog::breadcrumb(lcOptimise, QStringLiteral("build started"));
    std::optional<EnhancedPdfResult> result;
    std::exception_ptr buildError;
    try {
        result = co_await EnhancedPdfBuilder::build(bytes, ops, status->renderer());
    } catch (...) {
        buildError = std::current_exception();
    }
    // Tested before the build's outcome, because recording or reporting a failure needs the
    // status.
    if (!status) {
        AppLog::breadcrumb(lcOptimise, QStringLiteral("copy dropped: the application is closing"));
        co_return;
    }
    if (buildError) {
        status->_markFailed(key);
        AppLog::error(lcOptimise, QStringLiteral("build failed, keeping the original"), buildError);
        tellIfDiskFull(status, buildError);
        co_return;
    }
    // Asked only after the build, since the database can be closed or retired while the pages are
    // rendered.
    if (!stillOpen(cache.db())) {
        AppLog::breadcrumb(lcOptimise, QStringLiteral("copy dropped: its database was closed"));
        co_return;
    }
    std::exception_ptr storeError;
    try {
        co_await cache.store(sha, hash, result->pdf, result->pageCount, encodePageTransforms(result->transforms));
    } catch (...) {
        storeError = std::current_exception();
    }
    if (storeError) {
        AppLog::warn(lcOptimise, QStringLiteral("could not store the built PDF"), storeError);
        if (isDiskFull(storeError))
            status->_markFailed(key);
        tellIfDiskFull(status, storeError);
        co_return;
    }
    AppLog::breadcrumb(lcOptimise, QStringLiteral("copy stored (%1 pages)").arg(result->pageCount));
    if (!status)
        co_return;
    // Noted before the tick moves, so whoever reacts to the tick already reads the chart as
    // optimised.
    status->_noteShown(sha, ShownVersion::optimised);
    status->_bumpReady();
}

// Wraps buildJob so that the bookkeeping of startBuild is undone however the job ends: key
// removed, waiters released, build count lowered.
QCoro::Task<> runBuild(QPointer<EnhanceStatus> status, QString key, EnhancedPdfCache cache, QString hash,
                       EnhanceOptions ops, QByteArray bytes, QString sha, std::shared_ptr<Completion> completion)
{
    try {
        co_await buildJob(status, key, std::move(cache), hash, ops, std::move(bytes), sha);
    } catch (...) {
        AppLog::error(lcOptimise, QStringLiteral("build failed, keeping the original"), std::current_exception());
    }
    // The key goes before the waiters wake, so code resumed from waitFor no longer sees this job
    // as running and may start another.
    if (status)
        status->_unregister(key);
    // Finished even when the status is gone; otherwise a waiter holding the completion would never
    // resume.
    completion->finish();
    if (status)
        status->_endBuild();
}

void startBuild(EnhanceStatus *status, const QString &key, EnhancedPdfCache cache, const QString &hash,
                EnhanceOptions ops, const QByteArray &bytes, const QString &sha)
{
    // The running build for the same chart and options will deliver.
    if (status->isInFlight(key) || status->_hasFailed(key))
        return;
    status->_beginBuild();
    auto completion = std::make_shared<Completion>();
    // Registered before runBuild is called, because the coroutine starts running at once. Were it
    // to end without suspending, a later registration would leave a key that nothing removes, and
    // this copy would never be built again.
    status->_register(key, completion);
    runDetached(runBuild(status, key, std::move(cache), hash, ops, bytes, sha, completion), lcOptimise,
                QStringLiteral("build"));
}
} // namespace

// --- the shared values ---------------------------------------------------------

EnhanceStatus::EnhanceStatus(PdfRenderService *renderer, NoticeCenter *notices, QObject *parent)
    : QObject(parent), m_renderer(renderer), m_notices(notices)
{
}

EnhanceStatus *EnhanceStatus::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<EnhanceStatus>(engine);
}

std::optional<ShownVersion> EnhanceStatus::shownVersion(const QString &sha) const
{
    const auto it = m_shown.constFind(sha);
    if (it == m_shown.constEnd())
        return std::nullopt;
    return *it;
}

QVariantMap EnhanceStatus::shownVersionsForQml() const
{
    QVariantMap map;
    for (auto it = m_shown.constBegin(); it != m_shown.constEnd(); ++it)
        map.insert(it.key(), int(it.value()));
    return map;
}

int EnhanceStatus::shownVersionOf(const QString &sha) const
{
    const auto v = shownVersion(sha);
    return v ? int(*v) : -1;
}

QCoro::Task<> EnhanceStatus::waitFor(QString key)
{
    // The shared pointer is copied out of the hash, so the completion survives _unregister
    // removing its entry during the wait. An unknown key gives null and the task ends at once.
    const auto completion = m_inFlight.value(key);
    if (completion)
        co_await awaitCompletion(completion);
}

void EnhanceStatus::_bumpReady()
{
    ++m_readyTick;
    Q_EMIT enhanceReadyTickChanged();
}

void EnhanceStatus::_bumpOptimisation()
{
    ++m_optimisationTick;
    Q_EMIT chartOptimisationTickChanged();
}

void EnhanceStatus::_noteShown(const QString &sha, ShownVersion version)
{
    const auto it = m_shown.constFind(sha);
    if (it != m_shown.constEnd() && *it == version)
        return;
    m_shown.insert(sha, version);
    Q_EMIT shownVersionsChanged();
}

void EnhanceStatus::_beginBuild()
{
    // Only the first build to start and the last to end change enhanceBuilding. With two
    // overlapping builds the count goes 0, 1, 2, 1, 0 and the signal fires at the first and last
    // step only.
    if (m_buildCount++ == 0)
        Q_EMIT enhanceBuildingChanged();
}

void EnhanceStatus::_endBuild()
{
    if (m_buildCount > 0 && --m_buildCount == 0)
        Q_EMIT enhanceBuildingChanged();
}

void EnhanceStatus::_unregister(const QString &key)
{
    m_inFlight.remove(key);
}

// Drops the failures of this chart under every options hash, not just the current one; other
// charts keep theirs.
void EnhanceStatus::_forgetFailures(const QString &sha)
{
    const QString prefix = buildKey(sha, QString());
    m_failedBuilds.removeIf([&prefix](const QString &key) { return key.startsWith(prefix); });
}

// --- substitution --------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>> maybeEnhanceBytes(EnhanceStatus *shared, OpenContextDb openDb,
                                                         std::optional<QByteArray> bytes, SourceShaFn sourceSha)
{
    if (!bytes)
        co_return std::nullopt;
    QPointer<EnhanceStatus> status(shared);
    if (!status)
        co_return bytes;
    const std::optional<QString> sha = co_await sourceSha();
    if (!sha || sha->isEmpty() || !status)
        co_return bytes;

    std::shared_ptr<SqliteEncryptedDb> db;
    std::exception_ptr openError;
    try {
        db = co_await openDb();
    } catch (...) {
        openError = std::current_exception();
    }
    // An unreachable database costs only the clean-up: the reader still gets the bytes it passed
    // in.
    if (openError || !db) {
        AppLog::warn(lcOptimise, QStringLiteral("could not open context db"), openError);
        co_return bytes;
    }

    // The temporary store lives until the whole co_await expression has finished, so load can use
    // it across its suspensions. Keeping the task in a variable and awaiting it on a later line
    // would destroy the store too early.
    const ChartOptimisation state = co_await ChartOptimisationStore(db).load(*sha);
    if (!status)
        co_return bytes;
    const EnhanceOptions ops = state.effectiveOps();
    // With all clean-ups switched off there is nothing to build, so the chart counts as original
    // even if the choice says optimised.
    if (state.choice == OptimiseChoice::optimised && ops.anyOn()) {
        // The hash of the options is part of the lookup, so a copy built with other options is not
        // taken for this one.
        const QString hash = enhanceSettingsHash(ops);
        EnhancedPdfCache cache(db);
        std::optional<QByteArray> copy = co_await cache.lookup(*sha, hash);
        // Without a status the version can no longer be noted, but a copy that was found is still
        // the better answer.
        if (!status)
            co_return copy ? copy : bytes;
        if (copy) {
            status->_noteShown(*sha, ShownVersion::optimised);
            co_return copy;
        }
        // Noted before the build starts, since the build runs at once up to its first suspension
        // and notes optimised when it succeeds. The other order could overwrite that newer value.
        status->_noteShown(*sha, ShownVersion::original);
        startBuild(status, buildKey(*sha, hash), cache, hash, ops, *bytes, *sha);
        co_return bytes;
    }
    status->_noteShown(*sha, ShownVersion::original);
    co_return bytes;
}

QCoro::Task<std::optional<OptimiseVerdict>> analyseAndStore(EnhanceStatus *shared, QByteArray pdf,
                                                            QString sourceSha, ChartOptimisationStore store)
{
    QPointer<EnhanceStatus> status(shared);
    if (!status)
        co_return std::nullopt;
    std::optional<OptimiseVerdict> verdict;
    std::exception_ptr error;
    try {
        verdict = co_await OptimisationAdvisor::analyse(pdf, status->renderer());
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        AppLog::warn(lcOptimise, QStringLiteral("analysis failed"), error);
        co_return std::nullopt;
    }
    if (!stillOpen(store.db())) {
        AppLog::breadcrumb(lcOptimise, QStringLiteral("verdict dropped: its database was closed"));
        co_return std::nullopt;
    }
    // The store swallows a failed verdict write, so the tick moves and the verdict is returned
    // even if nothing was saved; the chart then reads as not analysed at the next load.
    co_await store.setVerdict(sourceSha, *verdict);
    if (status)
        status->_bumpOptimisation();
    co_return verdict;
}

QCoro::Task<> setChartOps(EnhanceStatus *shared, std::shared_ptr<SqliteEncryptedDb> db, EnhanceOptions ops,
                          QString sourceSha)
{
    QPointer<EnhanceStatus> status(shared);
    // A failed write throws here and leaves the rest undone: the old copy stays cached, failures
    // stay remembered and the tick does not move.
    co_await toldIfDiskFull(status, ChartOptimisationStore(db).setOps(sourceSha, ops));
    co_await EnhancedPdfCache(db).forget(sourceSha);
    if (status) {
        status->_forgetFailures(sourceSha);
        status->_bumpOptimisation();
    }
}

// Unlike setChartOps this leaves the cached copies alone, so switching to original and back with
// the same options can show the copy without a new build.
QCoro::Task<> setChartChoice(EnhanceStatus *shared, OptimiseChoice choice, std::shared_ptr<SqliteEncryptedDb> db,
                             QString sourceSha)
{
    QPointer<EnhanceStatus> status(shared);
    co_await toldIfDiskFull(status, ChartOptimisationStore(db).setChoice(sourceSha, choice));
    if (status) {
        status->_forgetFailures(sourceSha);
        status->_bumpOptimisation();
    }
}

std::function<void()> subscribeChartOptimisation(EnhanceStatus *status, QObject *context,
                                                 std::function<void()> callback)
{
    if (!status)
        return [] {};
    // Shared because the callback keeps updating it after this function has returned. If the tick
    // is 4 now, the first call comes at 5.
    auto seen = std::make_shared<int>(status->chartOptimisationTick());
    // The lambda may hold the bare status pointer, as the connection ends when either the status
    // or the context is destroyed.
    const QMetaObject::Connection connection =
        QObject::connect(status, &EnhanceStatus::chartOptimisationTickChanged, context, [status, seen, callback] {
            const int tick = status->chartOptimisationTick();
            if (tick == *seen)
                return;
            *seen = tick;
            callback();
        });
    // Holds only the connection handle, so it can be called after either object is gone, and more
    // than once.
    return [connection] { QObject::disconnect(connection); };
}

// --- settled-chart analysis ----------------------------------------------------

SettledChartAnalysis::SettledChartAnalysis(QObject *parent) : QObject(parent)
{
    // An already finished task, so that the first analysis and idle have a predecessor to await
    // without a special case.
    m_chain = SharedTask<void>::start([]() -> QCoro::Task<> { co_return; }());
}

SettledChartAnalysis::~SettledChartAnalysis() = default;

void SettledChartAnalysis::chartShown(OpenContextDb openDb, qint64 chartId, RawBytesFn rawBytes, SourceShaFn sourceSha)
{
    // The same chart again keeps its running countdown.
    if (m_chartId == chartId)
        return;
    m_chartId = chartId;
    // Replaces the countdown of the chart shown before. The id is compared again when the timer
    // fires, in case another chart has taken its place.
    m_countdown = timersFor(this).start(int(m_debounce.count()), [this, openDb, chartId, rawBytes, sourceSha] {
        if (m_chartId != chartId)
            return;
        runDetached(_analyseIfWanted(openDb, chartId, rawBytes, sourceSha), lcOptimise,
                    QStringLiteral("settled-chart analysis"));
    });
}

void SettledChartAnalysis::noChart()
{
    m_countdown.reset();
    // Clearing the id makes reads and queued steps for the old chart give up at their next check,
    // and lets the same chart start a fresh countdown when it is shown again.
    m_chartId.reset();
}

QCoro::Task<> SettledChartAnalysis::idle() const
{
    // Awaits a copy of the tail as it is now; analyses queued during the wait are not covered.
    auto chain = m_chain;
    co_await chain.settled();
}

// Static and given a weak pointer, because a queued step can outlive the object that queued it.
QCoro::Task<> SettledChartAnalysis::queuedStep(QPointer<SettledChartAnalysis> self, QPointer<EnhanceStatus> status,
                                               SharedTask<void> previous, qint64 chartId, QByteArray bytes,
                                               QString sha, ChartOptimisationStore store)
{
    co_await previous.settled();
    // Skipped when the user has moved on; it is analysed when it settles anew.
    if (!self || self->m_chartId != chartId || !status)
        co_return;
    co_await analyseAndStore(status, bytes, sha, store);
}

QCoro::Task<> SettledChartAnalysis::_analyseIfWanted(OpenContextDb openDb, qint64 chartId, RawBytesFn rawBytes,
                                                     SourceShaFn sourceSha)
{
    QPointer self(this);
    QPointer<EnhanceStatus> status = serviceFor<EnhanceStatus>(this);
    if (!status)
        co_return;
    std::exception_ptr failure;
    try {
        const std::optional<QString> sha = co_await sourceSha();
        if (!self || !sha || sha->isEmpty())
            co_return;
        ChartOptimisationStore store(co_await openDb());
        if (!self)
            co_return;
        const ChartOptimisation state = co_await store.load(*sha);
        // A chart with a verdict is not analysed again, and one already set to optimised needs no
        // suggestion. Both are settled before the bytes are read.
        if (!self || state.verdict || state.choice == OptimiseChoice::optimised)
            co_return;
        const std::optional<QByteArray> bytes = co_await rawBytes();
        // The user may have moved on during the reads above; self is tested first because
        // m_chartId belongs to it.
        if (!self || !status || !bytes || bytes->isEmpty() || m_chartId != chartId)
            co_return;
        const QString key = QStringLiteral("analyse|") + *sha;
        // Leaving a chart and coming back can settle it a second time while its first analysis is
        // still queued or running.
        if (status->isInFlight(key))
            co_return;
        // The new step gets the current tail as its predecessor and then becomes the tail itself.
        // If charts A, B and C settle in turn, B waits for A and C waits for B.
        auto step = SharedTask<void>::start(queuedStep(self, status, m_chain, chartId, *bytes, *sha, store));
        m_chain = step;
        auto completion = std::make_shared<Completion>();
        status->_register(key, completion);
        co_await step.settled();
        if (status)
            status->_unregister(key);
        completion->finish();
        // Rethrown into the handler below, so a failed step and a failed read end in the same log
        // entry.
        if (step.failed())
            std::rethrow_exception(step.error());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        AppLog::warn(lcOptimise, QStringLiteral("settled-chart analysis failed"), failure);
}
