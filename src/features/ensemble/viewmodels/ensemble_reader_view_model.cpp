#include "core/util/service_registry.h"
#include "features/ensemble/viewmodels/ensemble_reader_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/display_text.h"

#include <QPointer>

#include <algorithm>
#include <type_traits>

namespace {
const QString kBrowse = QStringLiteral("browse");
const QString kSetlist = QStringLiteral("setlist");
const QString kShared = QStringLiteral("shared");

QCoro::Task<std::optional<QByteArray>> noBytes()
{
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> openEnsembleDb(std::shared_ptr<AccountViewModel> reads, QString ensembleId)
{
    if (!reads)
        co_return std::shared_ptr<SqliteEncryptedDb>();
    co_return co_await reads->ensembleDatabase(ensembleId);
}

// Thrown by a read of a load that a later load took over, or whose reader
// went, while the read ran.
struct LoadSuperseded {};

QCoro::Task<std::optional<QString>> sourceShaOf(QPointer<EnsembleReaderViewModel> reader)
{
    if (!reader)
        co_return std::nullopt;
    co_return co_await reader->currentSourceSha();
}

QCoro::Task<std::optional<QByteArray>> rawBytesOf(QPointer<EnsembleReaderViewModel> reader)
{
    if (!reader)
        co_return std::nullopt;
    co_return co_await reader->currentRawBytes();
}
} // namespace

EnsembleReaderViewModel::EnsembleReaderViewModel(QObject *parent)
    : QObject(parent), m_reader(new ReaderCore(*this, this))
{
    connect(position(), &ReaderPosition::moved, this, &EnsembleReaderViewModel::onReaderMoved);
    QPointer self(this);
    m_reader->replaceLoader([self](int index) -> QCoro::Task<std::optional<QByteArray>> {
        if (!self)
            return noBytes();
        return self->loadBytes(index);
    });
}

void EnsembleReaderViewModel::notify()
{
    m_reader->notifyChanged();
    Q_EMIT changed();
}

EnsembleReaderViewModel::~EnsembleReaderViewModel() = default;

void EnsembleReaderViewModel::setEnsembleId(const QString &id)
{
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT ensembleIdChanged();
    notify();
}

void EnsembleReaderViewModel::setEnsembleName(const QString &name)
{
    if (name == m_ensembleName)
        return;
    m_ensembleName = name;
    Q_EMIT ensembleNameChanged();
    notify();
}

// --- what the screen shows ---------------------------------------------------

QString EnsembleReaderViewModel::titleIdAt(int index) const
{
    return index >= 0 && index < m_sequence.size() ? m_sequence.at(index) : QString();
}

QString EnsembleReaderViewModel::nameAt(int index) const
{
    return m_titleNames.value(titleIdAt(index), QStringLiteral("Chart"));
}

QString EnsembleReaderViewModel::overlayTitle() const
{
    if (hasError() || !hasCharts())
        return displayText(m_ensembleName);
    return nameAt(position()->index());
}

QStringList EnsembleReaderViewModel::chartNames() const
{
    QStringList out;
    out.reserve(m_sequence.size());
    for (const QString &id : m_sequence)
        out << m_titleNames.value(id, QStringLiteral("Chart"));
    return out;
}

QString EnsembleReaderViewModel::chartKey() const
{
    const QString titleId = titleIdAt(position()->index());
    if (titleId.isEmpty())
        return QStringLiteral("none");
    return QStringLiteral("ens-") + m_ensembleId + QLatin1Char('-') + titleId + QLatin1Char('-')
           + m_selectedPart.value_or(QString());
}

QString EnsembleReaderViewModel::sourceLabel() const
{
    if (m_sourceKind != kSetlist)
        return QStringLiteral("All charts");
    for (const RemoteSetlist &setlist : m_setlists) {
        if (setlist.id == m_sourceId)
            return displayText(setlist.name);
    }
    return QStringLiteral("Setlist");
}

QString EnsembleReaderViewModel::chartLabel() const
{
    if (m_sequence.isEmpty())
        return m_sourceKind == kSetlist ? QStringLiteral("This setlist has no charts") : QStringLiteral("No charts yet");
    return nameAt(position()->index());
}

QString EnsembleReaderViewModel::slotOf(const RemoteFile &file)
{
    return file.partId.value_or(kShared);
}

QString EnsembleReaderViewModel::slotLabel(const RemoteFile &file) const
{
    if (!file.partId)
        return QStringLiteral("All parts");
    return m_partNames.value(*file.partId, QStringLiteral("Part"));
}

const QList<RemoteFile> *EnsembleReaderViewModel::currentFiles() const
{
    const QString titleId = titleIdAt(position()->index());
    if (titleId.isEmpty())
        return nullptr;
    auto it = m_files.constFind(titleId);
    return it == m_files.constEnd() ? nullptr : &it.value();
}

std::optional<RemoteFile> EnsembleReaderViewModel::currentShownFile() const
{
    const QList<RemoteFile> *files = currentFiles();
    return files ? shownFileAmong(*files) : std::nullopt;
}

std::optional<RemoteFile> EnsembleReaderViewModel::shownFileAmong(const QList<RemoteFile> &files) const
{
    QStringList fileSlots;
    for (const RemoteFile &file : files)
        fileSlots << slotOf(file);
    const int at = resolvePreferredFileIndex(fileSlots, m_selectedPart);
    if (at < 0)
        return std::nullopt;
    return files.at(at);
}

bool EnsembleReaderViewModel::partFieldShown() const
{
    const QList<RemoteFile> *files = currentFiles();
    return files && !files->isEmpty();
}

QString EnsembleReaderViewModel::partLabel() const
{
    if (const auto file = currentShownFile())
        return slotLabel(*file);
    // The remembered part has no file here: name it all the same.
    return m_selectedPart ? m_partNames.value(*m_selectedPart) : QString();
}

QStringList EnsembleReaderViewModel::sourceOptions() const
{
    QStringList rows{QStringLiteral("All charts")};
    for (const RemoteSetlist &setlist : m_setlists)
        rows << displayText(setlist.name);
    return rows;
}

QStringList EnsembleReaderViewModel::sourceIcons() const
{
    QStringList icons{QStringLiteral("library_music")};
    for (qsizetype i = 0; i < m_setlists.size(); ++i)
        icons << QStringLiteral("playlist_play");
    return icons;
}

int EnsembleReaderViewModel::sourceSelectedIndex() const
{
    if (m_sourceKind != kSetlist)
        return 0;
    for (qsizetype i = 0; i < m_setlists.size(); ++i) {
        if (m_setlists.at(i).id == m_sourceId)
            return std::clamp(int(i) + 1, 0, int(m_setlists.size()));
    }
    return 0;
}

QStringList EnsembleReaderViewModel::partOptions() const
{
    QStringList rows;
    if (const QList<RemoteFile> *files = currentFiles()) {
        for (const RemoteFile &file : *files)
            rows << slotLabel(file);
    }
    return rows;
}

int EnsembleReaderViewModel::partSelectedIndex() const
{
    const QList<RemoteFile> *files = currentFiles();
    if (!files || files->isEmpty())
        return -1;
    QStringList fileSlots;
    for (const RemoteFile &file : *files)
        fileSlots << slotOf(file);
    return resolvePreferredFileIndex(fileSlots, m_selectedPart);
}

// --- loading -----------------------------------------------------------------

void EnsembleReaderViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    m_reads = AccountViewModel::forScreen(this);
    if (!m_reads) {
        m_screen.fail(std::make_exception_ptr(StateError(QStringLiteral("The account is not ready yet"))));
        notify();
        return;
    }
    // Before the first await: a sync that ends while the reader loads is
    // not missed.
    QPointer self(this);
    m_synced = m_reads->onSynced([self] {
        if (self)
            self->reloadAfterSync();
    });
    runLoad(std::nullopt);
}

