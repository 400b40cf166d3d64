/*
 * Runs the home reader's state: it picks or opens a chart or setlist, publishes the outcome as one
 * state value and gives the reader a loader that fits it. Openings are coroutines that take a
 * generation number first; before publishing they check that the object still lives and the number
 * is still current, so the latest opening wins. publish() replaces the state, moves the position,
 * renews the view if its key changed, and then tells listeners and the chart analysis. Turns and
 * picker jumps meet in remember(), which stores the place in the setlist.
 */
#include "core/util/service_registry.h"
#include "core/diagnostics/startup_timing.h"
#include "core/util/user_error_text.h"
#include "features/home/viewmodels/home_view_model.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/exceptions/app_exception.h"
#include "core/models/name_filter_proxy_model.h"
#include "core/util/async.h"
#include "core/util/chart_display_name.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/enhance/enhance_chart_source.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/viewmodels/home_reopening.h"

#include <QPointer>

#include <algorithm>

namespace {
// Turns a repository that has been deleted into a StateError instead of a null dereference. The
// raw pointer is good only until the next co_await, so callers ask again after a wait.
MusicRepository *require(const QPointer<MusicRepository> &repository)
{
    if (!repository)
        throw StateError(QStringLiteral("the music repository is gone"));
    return repository.data();
}

SetlistRepository *require(const QPointer<SetlistRepository> &repository)
{
    if (!repository)
        throw StateError(QStringLiteral("the setlist repository is gone"));
    return repository.data();
}

// The loader lambdas in renewView() are plain functions that pass a task on, not coroutines, so
// their early exit needs a finished task without bytes.
QCoro::Task<std::optional<QByteArray>> nothing()
{
    co_return std::nullopt;
}

// The page view is rebuilt whenever this changes.
QString viewKeyFor(const HomeViewState &state)
{
    // The prefix keeps chart ids and setlist ids apart: chart 7 gives lib-7 and setlist 7 gives
    // setlist-7, so going from one to the other still renews the view.
    if (state.kind() == HomeViewState::Content)
        return QStringLiteral("lib-") + QString::number(state.meta().id());
    if (state.kind() == HomeViewState::SetlistContent)
        return QStringLiteral("setlist-") + QString::number(state.setlistWithFiles().setlist().id());
    return {};
}
} // namespace

HomeViewModel::HomeViewModel(MusicRepository *musicRepository, SetlistRepository *setlistRepository, QObject *parent)
    : QObject(parent), m_music(musicRepository), m_setlists(setlistRepository), m_reader(new ReaderCore(*this, this)),
      m_filtered(new NameFilterProxyModel(this)),
      m_chartAnalysis(new SettledChartAnalysis(this))
{
    setObjectName(QStringLiteral("HomeViewState"));
    m_filtered->setObjectName(QStringLiteral("PickerCharts"));
    m_filtered->setRoles("name", "createdAt");
    m_filtered->setSort(ItemSort::addedNewest);
    m_filtered->setSourceModel(m_music ? m_music->filesModel() : nullptr);
    // Every way the proxy's rows change is one change of the picker's list.
    const auto filteredChanged = [this] { Q_EMIT filteredLibraryFilesChanged(); };
    connect(m_filtered, &QAbstractItemModel::modelReset, this, filteredChanged);
    connect(m_filtered, &QAbstractItemModel::rowsInserted, this, filteredChanged);
    connect(m_filtered, &QAbstractItemModel::rowsRemoved, this, filteredChanged);
    connect(m_filtered, &QAbstractItemModel::rowsMoved, this, filteredChanged);
    connect(m_filtered, &QAbstractItemModel::layoutChanged, this, filteredChanged);
    connect(m_filtered, &QAbstractItemModel::dataChanged, this, filteredChanged);
    // Only moved is followed. jumpTo() calls remember() itself, so following jumped as well would
    // record the same place twice.
    connect(position(), &ReaderPosition::moved, this, &HomeViewModel::onReaderMoved);
    _announceCurrentChart();
    // The completion has to exist before the read starts: the coroutine gets a share of it, and
    // waitForPdfVariantPreference() waits on it.
    m_pdfVariantRead = std::make_shared<Completion>();
    runDetached(_initPdfVariantPreference(QPointer(this), m_pdfVariantRead), lcReader, QStringLiteral("reading mode"));
}

