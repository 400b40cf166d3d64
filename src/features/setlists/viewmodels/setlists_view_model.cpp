/*
 * Shows the repository's setlists through a filtering and sorting proxy and runs reads and writes
 * on them as coroutines. Those that change or reload the list end in publishLoaded() on success,
 * and failures end in fail(), so errors reach the page as state, not as exceptions. The entry
 * points at the end check typed input, start these coroutines detached and return at once. This
 * object can be destroyed during a co_await, so each coroutine holds a QPointer to it and tests
 * that before touching members again.
 */
#include "features/setlists/viewmodels/setlists_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/user_error_text.h"
#include "data/music/models/setlist_list_model.h"
#include "data/music/repositories/setlist_repository.h"

SetlistsViewModel::SetlistsViewModel(QObject *parent) : SetlistsViewModel(nullptr, parent) {}

SetlistsViewModel::SetlistsViewModel(SetlistRepository *setlists, QObject *parent)
    : QObject(parent), m_filtered(new NameFilterProxyModel(this))
{
    setObjectName(QStringLiteral("SetlistsViewState"));
    m_filtered->setObjectName(QStringLiteral("FilteredSetlists"));
    m_filtered->setRoles("name", "createdAt");
    m_filtered->setSort(ItemSort::addedNewest);
    // The proxy holds the query and the sort, so its signals are passed on as this object's own;
    // setQuery() and setSort() emit nothing themselves.
    connect(m_filtered, &NameFilterProxyModel::queryChanged, this, &SetlistsViewModel::searchQueryChanged);
    connect(m_filtered, &NameFilterProxyModel::sortChanged, this, &SetlistsViewModel::sortChanged);
    // Comes after m_filtered is set up, because the setter hands it the source model. With a null
    // repository the setter returns early and emits nothing.
    setSetlistRepository(setlists);
}

void SetlistsViewModel::setSetlistRepository(SetlistRepository *repo)
{
    if (m_repo == repo)
        return;
    m_repo = repo;
    m_filtered->setSourceModel(repo ? repo->setlistsModel() : nullptr);
    Q_EMIT repositoryChanged();
}

// Throws when the repository is gone, so that callers, which call this inside their try blocks,
// treat it like a failed read or write.
SetlistRepository &SetlistsViewModel::repo() const
{
    if (!m_repo)
        throw StateError(QStringLiteral("The setlists are not open."));
    return *m_repo;
}

bool SetlistsViewModel::hasSetlists() const
{
    return m_hasSetlists;
}

QList<Setlist> SetlistsViewModel::filteredSetlists() const
{
    QList<Setlist> out;
    if (m_state != ScreenKind::Content)
        return out;
    for (int row = 0; row < m_filtered->rowCount(); ++row)
        out << m_filtered->index(row, 0).data(SetlistListModel::SetlistRole).value<Setlist>();
    return out;
}

void SetlistsViewModel::setState(ScreenKind::Kind kind, QString error)
{
    m_state = kind;
    m_error = std::move(error);
    Q_EMIT stateChanged();
}

void SetlistsViewModel::publishLoaded()
{
    // Taken from the repository's whole list, not the proxy, so a search without matches leaves
    // the flag true. It is updated before the state, so listeners to stateChanged() already read
    // the new value.
    const bool any = m_repo && !m_repo->setlists().isEmpty();
    if (any != m_hasSetlists) {
        m_hasSetlists = any;
        Q_EMIT hasSetlistsChanged();
    }
    setState(ScreenKind::Content);
}

void SetlistsViewModel::fail(const QString &what, std::exception_ptr error)
{
    AppLog::warn(lcSetlists, QStringLiteral("") + what + QStringLiteral(" failed"), error);
    setState(ScreenKind::Error, userErrorText(error));
}

QCoro::Task<> SetlistsViewModel::load()
{
    QPointer self(this);
    setState(ScreenKind::Loading);
    try {
        co_await repo().refresh();
        if (self)
            publishLoaded();
    } catch (...) {
        if (self)
            fail(QStringLiteral("load"), std::current_exception());
    }
}