void EnsembleReaderViewModel::runLoad(std::optional<EnsembleLastOpened> at)
{
    m_load = SharedTask<void>::start(init(std::move(at)));
    runDetached(m_load.wait(), lcEnsembleReader, QStringLiteral("load"));
}

QCoro::Task<> EnsembleReaderViewModel::started()
{
    if (m_load.isValid())
        co_await m_load.wait();
}

QCoro::Task<> EnsembleReaderViewModel::idle()
{
    QPointer self(this);
    while (self && self->m_load.isValid() && !self->m_load.isDone()) {
        auto load = self->m_load;
        co_await load.settled();
    }
}

// One run of the load. Every read it makes is awaited here, and after each
// the load goes on only while it is the newest load of a reader still there;
// otherwise the read throws LoadSuperseded, which ends the run (init).
class EnsembleReaderViewModel::LoadRun {
public:
    explicit LoadRun(EnsembleReaderViewModel &reader)
        : m_reader(&reader), m_reads(reader.m_reads), m_ensembleId(reader.m_ensembleId),
          m_load(++reader.m_loadGeneration)
    {
    }

    AccountViewModel &reads() const { return *m_reads; }
    const QString &ensembleId() const { return m_ensembleId; }

    // The read's result; its failure passes to the caller.
    template <typename T>
    QCoro::Task<T> read(QCoro::Task<T> task)
    {
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception(); // rethrown below, once the run may go on
            }
            goOn();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<T> value;
            try {
                value = co_await std::move(task);
            } catch (...) {
                failure = std::current_exception(); // rethrown below, once the run may go on
            }
            goOn();
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*value);
        }
    }

    // The read's result, or none when it failed: the failure is logged
    // (`what` names what was read) and the reader keeps what it had.
    template <typename T>
    QCoro::Task<std::optional<T>> readOrNone(QCoro::Task<T> task, QString what)
    {
        try {
            co_return co_await read(std::move(task));
        } catch (const LoadSuperseded &) {
            throw;
        } catch (...) {
            AppLog::warn(lcEnsembleReader, QStringLiteral("could not read %1 of %2").arg(what, m_ensembleId),
                         std::current_exception());
        }
        co_return std::nullopt;
    }

    // A step of several reads: its failure, or none when it succeeded. A
    // later load that took over ends the run all the same.
    static QCoro::Task<std::optional<std::exception_ptr>> failureOf(QCoro::Task<> step)
    {
        std::optional<std::exception_ptr> failure;
        try {
            co_await std::move(step);
        } catch (const LoadSuperseded &) {
            throw;
        } catch (...) {
            failure = std::current_exception(); // the step's outcome, for its caller
        }
        co_return failure;
    }