HomeViewModel::~HomeViewModel() = default;

void HomeViewModel::setVariant(PdfViewVariant variant)
{
    // Only the notification depends on whether the mode changed; the choice is saved either way.
    if (m_reader->chooseVariant(variant))
        m_reader->notifyChanged();
    runDetached(ReaderCore::variantStore(this).save(variant), lcReader, QStringLiteral("store reading mode"));
}

void HomeViewModel::setVariant(int variant)
{
    // Numbers outside the range end at the nearest mode, so -1 becomes 0 and 7 becomes 2.
    setVariant(PdfViewVariant(std::clamp(variant, 0, 2)));
}

QCoro::Task<> HomeViewModel::waitForPdfVariantPreference()
{
    // The local share keeps the completion alive during the wait, even if the view model is
    // deleted meanwhile.
    auto done = m_pdfVariantRead;
    co_await awaitCompletion(done);
}

// Works on a guarded pointer and its own share of the completion, so it can still finish and
// release its waiters once the view model is gone.
QCoro::Task<> HomeViewModel::_initPdfVariantPreference(QPointer<HomeViewModel> self, std::shared_ptr<Completion> done)
{
    const PdfViewVariant fallback = self ? self->m_reader->variant() : kDefaultPdfViewVariant;
    // The store swallows and logs its own failures, leaving the fallback.
    const PdfViewVariant stored = co_await ReaderCore::variantStore(self).load(fallback);
    // A mode the user chose while the store was read stays.
    if (self && self->m_reader->adoptStoredVariant(stored))
        self->m_reader->notifyChanged();
    done->finish();
}

QString HomeViewModel::searchQuery() const
{
    return m_filtered->query();
}

const MusicFileList &HomeViewModel::libraryFiles() const
{
    // Gives the returned reference something that outlives the call when the repository is gone.
    static const MusicFileList none;
    return m_music ? m_music->files() : none;
}

MusicFileList HomeViewModel::filteredLibraryFiles() const
{
    MusicFileList out;
    out.reserve(m_filtered->rowCount());
    // Reading through the proxy gives the rows with the picker's search and sort already applied.
    for (int row = 0; row < m_filtered->rowCount(); ++row)
        out << m_filtered->index(row, 0).data(MusicFileListModel::MetaRole).value<MusicFileMeta>();
    return out;
}

HomeViewModel::HomeLibrarySort HomeViewModel::librarySort() const
{
    return ItemSort(m_filtered->sortValue());
}

void HomeViewModel::publish(HomeViewState state, int index)
{
    // Has to be worked out before m_state is overwritten. Reopening the setlist already on screen
    // leaves the view key as it was, so the standing page view must be moved by a jump; other
    // states use reset, which sends no jumped signal.
    const bool sameSetlist = m_state.kind() == HomeViewState::SetlistContent
                             && state.kind() == HomeViewState::SetlistContent
                             && m_state.setlist().id() == state.setlist().id();
    // The state goes in before the position changes, because the position's signals can make a
    // listener ask for the chart count or title, which must come from the new sequence.
    m_state = std::move(state);
    if (sameSetlist)
        position()->jumpTo(index);
    else
        position()->reset(index);
    stateDidChange();
    _announceCurrentChart();
}

void HomeViewModel::stateDidChange()
{
    // The loader is renewed before the two notifications, so whoever reacts to them finds one that
    // fits the new state.
    renewView();
    m_reader->notifyChanged();
    Q_EMIT stateChanged();
}

