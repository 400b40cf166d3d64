/*
 * Loads the current chart and its neighbours and publishes a status, with a document or a notice,
 * for the one on screen. Before start() the setters load nothing. After it, a change of chart goes
 * through show(), which takes a shared load from ensureLoaded() and publishes the outcome unless a
 * newer show() has begun. m_pending also holds finished loads and is looked up before m_cache, so
 * whatever replaces a chart's bytes must deal with both. Optimisation changes reload the current
 * chart and swap it in if its bytes differ.
 */
#include "features/home/pdf/reader_load_controller.h"
#include "core/diagnostics/startup_timing.h"

#include "core/pdf/pdf_render_service.h"
#include "core/util/service_registry.h"
#include "core/diagnostics/app_log.h"

#include "core/util/workers.h"

namespace {
using Bytes = std::optional<QByteArray>;

QCoro::Task<Bytes> ready(Bytes bytes)
{
    co_return bytes;
}
} // namespace

ReaderLoadController::ReaderLoadController(QObject *parent) : QObject(parent), m_ownPosition(new ReaderPosition(this))
{
    setPosition(nullptr);
}

ReaderLoadController::~ReaderLoadController()
{
    disconnect(m_tickConnection);
}

void ReaderLoadController::start()
{
    if (m_started)
        return;
    m_started = true;
    // A shared position is the owner's to keep in range; this only keeps a
    // wrong one from reading outside the sequence.
    m_position->reset(std::clamp(ownsPosition() ? m_initialIndex : m_position->index(), 0, std::max(0, m_count - 1)));
    Q_EMIT currentIndexChanged();
    Q_EMIT navigationChanged();
    show();
    // A reader that no status serves (a release build's wiring fault) shows the
    // charts as they are.
    m_enhance = serviceFor<EnhanceStatus>(this);
    if (!m_enhance)
        return;
    m_lastTick = m_enhance->enhanceReadyTick();
    m_tickConnection = connect(m_enhance, &EnhanceStatus::enhanceReadyTickChanged, this,
                               &ReaderLoadController::onEnhanceReadyTick);
    m_optimisationChanges =
        subscribeChartOptimisation(m_enhance, this, [this] { onChartOptimisationChanged(); });
}

void ReaderLoadController::setLoader(ChartLoader *loader)
{
    // A new loader alone changes nothing that is cached.
    if (m_loader == loader)
        return;
    const bool hadLoader = m_loader != nullptr;
    m_loader = loader;
    Q_EMIT loaderChanged();
    // Loads asked for without a loader ended with no bytes, and their finished entries in
    // m_pending would be handed out again, so they must go before show().
    if (m_started && !hadLoader && loader) {
        // Without a loader nothing real was loaded.
        m_cache.clear();
        m_pending.clear();
        show();
    }
}

void ReaderLoadController::setPosition(ReaderPosition *position)
{
    if (!position)
        position = m_ownPosition;
    if (m_position == position)
        return;
    disconnect(m_positionConnection);
    m_position = position;
    m_positionConnection = connect(position, &ReaderPosition::jumped, this, &ReaderLoadController::onJumped);
    Q_EMIT positionChanged();
    if (!m_started)
        return;
    Q_EMIT currentIndexChanged();
    onJumped();
}

void ReaderLoadController::setCount(int count)
{
    // At least 1, so the clamps to 0..m_count - 1 have a valid range.
    count = std::max(1, count);
    if (m_count == count)
        return;
    m_count = count;
    Q_EMIT countChanged();
    if (!m_started)
        return;
    dropMismatchedEntries();
    // With the controller's own position the initial index is tried again: 5 is held at 2 while
    // there are 3 charts and becomes 5 once there are 8. A shared position is just pulled back
    // into range, say from 7 to 3 when 4 charts are left.
    const int target = std::clamp(ownsPosition() ? m_initialIndex : currentIndex(), 0, m_count - 1);
    if (target != currentIndex()) {
        m_position->reset(target);
        Q_EMIT currentIndexChanged();
    }
    Q_EMIT navigationChanged();
    show();
}