private:
    // The one staleness check of the load.
    void goOn() const
    {
        if (!m_reader || m_reader->m_loadGeneration != m_load)
            throw LoadSuperseded();
    }

    QPointer<EnsembleReaderViewModel> m_reader;
    std::shared_ptr<AccountViewModel> m_reads;
    QString m_ensembleId;
    quint64 m_load;
};

QCoro::Task<> EnsembleReaderViewModel::init(std::optional<EnsembleLastOpened> at)
{
    LoadRun run(*this);
    try {
        co_await load(run, std::move(at));
    } catch (const LoadSuperseded &) {
        // A later load took over, or the reader went: this one ends here.
    }
}

// Each read of the load with what its failure leaves; a member's state
// changes only after its read, while the run is the newest.
QCoro::Task<> EnsembleReaderViewModel::load(LoadRun &run, std::optional<EnsembleLastOpened> at)
{
    AccountViewModel &reads = run.reads();
    const QString id = run.ensembleId();
    runDetached(reads.refreshSyncStatus(id), lcEnsembleReader, QStringLiteral("refresh the sync status"));

    // The parts in the ensemble's order. Unread, they stay as they were (the
    // labels fall back to "Part" and "Your part").
    if (const auto parts = co_await run.readOrNone(reads.cachedParts(id), QStringLiteral("the parts"))) {
        m_partOrder.clear();
        m_partNames.clear();
        for (const EnsemblePart &part : *parts) {
            m_partOrder << part.id();
            m_partNames.insert(part.id(), part.shownName());
        }
    }
    // The setlists. Unread, there are none (the source picker offers "All
    // charts" alone).
    m_setlists = (co_await run.readOrNone(reads.cachedSetlists(id), QStringLiteral("the setlists")))
                     .value_or(QList<RemoteSetlist>());
    // The titles and what is known of them. Unread, there is nothing to read:
    // the error view, and the load ends.
    if (const auto failure = co_await LoadRun::failureOf(readTitles(run))) {
        m_screen.fail(*failure);
        notify();
        co_return;
    }
    // The tacet marks. Unread, they stay as they were.
    if (auto tacets = co_await run.readOrNone(reads.cachedTacets(id), QStringLiteral("the tacet notices")))
        m_tacets = std::move(*tacets);
    // The remembered part slot, then the reading mode. A failure ends the
    // step (a failed part read skips the mode): the first file of each title,
    // and the mode in use.
    if (const auto failure = co_await LoadRun::failureOf(readPartAndMode(run)))
        AppLog::warn(lcEnsembleReader, QStringLiteral("could not read the chosen part or reading mode of %1").arg(id),
                     *failure);
    // Where the reader stood, unless the reload after a sync hands it in.
    // Unread, the reader opens at its first chart.
    if (!at)
        at = EnsembleLastOpened::decode(
            (co_await run.readOrNone(reads.lastOpenedReader(id), QStringLiteral("the last position")))
                .value_or(std::nullopt));

    // A setlist that cannot be read gives all charts, from the first.
    const QString kind = at && at->isSetlist() ? kSetlist : kBrowse;
    const bool applied = co_await run.read(applySource(kind, at ? at->id() : QString(), at ? at->index() : 0, false, at));
    if (!applied && kind == kSetlist)
        co_await run.read(applySource(kBrowse, {}, 0, false, std::nullopt));
    if (m_screen.is(ScreenKind::Error))
        m_screen.set(ScreenKind::Content);
    co_await run.read(persistLastOpened());
    co_await run.read(prefetch(position()->index()));
    m_screen.set(ScreenKind::Content);
    notify();
    if (m_syncedWhileLoading) {
        m_syncedWhileLoading = false;
        reloadAfterSync();
    }
}