void HomeViewModel::renewView()
{
    const QString key = viewKeyFor(m_state);
    // An unchanged key keeps the loader. For a setlist reopened with other files this still works,
    // because its loader looks the file up by index in the current state on each call.
    if (key == m_viewKey)
        return;
    // A fresh loader for a fresh page view; the old one goes with the old view.
    QPointer<HomeViewModel> self(this);
    if (m_state.kind() == HomeViewState::Content) {
        // A single chart's bytes are part of its state, so the loader carries a copy and ignores
        // the index. A late call then still gets this chart after m_state has moved on.
        const HomeViewState shown = m_state;
        m_reader->replaceLoader([self, shown](int) -> QCoro::Task<std::optional<QByteArray>> {
            if (!self)
                return nothing();
            return self->bytesForShownChart(shown);
        });
    } else if (m_state.kind() == HomeViewState::SetlistContent) {
        m_reader->replaceLoader([self](int index) -> QCoro::Task<std::optional<QByteArray>> {
            if (!self)
                return nothing();
            return self->loadFileBytesByIndex(index);
        });
    } else {
        m_reader->replaceLoader({});
    }
    m_viewKey = key;
    // Comes last, when both the loader and the key match the new state.
    m_reader->viewRenewed();
}

// --- the reader's sequence -----------------------------------------------------

int HomeViewModel::chartCount() const
{
    if (m_state.kind() == HomeViewState::SetlistContent)
        return int(m_state.fileIds().size());
    return m_state.kind() == HomeViewState::Content ? 1 : 0;
}

QStringList HomeViewModel::chartNames() const
{
    QStringList names;
    if (m_state.kind() == HomeViewState::SetlistContent) {
        for (const SetlistFileItem &entry : m_state.setlistWithFiles().files())
            names << entry.fileName();
    } else if (m_state.kind() == HomeViewState::Content) {
        names << m_state.meta().name();
    }
    return names;
}

QString HomeViewModel::overlayTitle() const
{
    switch (m_state.kind()) {
    case HomeViewState::Error:
        return QStringLiteral("Error");
    case HomeViewState::SetlistEmpty:
        return m_state.setlist().name();
    case HomeViewState::Content:
        return chartDisplayName(m_state.meta().name());
    case HomeViewState::SetlistContent: {
        const auto files = m_state.setlistWithFiles().files();
        const int at = position()->index();
        // An index outside the list, such as 3 with three files, gives an empty title instead of
        // an invalid access.
        return at >= 0 && at < files.size() ? chartDisplayName(files.at(at).fileName()) : QString();
    }
    default:
        return {};
    }
}

bool HomeViewModel::pinned() const
{
    return !m_state.hasContent();
}

QString HomeViewModel::chartKey() const
{
    // File 42 gives local-42, and a state without a current file gives local-none.
    const std::optional<qint64> id = currentFileId();
    return QStringLiteral("local-") + (id ? QString::number(*id) : QStringLiteral("none"));
}

EnhanceChartSource HomeViewModel::chartSource()
{
    return EnhanceChartSource::forLibraryChart(m_music, currentFileIdOrMinusOne());
}

// --- opening -----------------------------------------------------------------

QCoro::Task<> HomeViewModel::load()
{
    QPointer self(this);
    // Taken before the first wait, so an opening started later makes this one stale, and then
    // neither its result nor its error is published.
    const quint64 generation = nextGeneration();
    // Passing through the loading state changes the view key, so even the chart that was on screen
    // gets a fresh loader afterwards.
    publish(HomeViewState::loading());
    try {
        co_await loadAll(generation);
    } catch (...) {
        const QString text = userErrorText(std::current_exception());
        if (self && self->isCurrent(generation))
            self->publish(HomeViewState::error(text));
    }
}

