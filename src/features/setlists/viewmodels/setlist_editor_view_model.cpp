/*
 * Edits the entries of one setlist and offers charts from the library or from a second, "left"
 * setlist. load reads everything and switches to Content, the only state in which edits are
 * accepted. Adds, removals and reorders are then queued and run one after another, and the entries
 * are read again once no write is waiting. Generation counters drop the results of a load or a
 * source choice that a newer one has replaced.
 */
#include "features/setlists/viewmodels/setlist_editor_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/user_error_text.h"
#include "data/music/models/music_file_list_model.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"

namespace {
// A plain failure without a kind of its own; its text form reads "Exception: <message>".
class PlainException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("Exception"); }
};

// This and the next two are plain functions taking their arguments by value, so those live in the
// coroutine's frame; captures of a lambda coroutine would die with the lambda. The repository is
// tested here because it may have closed while the write waited its turn.
QCoro::Task<> appendChart(QPointer<SetlistRepository> repo, qint64 setlistId, qint64 fileId)
{
    if (!repo)
        throw StateError(QStringLiteral("The setlists were closed."));
    co_await repo->addFile(setlistId, fileId);
}

QCoro::Task<> removeEntry(QPointer<SetlistRepository> repo, qint64 itemId)
{
    if (!repo)
        throw StateError(QStringLiteral("The setlists were closed."));
    co_await repo->removeFile(itemId);
}

QCoro::Task<> writeOrder(QPointer<SetlistRepository> repo, QList<SetlistFileItem> items)
{
    if (!repo)
        throw StateError(QStringLiteral("The setlists were closed."));
    co_await repo->reorderFiles(std::move(items));
}
} // namespace

SetlistEditorViewModel::SetlistEditorViewModel(QObject *parent) : SetlistEditorViewModel(0, nullptr, nullptr, parent) {}

SetlistEditorViewModel::SetlistEditorViewModel(qint64 setlistId, SetlistRepository *setlists, MusicRepository *music,
                                               QObject *parent)
    : QObject(parent),
      m_setlistId(setlistId),
      m_entries(new SetlistEntriesModel(this)),
      m_libraryFiltered(new NameFilterProxyModel(this)),
      m_left(new SetlistEntriesModel(this)),
      m_leftFiltered(new NameFilterProxyModel(this)),
      m_writes(new SerialQueue(lcSetlistEditor, QStringLiteral("writes"), this))
{
    setObjectName(QStringLiteral("SetlistEditorState"));
    m_libraryFiltered->setObjectName(QStringLiteral("SetlistEditorFilteredLibrary"));
    m_libraryFiltered->setRoles("name");
    // Only PDF charts are offered (a chart without a type is not one).
    m_libraryFiltered->setRequiredText("mime", QStringLiteral("pdf"));
    m_leftFiltered->setObjectName(QStringLiteral("SetlistEditorFilteredLeftSetlistItems"));
    m_leftFiltered->setRoles("fileName");
    // This source stays for good; choosing another setlist only changes the items inside m_left.
    m_leftFiltered->setSourceModel(m_left);
    // The setters fill the proxies, so they run after those exist and are set up.
    setSetlistRepository(setlists);
    setMusicRepository(music);
    // Settled is announced only when the queue turns idle, after the change itself has been
    // signalled.
    connect(m_writes, &SerialQueue::busyChanged, this, [this] {
        Q_EMIT writingChanged();
        if (!m_writes->isBusy())
            Q_EMIT writesSettled();
    });
}

void SetlistEditorViewModel::setSetlistRepository(SetlistRepository *repo)
{
    if (m_setlists == repo)
        return;
    // Otherwise a change in the former repository would still trigger a rebuild here.
    if (m_setlists)
        disconnect(m_setlists, nullptr, this, nullptr);
    m_setlists = repo;
    if (repo)
        connect(repo, &SetlistRepository::setlistsChanged, this, &SetlistEditorViewModel::rebuildSourceOptions);
    rebuildSourceOptions();
    Q_EMIT inputsChanged();
}

void SetlistEditorViewModel::setMusicRepository(MusicRepository *repo)
{
    if (m_music == repo)
        return;
    m_music = repo;
    // Shown only in Content: until then the proxy has no rows to offer.
    m_libraryFiltered->setSourceModel(m_state == ScreenKind::Content && repo ? repo->filesModel() : nullptr);
    Q_EMIT inputsChanged();
}

void SetlistEditorViewModel::setSetlistId(qint64 id)
{
    if (m_setlistId == id)
        return;
    m_setlistId = id;
    // The edited setlist is left out of its own sources, so a new id changes the options. The
    // entries are not read here; that takes a load.
    rebuildSourceOptions();
    Q_EMIT inputsChanged();
}

bool SetlistEditorViewModel::writing() const
{
    return m_writes->isBusy();
}

void SetlistEditorViewModel::setState(ScreenKind::Kind kind, QString error)
{
    m_state = kind;
    m_error = std::move(error);
    // Each state change attaches or detaches the library, so outside Content the proxy has no
    // rows.
    m_libraryFiltered->setSourceModel(kind == ScreenKind::Content && m_music ? m_music->filesModel() : nullptr);
    Q_EMIT stateChanged();
}