QCoro::Task<std::optional<qint64>> SetlistsViewModel::createSetlist(QString name)
{
    QPointer self(this);
    try {
        const qint64 id = co_await repo().create(name);
        if (self)
            publishLoaded();
        // The id is returned even if this object has gone meanwhile, so the caller must test its
        // own pointer before using it.
        co_return id;
    } catch (...) {
        if (self)
            fail(QStringLiteral("create"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> SetlistsViewModel::updateSetlist(qint64 id, QString name)
{
    QPointer self(this);
    try {
        co_await repo().update(id, name);
        if (self)
            publishLoaded();
    } catch (...) {
        if (self)
            fail(QStringLiteral("rename"), std::current_exception());
    }
}

QCoro::Task<> SetlistsViewModel::deleteSetlist(qint64 id)
{
    QPointer self(this);
    try {
        co_await repo().remove(id);
        if (!self)
            co_return;
        publishLoaded();
        // A deleted id must not stay selected, or a later deleteSelected() would pass it to the
        // repository again.
        if (m_selected.remove(id))
            Q_EMIT selectedIdsChanged();
    } catch (...) {
        if (self)
            fail(QStringLiteral("delete"), std::current_exception());
    }
}

QCoro::Task<bool> SetlistsViewModel::deleteSelected()
{
    QPointer self(this);
    // An empty selection counts as success, without a write or a state change.
    if (m_selected.isEmpty())
        co_return true;
    // The exception is kept for later because C++ forbids co_await inside a catch handler, and the
    // failure path has to await a refresh.
    std::exception_ptr error;
    try {
        co_await repo().removeAll(m_selected.ids());
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return false;
    if (error) {
        // The deletions before the failing one stand: the list reads them back.
        if (m_repo && !m_repo->isDisposed()) {
            try {
                co_await m_repo->refresh();
            } catch (...) {
                // A failed re-read is only logged; the page is shown the deletion's own error.
                AppLog::warn(lcSetlists, QStringLiteral("reading the setlists after a failed deletion failed"),
                             std::current_exception());
            }
        }
        if (self)
            fail(QStringLiteral("delete selection"), error);
        co_return false;
    }
    publishLoaded();
    clearSelection();
    co_return true;
}

QCoro::Task<> SetlistsViewModel::openSetlist(qint64 id)
{
    QPointer self(this);
    try {
        // Success leaves the page state alone; only a failure changes it.
        co_await repo().markOpened(id);
    } catch (...) {
        if (self)
            fail(QStringLiteral("open"), std::current_exception());
    }
}

void SetlistsViewModel::toggleSelection(qint64 id)
{
    m_selected.toggle(id);
    Q_EMIT selectedIdsChanged();
}

void SetlistsViewModel::clearSelection()
{
    if (m_selected.clear())
        Q_EMIT selectedIdsChanged();
}

void SetlistsViewModel::setQuery(const QString &text)
{
    m_filtered->setQuery(text);
}

void SetlistsViewModel::setSort(ItemSort sort)
{
    m_filtered->setSort(sort);
}

// ---- Flows started from QML -------------------------------------------------

void SetlistsViewModel::startLoad()
{
    runDetached(load(), lcSetlists, QStringLiteral("load"));
}

bool SetlistsViewModel::create(const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return false;
    QPointer self(this);
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would die with the closure when create() returns, before the flow resumes.
    auto flow = [](QPointer<SetlistsViewModel> self, QString name) -> QCoro::Task<> {
        const std::optional<qint64> id = co_await self->createSetlist(name);
        if (self && id)
            Q_EMIT self->created(*id);
    };
    runDetached(flow(self, name), lcSetlists, QStringLiteral("create"));
    return true;
}

void SetlistsViewModel::rename(qint64 id, const QString &currentName, const QString &typedName)
{
    const QString name = typedName.trimmed();
    // Compared after trimming: typing " Gig " over "Gig" starts no write.
    if (name.isEmpty() || name == currentName)
        return;
    runDetached(updateSetlist(id, name), lcSetlists, QStringLiteral("rename"));
}

void SetlistsViewModel::remove(qint64 id)
{
    runDetached(deleteSetlist(id), lcSetlists, QStringLiteral("delete"));
}

void SetlistsViewModel::removeSelected()
{
    auto flow = [](QPointer<SetlistsViewModel> self) -> QCoro::Task<> {
        const bool done = co_await self->deleteSelected();
        if (self && done)
            Q_EMIT self->removedSelection();
    };
    runDetached(flow(QPointer(this)), lcSetlists, QStringLiteral("delete selection"));
}

void SetlistsViewModel::open(qint64 id)
{
    runDetached(openSetlist(id), lcSetlists, QStringLiteral("open"));
}