QCoro::Task<> HomeViewModel::loadAll(quint64 generation)
{
    QPointer self(this);
    co_await _refreshNavData();
    if (!self || !isCurrent(generation))
        co_return;
    // Asked before the last chart is looked up, so a library holding just the example chart goes
    // to the empty state without that query.
    if (!_hasOwnMusic()) {
        publish(HomeViewState::empty());
        co_return;
    }
    MusicRepository *music = require(m_music);
    const std::optional<MusicFileMeta> lastChart = co_await music->lastOpenedMeta();
    if (!self || !isCurrent(generation))
        co_return;
    startup_timing::reached("chart chosen");
    const home_reopening::Choice choice = home_reopening::choose(libraryFiles(), lastChart, m_setlistList);
    using Kind = home_reopening::Choice::Kind;
    switch (choice.kind) {
    case Kind::Welcome:
        publish(HomeViewState::empty());
        co_return;
    case Kind::FirstChart: {
        // The library may have changed meanwhile: take the first chart of a fresh list.
        co_await _refreshNavData();
        if (!self || !isCurrent(generation))
            co_return;
        const std::optional<MusicFileMeta> first = home_reopening::firstByLowerName(libraryFiles());
        if (!first) {
            publish(HomeViewState::empty());
            co_return;
        }
        co_await _loadSingleFile(*first, generation);
        co_return;
    }
    case Kind::Setlist:
        co_await _loadSetlist(choice.id, generation);
        co_return;
    case Kind::LastChart:
        // The dereference holds because choose() returns LastChart only when lastChart is set and
        // was opened.
        co_await _loadSingleFile(*lastChart, generation);
        co_return;
    }
}

QCoro::Task<> HomeViewModel::_loadSetlist(qint64 setlistId, quint64 generation)
{
    QPointer self(this);
    SetlistRepository *setlists = require(m_setlists);
    co_await setlists->markOpened(setlistId);
    // Only the lifetime is checked here. A stale generation is caught after the next wait, before
    // anything is published.
    if (!self)
        co_return;
    const std::optional<SetlistWithFiles> found = co_await require(m_setlists)->getWithFiles(setlistId);
    if (!self || !isCurrent(generation))
        co_return;
    if (!found) {
        publish(HomeViewState::empty());
    } else if (found->files().isEmpty()) {
        publish(HomeViewState::setlistEmpty(found->setlist()));
    } else {
        QList<qint64> fileIds;
        for (const SetlistFileItem &entry : found->files())
            fileIds << entry.fileId();
        const int remembered = require(m_setlists)->getLastOpenedIndex(setlistId).value_or(0);
        // The stored index can be older than the list: with 3 files a stored 5 becomes 2, and a
        // setlist without a stored index starts at 0. The list has at least one file in this
        // branch, so the upper bound is not below the lower one.
        const int index = std::clamp(remembered, 0, int(fileIds.size()) - 1);
        publish(HomeViewState::setlistContent(*found, std::move(fileIds)), index);
    }
    // Runs after publishing, so the chart on screen does not wait for the lists to be read again.
    co_await _refreshNavData();
}

// Takes the meta by value, so the coroutine has its own copy across its waits whatever happens to
// the caller's list.
QCoro::Task<> HomeViewModel::_loadSingleFile(MusicFileMeta meta, quint64 generation)
{
    QPointer self(this);
    MusicRepository *music = require(m_music);
    // The write goes to the primary connection while a read-only one reads
    // the bytes: the chart need not wait for its time stamp.
    const auto marking = SharedTask<void>::start(music->markOpened(meta.id()));
    QByteArray bytes = co_await music->getContent(meta.id());
    // Waited for before the refresh below, so the lists read there already include the new time
    // stamp.
    co_await marking.wait();
    if (!self || !isCurrent(generation))
        co_return;
    startup_timing::reached("chart read");
    // A chart without bytes leads to the empty state, not to an error.
    if (bytes.isEmpty()) {
        publish(HomeViewState::empty());
        co_return;
    }
    publish(HomeViewState::content(std::move(meta), std::move(bytes)));
    co_await _refreshNavData();
}

QCoro::Task<> HomeViewModel::openSetlistAndIndex(qint64 setlistId)
{
    QPointer self(this);
    const quint64 generation = nextGeneration();
    co_await _loadSetlist(setlistId, generation);
    if (!self || !isCurrent(generation))
        co_return;
    // The load can also end in one of the empty states, which have no place to remember. Otherwise
    // the clamped index is written back, so an outdated 5 in a list of 3 is stored as 2.
    if (m_state.kind() == HomeViewState::SetlistContent)
        remember(position()->index());
}