QList<MusicFileMeta> SetlistEditorViewModel::filteredLibrary() const
{
    QList<MusicFileMeta> out;
    if (m_state != ScreenKind::Content)
        return out;
    for (int row = 0; row < m_libraryFiltered->rowCount(); ++row)
        out << m_libraryFiltered->index(row, 0).data(MusicFileListModel::MetaRole).value<MusicFileMeta>();
    return out;
}

QList<SetlistFileItem> SetlistEditorViewModel::filteredLeftSetlistItems() const
{
    QList<SetlistFileItem> out;
    // A negative id means the library is the chosen source, so there is no left setlist to list.
    if (m_leftId < 0)
        return out;
    for (int row = 0; row < m_leftFiltered->rowCount(); ++row)
        out << m_leftFiltered->index(row, 0).data(SetlistEntriesModel::EntryRole).value<SetlistFileItem>();
    return out;
}

void SetlistEditorViewModel::rebuildSourceOptions()
{
    // The value -1 is what selectLeftSetlist takes for the library. Editing setlist 7 when 4 and 7
    // exist gives the options -1 and 4.
    QVariantList options{QVariantMap{{QStringLiteral("label"), QStringLiteral("Library")},
                                     {QStringLiteral("value"), qint64(-1)}}};
    if (m_setlists) {
        for (const Setlist &s : m_setlists->setlists()) {
            if (s.id() == m_setlistId)
                continue; // never its own source
            options << QVariantMap{{QStringLiteral("label"), QStringLiteral("Setlist: ") + s.name()},
                                   {QStringLiteral("value"), s.id()}};
        }
    }
    // Setlist changes that leave ids and names alone send no signal.
    if (options == m_sourceOptions)
        return;
    m_sourceOptions = options;
    Q_EMIT sourceOptionsChanged();
}

void SetlistEditorViewModel::report(const QString &what, const QString &notice, std::exception_ptr error)
{
    // The log gets the short action name, the user gets the notice with the reason.
    AppLog::warn(lcSetlistEditor, QStringLiteral("") + what + QStringLiteral(" failed"), error);
    Q_EMIT failed(notice + QStringLiteral(": ") + userErrorText(error));
}

QCoro::Task<> SetlistEditorViewModel::load()
{
    QPointer self(this);
    const quint64 generation = ++m_loadGeneration;
    // Leaving Content also blocks new edits until the load is done.
    setState(ScreenKind::Loading);
    try {
        // Both repositories are held as watched copies: the load stays with the pair it began with
        // and notices if one is destroyed between two reads.
        QPointer<SetlistRepository> setlists = m_setlists;
        QPointer<MusicRepository> music = m_music;
        if (!setlists || !music)
            throw StateError(QStringLiteral("The library is not open."));
        const std::optional<SetlistWithFiles> found = co_await setlists->getWithFiles(m_setlistId);
        // Tested after each await: a load that was overtaken, or whose editor is gone, stops
        // without touching anything.
        if (!self || generation != m_loadGeneration)
            co_return;
        if (!found)
            throw PlainException(QStringLiteral("Setlist not found"));
        if (!music)
            throw StateError(QStringLiteral("The library was closed."));
        co_await music->refresh();
        if (!self || generation != m_loadGeneration)
            co_return;
        if (!setlists)
            throw StateError(QStringLiteral("The setlists were closed."));
        const QList<SetlistFileItem> items = co_await setlists->getFiles(m_setlistId);
        if (!self || generation != m_loadGeneration)
            co_return;
        // Members change only from here on, after all reads have worked, so a failed read cannot
        // leave a half-loaded setlist.
        m_setlist = found->setlist();
        m_entries->setItems(items);
        // Makes a source setlist still being read drop its result; the source goes back to the
        // library.
        ++m_leftGeneration;
        m_leftId = -1;
        m_left->setItems({});
        Q_EMIT leftSetlistChanged();
        rebuildSourceOptions();
        // Comes last, because it opens the editor for edits and the entries must be in place by
        // then.
        setState(ScreenKind::Content);
    } catch (...) {
        if (!self || generation != m_loadGeneration)
            co_return;
        AppLog::warn(lcSetlistEditor, QStringLiteral("load failed"), std::current_exception());
        // Entries of an earlier load must not stay visible beside the error.
        m_entries->setItems({});
        setState(ScreenKind::Error, userErrorText(std::current_exception()));
    }
}

void SetlistEditorViewModel::startLoad()
{
    runDetached(load(), lcSetlistEditor, QStringLiteral("load"));
}

void SetlistEditorViewModel::addFile(qint64 fileId)
{
    if (m_state != ScreenKind::Content)
        return;
    QPointer<SetlistRepository> repo = m_setlists;
    // Fixed at the time of the call, so a later change of the edited setlist does not redirect a
    // waiting write.
    const qint64 setlistId = m_setlistId;
    enqueue({QStringLiteral("add"), QStringLiteral("Couldn't add the chart"),
             [repo, setlistId, fileId] { return appendChart(repo, setlistId, fileId); }});
}

