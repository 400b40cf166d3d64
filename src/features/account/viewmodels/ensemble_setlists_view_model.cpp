/*
 * Keeps an ensemble's setlists for a list that can be searched and sorted, and runs the create,
 * rename and delete actions on them. The filter holds the full list; its change signal leads to
 * publish(), which rebuilds the visible rows. Creating appends the server's answer to the filter's
 * source, while renaming and deleting load the list again.
 */
#include "features/account/viewmodels/ensemble_setlists_view_model.h"

#include "features/account/viewmodels/account_view_model.h"

EnsembleSetlistsViewModel::EnsembleSetlistsViewModel(QObject *parent)
    : EnsembleContentViewModel(lcSetlistsAdminPage, parent),
      m_filter([](const RemoteSetlist &s) { return s.name; }, [](const RemoteSetlist &s) { return s.createdAt; }),
      m_rows(new ContentRowsModel({"setlistId", "name", "subtitle"}, this))
{
    connect(&m_filter, &ListFilterBase::filteredChanged, this, &EnsembleSetlistsViewModel::publish);
}

// Only the request runs here. The new list is put in place by the returned function, so the filter
// stays untouched until the caller runs it; that function uses this object and must not outlive
// it.
QCoro::Task<std::function<void()>> EnsembleSetlistsViewModel::fetch(AccountViewModel &account)
{
    QList<RemoteSetlist> setlists = co_await account.listSetlists(ensembleId());
    co_return [this, setlists = std::move(setlists)] { m_filter.setSource(setlists); };
}

// Hands over the complete filtered list each time. A setlist without an event date gets an empty
// subtitle.
void EnsembleSetlistsViewModel::publish()
{
    QList<QVariantMap> rows;
    for (const RemoteSetlist &s : m_filter.filtered()) {
        rows.append({{QStringLiteral("setlistId"), s.id},
                     {QStringLiteral("name"), s.name},
                     {QStringLiteral("subtitle"), s.eventDate.value_or(QString())}});
    }
    m_rows->setRows(std::move(rows));
    Q_EMIT listChanged();
}

std::optional<RemoteSetlist> EnsembleSetlistsViewModel::find(const QString &setlistId) const
{
    // Searches the unfiltered source, so a setlist hidden by the current query can still be named,
    // renamed or deleted.
    for (const RemoteSetlist &s : m_filter.source()) {
        if (s.id == setlistId)
            return s;
    }
    return std::nullopt;
}

QString EnsembleSetlistsViewModel::nameOf(const QString &setlistId) const
{
    const auto s = find(setlistId);
    return s ? s->name : QString();
}

void EnsembleSetlistsViewModel::setQuery(const QString &text)
{
    m_filter.setQuery(text);
}

void EnsembleSetlistsViewModel::setSort(int sort)
{
    m_filter.setSortValue(sort);
}

bool EnsembleSetlistsViewModel::create(const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return false;
    // The captures live in the lambda object, not in the coroutine's frame, so the lambda has to
    // stay alive until its task has finished.
    return runAction(QStringLiteral("create"), [this, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        const RemoteSetlist setlist = co_await account.createSetlist(ensembleId(), name);
        if (!self)
            co_return;
        QList<RemoteSetlist> source = m_filter.source();
        source.append(setlist);
        m_filter.setSource(source);
        // Emitted after the source was updated, so a handler can look the new id up with nameOf().
        Q_EMIT created(setlist.id);
    });
}

bool EnsembleSetlistsViewModel::rename(const QString &setlistId, const QString &typedName)
{
    const QString name = typedName.trimmed();
    const auto setlist = find(setlistId);
    // The comparison uses the trimmed name: typing "Spring " for "Spring" sends no request. An id
    // that isn't in the loaded list is refused as well.
    if (name.isEmpty() || !setlist || name == setlist->name)
        return false;
    return runAction(QStringLiteral("rename:") + setlistId, [this, setlistId, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.renameSetlist(ensembleId(), setlistId, name);
        if (self)
            co_await reload();
    });
}

bool EnsembleSetlistsViewModel::remove(const QString &setlistId)
{
    if (!find(setlistId))
        return false;
    return runAction(QStringLiteral("delete:") + setlistId, [this, setlistId](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.deleteSetlist(ensembleId(), setlistId);
        // The page may have closed during the request; the deletion then stands, and only the
        // reload is skipped.
        if (self)
            co_await reload();
    });
}