// The titles by name, every title's name (removed ones included), the removed
// and the no-part ones and the member's own parts: all of them, or when one
// read fails none.
QCoro::Task<> EnsembleReaderViewModel::readTitles(LoadRun &run)
{
    AccountViewModel &reads = run.reads();
    const QString id = run.ensembleId();
    QList<RemoteTitle> titles = co_await run.read(reads.cachedTitles(id));
    QHash<QString, QString> names = co_await run.read(reads.cachedTitleNames(id));
    QSet<QString> removed = co_await run.read(reads.cachedRemovedTitleIds(id));
    QSet<QString> noPart = co_await run.read(reads.cachedNoPartTitleIds(id));
    QStringList myParts = co_await run.read(reads.cachedMyPartIds(id));
    for (const RemoteTitle &title : titles) {
        if (!names.contains(title.id))
            names.insert(title.id, title.name);
    }
    m_titles = std::move(titles);
    // The names are only ever shown: kept in their display form.
    m_titleNames.clear();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        m_titleNames.insert(it.key(), displayText(it.value()));
    m_removed = std::move(removed);
    m_noPart = std::move(noPart);
    m_myParts = std::move(myParts);
}

// The remembered part slot, then the reading mode both readers keep.
QCoro::Task<> EnsembleReaderViewModel::readPartAndMode(LoadRun &run)
{
    const std::optional<QString> part = co_await run.read(run.reads().lastSelectedPart(run.ensembleId()));
    m_selectedPart = part && !part->isEmpty() ? part : std::nullopt;
    const PdfViewVariant variant = co_await run.read(ReaderCore::variantStore(this).load(m_reader->variant()));
    // Told with the rest once the load is done. A mode the user chose
    // meanwhile (this is also the reload after a sync, the reader on screen)
    // stays.
    m_reader->adoptStoredVariant(variant);
}