void SetlistEditorViewModel::removeItem(qint64 itemId)
{
    if (m_state != ScreenKind::Content)
        return;
    QPointer<SetlistRepository> repo = m_setlists;
    // Neither this nor addFile touches the shown entries; the change appears with the re-read
    // after the write.
    enqueue({QStringLiteral("remove"), QStringLiteral("Couldn't remove the chart"),
             [repo, itemId] { return removeEntry(repo, itemId); }});
}

void SetlistEditorViewModel::reorder(int from, int to)
{
    if (m_state != ScreenKind::Content)
        return;
    QList<SetlistFileItem> order = m_entries->items();
    if (from < 0 || from >= order.size() || to < 0 || to >= order.size() || from == to)
        return;
    // The target is the final position: moving 0 to 2 in A, B, C gives B, C, A.
    order.move(from, to);
    // Shown at once; the write follows in its turn.
    m_entries->setItems(order);
    QPointer<SetlistRepository> repo = m_setlists;
    // The write carries the complete order as it is now, not the two positions, so it does not
    // depend on what the list looks like when its turn comes.
    enqueue({QStringLiteral("reorder"), QStringLiteral("Couldn't save the new order"),
             [repo, order] { return writeOrder(repo, order); }});
}

void SetlistEditorViewModel::enqueue(Write write)
{
    // runWrite takes its own copy of the write, which then lasts as long as the coroutine.
    m_writes->enqueue([this, write = std::move(write)] { return runWrite(write); });
}

QCoro::Task<> SetlistEditorViewModel::runWrite(Write write)
{
    QPointer self(this);
    std::exception_ptr error;
    try {
        co_await write.run();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure is reported and goes no further, so the writes behind it still run. The re-read
    // below then replaces an order shown early with what is really stored.
    if (error)
        report(write.what, write.notice, error);
    // Only the last write of a run is followed by a re-read: one read in
    // between would show an older order than the one already on screen.
    if (m_writes->waiting() == 0)
        co_await rereadEntries();
}

QCoro::Task<> SetlistEditorViewModel::rereadEntries()
{
    QPointer self(this);
    try {
        QPointer<SetlistRepository> repo = m_setlists;
        if (!repo)
            co_return;
        const QList<SetlistFileItem> items = co_await repo->getFiles(m_setlistId);
        // A load begun during this read has left Content and brings its own entries, so this
        // result is dropped.
        if (!self || m_state != ScreenKind::Content)
            co_return;
        // A write asked for during the read has its own re-read coming.
        if (m_writes->waiting() == 0)
            m_entries->setItems(items);
    } catch (...) {
        if (self)
            report(QStringLiteral("re-read"), QStringLiteral("Couldn't read the setlist"), std::current_exception());
    }
}

QCoro::Task<> SetlistEditorViewModel::settled()
{
    // Lets a caller wait until the queue is idle.
    co_await m_writes->idle();
}

void SetlistEditorViewModel::selectLeftSetlist(qint64 setlistId)
{
    // Folds all negative ids into the one value for the library; 0 still counts as a setlist.
    if (setlistId < 0)
        setlistId = -1;
    // Raised for the library too, so a setlist still being read cannot appear after the user has
    // switched back.
    const quint64 generation = ++m_leftGeneration;
    m_leftId = setlistId;
    // Emptied at once, so the former source's charts are not shown under the new choice while it
    // loads.
    m_left->setItems({});
    Q_EMIT leftSetlistChanged();
    if (setlistId >= 0)
        runDetached(loadLeft(setlistId, generation), lcSetlistEditor, QStringLiteral("source setlist"));
}

QCoro::Task<> SetlistEditorViewModel::loadLeft(qint64 setlistId, quint64 generation)
{
    QPointer self(this);
    try {
        QPointer<SetlistRepository> repo = m_setlists;
        if (!repo)
            throw StateError(QStringLiteral("The setlists are not open."));
        const QList<SetlistFileItem> items = co_await repo->getFiles(setlistId);
        if (!self || generation != m_leftGeneration)
            co_return;
        m_left->setItems(items);
        // The second signal for one choice: the first announced the new id with an empty list,
        // this one the items.
        Q_EMIT leftSetlistChanged();
    } catch (...) {
        // A failure of a source the user has already left is not reported.
        if (self && generation == m_leftGeneration)
            report(QStringLiteral("source setlist"), QStringLiteral("Couldn't open the setlist"),
                   std::current_exception());
    }
}

void SetlistEditorViewModel::setQuery(const QString &text)
{
    // The two proxies hold the search text; the library's is the one read.
    const bool changed = text != libraryQuery();
    // The comparison above has to come first, since this call overwrites the text it reads.
    m_libraryFiltered->setQuery(text);
    m_leftFiltered->setQuery(text);
    if (changed)
        Q_EMIT libraryQueryChanged();
}