QCoro::Task<> HomeViewModel::openLibraryFileById(qint64 fileId)
{
    QPointer self(this);
    const quint64 generation = nextGeneration();
    const auto find = [](const MusicFileList &files, qint64 id) -> std::optional<MusicFileMeta> {
        for (const MusicFileMeta &f : files)
            if (f.id() == id)
                return f;
        return std::nullopt;
    };
    std::optional<MusicFileMeta> meta = find(require(m_music)->files(), fileId);
    if (!meta) {
        // A chart inserted behind the repository's back (the example chart) is
        // only found after a refresh.
        co_await require(m_music)->refresh();
        if (!self)
            co_return;
        meta = find(require(m_music)->files(), fileId);
    }
    // An id found in neither pass still goes on with a nameless meta; if no bytes turn up for it,
    // _loadSingleFile() ends in the empty state.
    const MusicFileMeta chosen = meta.value_or(MusicFileMeta(fileId, QString(), QStringLiteral("application/pdf"),
                                                             QDateTime::currentDateTime(), QDateTime()));
    co_await _loadSingleFile(chosen, generation);
}

QCoro::Task<> HomeViewModel::reselected()
{
    QPointer self(this);
    co_await _refreshNavData();
    if (!self)
        co_return;
    // Otherwise the chart on screen stays as it is. The new generation below keeps an opening
    // still in flight from publishing over the empty state.
    if (!_hasOwnMusic() && m_state.kind() != HomeViewState::Empty) {
        nextGeneration();
        publish(HomeViewState::empty());
    }
}

// Guards the calls that move or remember a place. A single library chart fails it even at index 0,
// since only a setlist has a place to store.
bool HomeViewModel::inSetlist(int index) const
{
    return m_state.kind() == HomeViewState::SetlistContent && index >= 0 && index < m_state.fileIds().size();
}

void HomeViewModel::jumpToPdf(int index)
{
    // Returns before a new generation is taken, so an invalid index does not cancel an opening in
    // progress.
    if (!inSetlist(index))
        return;
    nextGeneration();
    jumpTo(index);
}

void HomeViewModel::onReaderMoved(int index)
{
    // A turn is a choice of the user's: an opening still running gives way.
    if (!inSetlist(index))
        return;
    nextGeneration();
    remember(index);
}

void HomeViewModel::jumpTo(int index)
{
    if (!inSetlist(index) || !m_setlists)
        return;
    position()->jumpTo(index);
    // Runs even when the index is the one already held: the position then emits nothing, but the
    // place and the opening are still recorded.
    remember(index);
}

void HomeViewModel::remember(int index)
{
    if (!inSetlist(index))
        return;
    SetlistRepository *setlists = m_setlists.data();
    if (!setlists)
        return;
    const qint64 setlistId = m_state.setlist().id();
    setlists->setLastOpenedIndex(setlistId, index);
    // Detached, so a page turn does not wait for the write; a disposed repository is not asked to
    // start one.
    if (!setlists->isDisposed())
        runDetached(setlists->markOpened(setlistId), lcHome, QStringLiteral("could not record the setlist as opened"));
    // The state value is the same, but the overlay title depends on the position, so listeners
    // must be told. The view key does not change, so the loader stays.
    stateDidChange();
    _announceCurrentChart();
}

// --- navigation data, search and sort ---------------------------------------

QCoro::Task<> HomeViewModel::_refreshNavData()
{
    QPointer self(this);
    co_await require(m_music)->refresh();
    if (!self)
        co_return;
    co_await require(m_setlists)->refresh();
    if (!self)
        co_return;
    // Both reads are finished before either signal goes out, so listeners see charts and setlists
    // from the same refresh. If a repository is gone, the StateError from require() passes to the
    // caller and neither signal is sent.
    m_setlistList = require(m_setlists)->setlists();
    Q_EMIT libraryFilesChanged();
    Q_EMIT setlistsChanged();
}

bool HomeViewModel::_hasOwnMusic() const
{
    return home_reopening::hasOwnMusic(libraryFiles());
}