void ReaderLoadController::setInitialIndex(int index)
{
    if (m_initialIndex == index)
        return;
    m_initialIndex = index;
    Q_EMIT initialIndexChanged();
    if (!m_started || !ownsPosition())
        return;
    // The chart already on screen is not shown a second time.
    const int clamped = std::clamp(m_initialIndex, 0, m_count - 1);
    if (clamped == currentIndex())
        return;
    m_position->reset(clamped);
    Q_EMIT currentIndexChanged();
    Q_EMIT navigationChanged();
    show();
}

void ReaderLoadController::setChartKeys(const QStringList &keys)
{
    if (m_chartKeys == keys)
        return;
    m_chartKeys = keys;
    Q_EMIT chartKeysChanged();
    if (!m_started)
        return;
    const int current = currentIndex();
    // Noted before dropMismatchedEntries() runs: if the current chart had an entry and loses it,
    // its key changed and it must load again. A change to other charts' keys leaves the screen
    // alone.
    const bool currentKnown = m_pending.contains(current) || m_cache.contains(current);
    dropMismatchedEntries();
    if (currentKnown && !m_pending.contains(current) && !m_cache.contains(current))
        show();
}

void ReaderLoadController::setSourcePrefix(const QString &prefix)
{
    if (m_sourcePrefix == prefix)
        return;
    m_sourcePrefix = prefix;
    Q_EMIT sourcePrefixChanged();
}

void ReaderLoadController::onJumped()
{
    if (!m_started)
        return;
    Q_EMIT currentIndexChanged();
    Q_EMIT navigationChanged();
    show();
    trimCache();
    prefetchNeighbors();
}

QString ReaderLoadController::keyOf(int index) const
{
    return m_chartKeys.value(index);
}

SharedTask<ReaderLoadController::Bytes> ReaderLoadController::ensureLoaded(int index)
{
    // An index outside the sequence yields a finished, empty result and no entry, so
    // prefetchNeighbors() can ask for -1 at the first chart.
    if (index < 0 || index >= m_count)
        return SharedTask<Bytes>::start(ready(std::nullopt));
    // Finished loads stay here too, so later callers share the same result, a failure included,
    // until the entry is removed.
    if (auto it = m_pending.constFind(index); it != m_pending.constEnd())
        return it->task;
    const quint64 id = ++m_nextLoadId;
    if (auto hit = m_cache.constFind(index); hit != m_cache.constEnd()) {
        // Hands its value over at once, so a cached chart shows without a spinner.
        auto task = SharedTask<Bytes>::start(ready(hit->bytes));
        m_pending.insert(index, Pending{task, id, hit->key});
        return task;
    }
    // The entry goes in first: a loader that answers at once finds it there.
    const QString key = keyOf(index);
    m_pending.insert(index, Pending{{}, id, key});
    auto task = SharedTask<Bytes>::start(loadAndStore(index, id, key));
    // The load may have run to its end inside start(), and the entry may have been dropped or
    // replaced by then; the id tells whether it is still this one.
    if (auto it = m_pending.find(index); it != m_pending.end() && it->id == id)
        it->task = task;
    return task;
}

// A load that throws stores nothing: the exception stays in the shared task for whoever waits on
// it. `key` is the one held when the load began, which dropMismatchedEntries() later compares.
QCoro::Task<ReaderLoadController::Bytes> ReaderLoadController::loadAndStore(int index, quint64 id, QString key)
{
    QPointer self(this);
    QPointer<ChartLoader> loader = m_loader;
    if (!loader)
        co_return std::nullopt;
    Bytes bytes = co_await loader->load(index);
    // Only the load that still owns its slot writes: one that was trimmed,
    // retried or cleared by an optimisation change meanwhile is stale.
    if (self) {
        auto it = self->m_pending.constFind(index);
        if (it != self->m_pending.constEnd() && it->id == id)
            self->m_cache.insert(index, Cached{bytes, key});
    }
    co_return bytes;
}