QCoro::Task<bool> EnsembleReaderViewModel::applySource(QString kind, QString id, int index, bool persist,
                                                        std::optional<EnsembleLastOpened> resume)
{
    QPointer self(this);
    QStringList sequence;
    if (kind == kSetlist) {
        try {
            const SetlistWithItems setlist = co_await m_reads->cachedSetlist(m_ensembleId, id);
            if (!self)
                co_return false;
            // Titles the cache does not know are dropped; removed ones stay,
            // and so do repeats.
            for (const QString &titleId : setlist.items) {
                if (self->m_titleNames.contains(titleId))
                    sequence << titleId;
            }
        } catch (...) {
            // The source stays as it was.
            AppLog::warn(lcEnsembleReader, QStringLiteral("could not read setlist %1").arg(id), std::current_exception());
            co_return false;
        }
    } else {
        for (const RemoteTitle &title : m_titles)
            sequence << title.id;
    }
    if (!self)
        co_return false;
    self->m_sourceKind = kind;
    self->m_sourceId = kind == kSetlist ? id : QString();
    self->m_sequence = sequence;
    if (sequence.isEmpty())
        self->position()->reset(0);
    else if (resume)
        self->position()->reset(resume->resolveIndex(sequence));
    else
        self->position()->reset(std::clamp(index, 0, int(sequence.size()) - 1));
    self->newGeneration();
    if (persist) {
        co_await self->persistLastOpened();
        if (!self)
            co_return true;
        co_await self->prefetch(self->position()->index());
    }
    co_return true;
}

void EnsembleReaderViewModel::newGeneration()
{
    ++m_generation;
    notify();
    m_reader->viewRenewed();
}

QCoro::Task<> EnsembleReaderViewModel::persistLastOpened()
{
    if (!m_reads)
        co_return;
    const int index = position()->index();
    const EnsembleLastOpened at(m_sourceKind, m_sourceId, index, titleIdAt(index));
    try {
        co_await m_reads->setLastOpenedReader(m_ensembleId, at.encode());
    } catch (...) {
        // The reader then opens at the position stored before.
        AppLog::warn(lcEnsembleReader, QStringLiteral("could not store the position"), std::current_exception());
    }
}

QCoro::Task<> EnsembleReaderViewModel::prefetch(int index)
{
    if (index < 0 || index >= m_sequence.size())
        co_return;
    QPointer self(this);
    try {
        co_await filesFor(index);
    } catch (...) {
        // The page view shows its own notice for this chart.
    }
    if (self)
        self->notify();
}

QCoro::Task<QList<RemoteFile>> EnsembleReaderViewModel::filesFor(int index)
{
    const QString titleId = titleIdAt(index);
    if (titleId.isEmpty() || m_removed.contains(titleId) || m_noPart.contains(titleId))
        co_return {};
    if (auto it = m_files.constFind(titleId); it != m_files.constEnd())
        co_return it.value();
    QPointer self(this);
    auto reads = m_reads;
    const TitleWithFiles title = co_await reads->cachedTitle(m_ensembleId, titleId);
    if (!self)
        co_return {};
    const int unranked = int(self->m_partOrder.size());
    const auto rank = [&](const RemoteFile &file) {
        const int at = file.partId ? int(self->m_partOrder.indexOf(*file.partId)) : -1;
        return at < 0 ? unranked : at;
    };
    QList<RemoteFile> files = title.files;
    std::stable_sort(files.begin(), files.end(),
                     [&](const RemoteFile &a, const RemoteFile &b) { return rank(a) < rank(b); });
    self->m_files.insert(titleId, files);
    co_return files;
}