void HomeViewModel::setSearchQuery(const QString &text)
{
    if (text == m_filtered->query())
        return;
    m_filtered->setQuery(text);
    Q_EMIT searchQueryChanged();
}

void HomeViewModel::setLibrarySort(HomeLibrarySort sort)
{
    if (sort == librarySort())
        return;
    m_filtered->setSort(sort);
    Q_EMIT librarySortChanged();
}

void HomeViewModel::setLibrarySortValue(int sort)
{
    // An unknown number is ignored, unlike in setVariant(int), which clamps it.
    if (allItemSorts().contains(ItemSort(sort)))
        setLibrarySort(ItemSort(sort));
}

// --- bytes and identity of the chart on screen -------------------------------

QCoro::Task<std::optional<QByteArray>> HomeViewModel::loadFileBytesByIndex(int index)
{
    if (m_state.kind() != HomeViewState::SetlistContent || index < 0 || index >= m_state.fileIds().size())
        co_return std::nullopt;
    // The file id, the source and the status service are all fetched before the first wait. After
    // it this function uses only its locals, so a state change during the load does not alter
    // which chart is read.
    const qint64 fileId = m_state.fileIds().at(index);
    const EnhanceChartSource source = EnhanceChartSource::forLibraryChart(m_music, fileId);
    QPointer<EnhanceStatus> status = serviceFor<EnhanceStatus>(this);
    // rawBytes() hands back a function, and the second pair of parentheses runs it.
    std::optional<QByteArray> bytes = co_await source.rawBytes()();
    co_return co_await maybeEnhanceBytes(status, source.openDb(), std::move(bytes), source.sourceSha());
}

QCoro::Task<std::optional<QByteArray>> HomeViewModel::bytesForShownChart(HomeViewState shown)
{
    if (shown.kind() != HomeViewState::Content)
        co_return std::nullopt;
    // The state was passed by value, so its bytes stay alive while the coroutine waits, and the
    // chart need not be read again.
    const EnhanceChartSource source = EnhanceChartSource::forLibraryChart(m_music, shown.meta().id());
    co_return co_await maybeEnhanceBytes(serviceFor<EnhanceStatus>(this), source.openDb(), shown.bytes(),
                                         source.sourceSha());
}

QCoro::Task<std::optional<QString>> HomeViewModel::currentSourceSha()
{
    // The temporary source lives to the end of the whole expression, so it outlasts the awaited
    // task.
    co_return co_await chartSource().sourceSha()();
}

QCoro::Task<std::optional<QByteArray>> HomeViewModel::currentRawBytes()
{
    co_return co_await chartSource().rawBytes()();
}

void HomeViewModel::_announceCurrentChart()
{
    const std::optional<qint64> id = currentFileId();
    // A state without a chart is reported too, so the analysis is not left with the previous one.
    if (!id) {
        m_chartAnalysis->noChart();
        return;
    }
    const EnhanceChartSource source = EnhanceChartSource::forLibraryChart(m_music, *id);
    // The two functions are passed on without being run here, so announcing a chart does not
    // itself wait for its bytes or hash.
    m_chartAnalysis->chartShown(source.openDb(), *id, source.rawBytes(), source.sourceSha());
}

// --- QML entry points --------------------------------------------------------

void HomeViewModel::startLoad()
{
    // load() turns its own failures into an error state. The three entry points below start
    // coroutines without such a catch, so their exceptions end in runDetached().
    runDetached(load(), lcHome, QStringLiteral("load failed"));
}

void HomeViewModel::startOpenSetlistAndIndex(qint64 setlistId)
{
    runDetached(openSetlistAndIndex(setlistId), lcHome, QStringLiteral("could not open the setlist"));
}

void HomeViewModel::startOpenLibraryFileById(qint64 fileId)
{
    runDetached(openLibraryFileById(fileId), lcHome, QStringLiteral("could not open the chart"));
}

void HomeViewModel::startReselected()
{
    runDetached(reselected(), lcHome, QStringLiteral("reselect failed"));
}