// Keeps current - 1 to current + 1: at chart 4, entries 3, 4 and 5 stay. Erasing a pending entry
// does not stop its load; loadAndStore() then finds no matching id and leaves the cache alone.
void ReaderLoadController::trimCache()
{
    const int current = currentIndex();
    auto outside = [current](int i) { return i < current - 1 || i > current + 1; };
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = outside(it.key()) ? m_cache.erase(it) : std::next(it);
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = outside(it.key()) ? m_pending.erase(it) : std::next(it);
}

void ReaderLoadController::prefetchNeighbors()
{
    // Failures stay in their pending entries; nothing awaits them here.
    ensureLoaded(currentIndex() - 1);
    ensureLoaded(currentIndex() + 1);
}

void ReaderLoadController::trimAndPrefetch()
{
    if (!m_started)
        return;
    trimCache();
    prefetchNeighbors();
}

void ReaderLoadController::dropMismatchedEntries()
{
    // keyOf() gives an empty string past the end of the key list, so entries loaded without keys
    // stay valid until a key arrives for their index.
    auto stale = [this](int i, const QString &key) { return i >= m_count || key != keyOf(i); };
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = stale(it.key(), it->key) ? m_cache.erase(it) : std::next(it);
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = stale(it.key(), it->key) ? m_pending.erase(it) : std::next(it);
}

void ReaderLoadController::show()
{
    // Raising the number first retires any show still waiting, so its late result cannot replace
    // this one.
    const quint64 generation = ++m_showGeneration;
    const int index = currentIndex();
    SharedTask<Bytes> load = ensureLoaded(index);
    if (!load.isDone())
        publish(Loading, std::nullopt, nullptr, index);
    runDetached(showWhenLoaded(load, generation, index), lcReader, QStringLiteral("showing a chart failed"));
}

QCoro::Task<> ReaderLoadController::showWhenLoaded(SharedTask<Bytes> load, quint64 generation, int index)
{
    QPointer self(this);
    Bytes bytes;
    std::exception_ptr error;
    try {
        bytes = co_await load.wait();
    } catch (...) {
        error = std::current_exception();
    }
    // A newer show (another chart, a retry, a swapped copy) owns the screen now.
    if (!self || generation != self->m_showGeneration)
        co_return;
    // An empty buffer counts as no chart, like a missing value; neither sets `error`, so a null
    // one reaches chartNoticeForError().
    if (bytes && !bytes->isEmpty()) {
        startup_timing::reached("chart ready");
        publish(Ready, bytes, nullptr, index);
    }
    else
        publish(Unavailable, std::nullopt, error, index);
}

void ReaderLoadController::publish(Status status, const Bytes &bytes, std::exception_ptr error, int index)
{
    switch (status) {
    case Loading:
        m_notice = {};
        m_retryAvailable = false;
        break;
    case Ready:
        m_refs.refFor(serviceFor<PdfRenderService>(this), m_sourcePrefix + QString::number(index), *bytes);
        m_notice = {};
        m_retryAvailable = false;
        break;
    case Unavailable: {
        m_refs.clear();
        const ChartNoticeForError forError = chartNoticeForError(error);
        m_notice = forError.notice;
        m_retryAvailable = forError.retryAvailable;
        break;
    }
    }
    m_status = status;
    // Emitted even when the status stays the same, as a swap goes from Ready to Ready with another
    // document. The notice and retry flag are already set, so listeners read matching values.
    Q_EMIT statusChanged();
}

bool ReaderLoadController::moveToChart(int index)
{
    // An index out of range is refused here, not clamped as in showChart(). A move to the chart
    // already shown skips the index signals but still shows it and emits indexMoved.
    if (!m_started || index < 0 || index >= m_count)
        return false;
    const bool changed = index != currentIndex();
    // The owner hears of the move before anything of the new chart shows.
    m_position->moveTo(index);
    if (changed) {
        Q_EMIT currentIndexChanged();
        Q_EMIT navigationChanged();
    }
    show();
    trimCache();
    prefetchNeighbors();
    Q_EMIT indexMoved(index);
    return true;
}

void ReaderLoadController::showChart(int index)
{
    if (!m_started)
        return;
    m_position->jumpTo(std::clamp(index, 0, m_count - 1));
}