std::optional<ChartUnavailable> EnsembleReaderViewModel::tacetFor(int index, const QString &name,
                                                                   const QStringList &candidates) const
{
    const auto marks = m_tacets.constFind(titleIdAt(index));
    if (marks == m_tacets.constEnd())
        return std::nullopt;
    for (const QString &slot : candidates) {
        const auto mark = marks->constFind(slot);
        if (mark == marks->constEnd())
            continue;
        QString label = m_partNames.value(slot, QStringLiteral("Your part"));
        if (m_sourceKind == kSetlist)
            label += QStringLiteral(" \u00B7 Setlist ") + QString::number(index + 1) + QStringLiteral(" of ")
                     + QString::number(m_sequence.size());
        return ChartUnavailable::tacet(name, label, mark.value());
    }
    return std::nullopt;
}

std::optional<ChartUnavailable> EnsembleReaderViewModel::sitsOut(int index, const QString &name) const
{
    if (m_myParts.isEmpty())
        return std::nullopt;
    const auto marks = m_tacets.constFind(titleIdAt(index));
    if (marks == m_tacets.constEnd())
        return std::nullopt;
    for (const QString &part : m_myParts) {
        if (!marks->contains(part))
            return std::nullopt;
    }
    QStringList candidates;
    if (m_selectedPart)
        candidates << *m_selectedPart;
    candidates << m_myParts;
    return tacetFor(index, name, candidates);
}

QStringList EnsembleReaderViewModel::myPartNames(const QString &titleId) const
{
    const auto marks = m_tacets.value(titleId);
    QStringList names;
    for (const QString &part : m_myParts) {
        if (m_partNames.contains(part) && !marks.contains(part))
            names << m_partNames.value(part);
    }
    return names;
}

QCoro::Task<std::optional<QByteArray>> EnsembleReaderViewModel::loadBytes(int index)
{
    if (index < 0 || index >= m_sequence.size())
        co_return std::nullopt;
    QPointer self(this);
    auto reads = m_reads;
    const QString ensembleId = m_ensembleId;
    const QString titleId = m_sequence.at(index);
    const QString name = m_titleNames.value(titleId, QStringLiteral("this chart"));
    if (m_removed.contains(titleId))
        throw ChartUnavailable::removed(name);

    const QList<RemoteFile> files = co_await filesFor(index);
    if (!self)
        co_return std::nullopt;
    if (files.isEmpty()) {
        if (auto notice = self->sitsOut(index, name))
            throw *notice;
        throw ChartUnavailable::noPart(name, self->myPartNames(titleId));
    }
    QStringList fileSlots;
    for (const RemoteFile &file : files)
        fileSlots << slotOf(file);
    const int at = resolvePreferredFileIndex(fileSlots, self->m_selectedPart);
    if (at < 0) {
        const QString slot = self->m_selectedPart.value_or(QString());
        if (auto notice = self->tacetFor(index, name, {slot}))
            throw *notice;
        throw ChartUnavailable::partNotInChart(name, self->m_partNames.value(slot, QStringLiteral("your part")));
    }
    const RemoteFile file = files.at(at);
    const QByteArray bytes = co_await reads->fileBytes(file.id, file.blobSha);
    if (bytes.isEmpty())
        throw ChartUnavailable::notDownloaded(name);
    if (!self)
        co_return std::nullopt;
    const QString sha = file.blobSha;
    OpenContextDb openDb = [reads, ensembleId]() { return openEnsembleDb(reads, ensembleId); };
    SourceShaFn sourceSha = [sha]() -> QCoro::Task<std::optional<QString>> { co_return sha; };
    co_return co_await maybeEnhanceBytes(serviceFor<EnhanceStatus>(self.data()), std::move(openDb), bytes,
                                         std::move(sourceSha));
}

QCoro::Task<std::optional<RemoteFile>> EnsembleReaderViewModel::shownFileAt(int index)
{
    if (!m_reads)
        co_return std::nullopt;
    QPointer self(this);
    const QList<RemoteFile> files = co_await filesFor(index);
    if (!self)
        co_return std::nullopt;
    co_return self->shownFileAmong(files);
}

QCoro::Task<std::optional<QString>> EnsembleReaderViewModel::currentSourceSha()
{
    const std::optional<RemoteFile> file = co_await shownFileAt(position()->index());
    co_return file ? std::optional(file->blobSha) : std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> EnsembleReaderViewModel::currentRawBytes()
{
    auto reads = m_reads;
    const std::optional<RemoteFile> file = co_await shownFileAt(position()->index());
    if (!file || !reads)
        co_return std::nullopt;
    co_return co_await reads->fileBytes(file->id, file->blobSha);
}

// --- moving and switching ----------------------------------------------------

void EnsembleReaderViewModel::onReaderMoved(int index)
{
    if (index < 0 || index >= m_sequence.size())
        return;
    notify();
    runDetached(persistLastOpened(), lcEnsembleReader, QStringLiteral("store the position"));
    runDetached(prefetch(index), lcEnsembleReader, QStringLiteral("prefetch"));
}

void EnsembleReaderViewModel::jump(int index)
{
    if (m_sequence.isEmpty())
        return;
    index = std::clamp(index, 0, int(m_sequence.size()) - 1);
    if (index == position()->index())
        return;
    // A fresh page view starts there: the one on screen does not follow.
    position()->reset(index);
    newGeneration();
    runDetached(persistLastOpened(), lcEnsembleReader, QStringLiteral("store the position"));
    runDetached(prefetch(index), lcEnsembleReader, QStringLiteral("prefetch"));
}

void EnsembleReaderViewModel::chooseSource(int row)
{
    if (!m_reads || row < 0 || row > m_setlists.size())
        return;
    const QString kind = row == 0 ? kBrowse : kSetlist;
    const QString id = row == 0 ? QString() : m_setlists.at(row - 1).id;
    runDetached(
        [](QPointer<EnsembleReaderViewModel> self, QString kind, QString id) -> QCoro::Task<> {
            if (self)
                co_await self->applySource(kind, id, 0, true, std::nullopt);
        }(this, kind, id),
        QStringLiteral("ensemble reader: choose a source"));
}

void EnsembleReaderViewModel::choosePart(int row)
{
    const QList<RemoteFile> *files = currentFiles();
    if (!files || row < 0 || row >= files->size() || !m_reads)
        return;
    const QString slot = slotOf(files->at(row));
    if (m_selectedPart == slot)
        return;
    m_selectedPart = slot;
    newGeneration();
    runDetached(m_reads->setLastSelectedPart(m_ensembleId, slot), lcEnsembleReader, QStringLiteral("store the part"));
}

void EnsembleReaderViewModel::setVariant(int variant)
{
    const auto chosen = PdfViewVariant(std::clamp(variant, 0, 2));
    if (!m_reader->chooseVariant(chosen))
        return;
    newGeneration();
    runDetached(ReaderCore::variantStore(this).save(chosen), lcEnsembleReader, QStringLiteral("store the reading mode"));
}

// --- syncs and retry ---------------------------------------------------------

void EnsembleReaderViewModel::reloadAfterSync()
{
    if (m_screen.is(ScreenKind::Loading)) {
        // The load running now may have read the cache before the sync
        // changed it: read again once it is done.
        m_syncedWhileLoading = true;
        return;
    }
    m_partOrder.clear();
    m_partNames.clear();
    m_files.clear();
    // The failure goes: the reload shows what it reads.
    if (m_screen.is(ScreenKind::Error))
        m_screen.set(ScreenKind::Content);
    runLoad(EnsembleLastOpened(m_sourceKind, m_sourceId, position()->index(), titleIdAt(position()->index())));
}

void EnsembleReaderViewModel::retry()
{
    if (!m_reads)
        return;
    m_screen.set(ScreenKind::Loading);
    notify();
    runLoad(std::nullopt);
}

// --- optimisation controls -----------------------------------------------------

EnhanceChartSource EnsembleReaderViewModel::chartSource()
{
    QPointer self(this);
    return EnhanceChartSource::fromFunctions(
        [self]() { return openEnsembleDb(self ? self->m_reads : nullptr, self ? self->m_ensembleId : QString()); },
        [self]() { return sourceShaOf(self); }, [self]() { return rawBytesOf(self); });
}