void ReaderLoadController::retry()
{
    if (m_retrying || !m_started)
        return;
    runDetached(retryLoad(currentIndex()), lcReader, QStringLiteral("retry failed"));
}

QCoro::Task<> ReaderLoadController::retryLoad(int index)
{
    QPointer self(this);
    m_retrying = true;
    Q_EMIT retryingChanged();
    // A failed result sits in m_pending and would be returned again, so both entries go before
    // show() starts a new load. The ensureLoaded() below joins that load rather than starting a
    // second one.
    m_cache.remove(index);
    m_pending.remove(index);
    show();
    try {
        co_await ensureLoaded(index).wait();
    } catch (...) {
        // What the new attempt gave is shown below, failure included.
    }
    if (!self)
        co_return;
    m_retrying = false;
    Q_EMIT retryingChanged();
    show();
}

void ReaderLoadController::onEnhanceReadyTick()
{
    if (!m_enhance)
        return;
    const int tick = m_enhance->enhanceReadyTick();
    if (tick == m_lastTick)
        return;
    m_lastTick = tick;
    runDetached(maybeSwapCurrentFile(), lcReader, QStringLiteral("swap check failed"));
}

void ReaderLoadController::onChartOptimisationChanged()
{
    const int current = currentIndex();
    // The other charts may have changed too, so their entries go and are loaded anew when next
    // asked for. The current one stays, because maybeSwapCurrentFile() compares against its cached
    // bytes.
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = it.key() != current ? m_cache.erase(it) : std::next(it);
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = it.key() != current ? m_pending.erase(it) : std::next(it);
    runDetached(maybeSwapCurrentFile(), lcReader, QStringLiteral("swap check failed"));
}

QCoro::Task<> ReaderLoadController::maybeSwapCurrentFile()
{
    QPointer self(this);
    const int index = currentIndex();
    auto hit = m_cache.constFind(index);
    if (hit == m_cache.constEnd() || !hit->bytes || hit->bytes->isEmpty())
        co_return;
    // This copy shares the buffer and keeps it alive, so equal constData() pointers below mean the
    // very same bytes and not a reused address.
    const QByteArray onScreen = *hit->bytes;
    const QString key = hit->key;
    const quint64 generation = ++m_swapGeneration;
    QPointer<ChartLoader> loader = m_loader;
    if (!loader)
        co_return;
    Bytes fresh;
    try {
        fresh = co_await loader->load(index);
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not reload chart %1 after it changed").arg(index), std::current_exception());
        co_return; // what is on screen stays
    }
    // Asked after each wait, since the reader may have closed, moved on, begun a newer check or
    // put other bytes in the cache meanwhile.
    auto stillCurrent = [&] {
        if (!self || self->currentIndex() != index || self->m_swapGeneration != generation)
            return false;
        auto now = self->m_cache.constFind(index);
        return now != self->m_cache.constEnd() && now->bytes && now->bytes->constData() == onScreen.constData();
    };
    if (!stillCurrent() || !fresh || fresh->isEmpty() || fresh->constData() == onScreen.constData())
        co_return;
    // Two buffers can still hold the same copy: compare their contents.
    const QByteArray candidate = *fresh;
    // Comparing whole files could stall the interface, so it runs on a worker; the lambda holds
    // its own copies of both arrays.
    const bool same = co_await onWorker([onScreen, candidate] { return onScreen == candidate; });
    if (same || !stillCurrent())
        co_return;
    m_cache.insert(index, Cached{candidate, key});
    // ensureLoaded() looks here before the cache, so this entry must carry the new bytes too or
    // show() would bring back the old ones. The new id keeps an older load from overwriting the
    // cache.
    m_pending.insert(index, Pending{SharedTask<Bytes>::start(ready(candidate)), ++m_nextLoadId, key});
    Q_EMIT documentSwapping();
    show();
}

QList<int> ReaderLoadController::cachedIndexes() const
{
    QList<int> keys = m_cache.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QList<int> ReaderLoadController::pendingIndexes() const
{
    QList<int> keys = m_pending.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}
