/*
 * Keeps a running order in m_items beside a list of charts to pick from, and publishes each as a
 * row model. A load makes three reads, then hands back a closure that fills the fields and
 * publishes both lists together. An edit passes its guards, changes m_items and the entry rows,
 * then queues a write through save(). Choosing a source or searching only changes what
 * publishSource() derives, not the running order.
 */
#include "features/ensemble/viewmodels/ensemble_setlist_editor_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/widgets/error_notice.h"
#include "features/account/viewmodels/account_view_model.h"

EnsembleSetlistEditorViewModel::EnsembleSetlistEditorViewModel(QObject *parent)
    : EnsembleContentViewModel(lcSetlistEditor, parent),
      m_entries(new ContentRowsModel({"titleId", "name"}, this)),
      m_source(new ContentRowsModel({"titleId", "name"}, this))
{
}

void EnsembleSetlistEditorViewModel::setSetlistId(const QString &id)
{
    if (id == m_setlistId)
        return;
    m_setlistId = id;
    Q_EMIT setlistIdChanged();
}

// Members are written only in the returned closure, so a read that fails midway leaves both lists
// as they were. The view model can be destroyed during a co_await, hence the `self` check before
// each further read; after the last one only locals are used here.
QCoro::Task<std::function<void()>> EnsembleSetlistEditorViewModel::fetch(AccountViewModel &account)
{
    QPointer self(this);
    const QString ensemble = ensembleId();
    // Copied so that the setlist read and the one left out of the others stay the same if the id
    // changes between the reads.
    const QString id = m_setlistId;
    // One after the other, in this order.
    SetlistWithItems setlist = co_await account.getSetlist(ensemble, id);
    if (!self)
        co_return {};
    QList<RemoteTitle> titles = co_await account.listTitles(ensemble);
    if (!self)
        co_return {};
    QList<RemoteSetlist> setlists = co_await account.listSetlists(ensemble);
    setlists.removeIf([&](const RemoteSetlist &s) { return s.id == id; });
    co_return [this, setlist = std::move(setlist), titles = std::move(titles), setlists = std::move(setlists)] {
        m_setlistName = displayText(setlist.setlist.name);
        m_items = setlist.items;
        m_titles = titles;
        m_titleNames.clear();
        for (const RemoteTitle &t : std::as_const(m_titles))
            m_titleNames.insert(t.id, t.name);
        m_otherSetlists = setlists;
        publishEntries();
        publishSource();
        Q_EMIT contentChanged();
    };
}

QString EnsembleSetlistEditorViewModel::nameOf(const QString &titleId) const
{
    return m_titleNames.value(titleId, QStringLiteral("Unknown chart"));
}

QVariantList EnsembleSetlistEditorViewModel::sourceOptions() const
{
    QVariantList options{QVariantMap{{QStringLiteral("label"), QStringLiteral("All charts")},
                                     {QStringLiteral("value"), QString()}}};
    for (const RemoteSetlist &s : m_otherSetlists)
        options.append(QVariantMap{{QStringLiteral("label"), QStringLiteral("Setlist: ") + displayText(s.name)},
                                   {QStringLiteral("value"), s.id}});
    return options;
}

QStringList EnsembleSetlistEditorViewModel::sourceIds() const
{
    if (!m_sourceSetlistId.isEmpty())
        return m_sourceItems;
    QStringList ids;
    for (const RemoteTitle &t : m_titles) {
        if (!t.deleted)
            ids << t.id;
    }
    return ids;
}

QStringList EnsembleSetlistEditorViewModel::filteredSourceIds() const
{
    const QString q = m_query.trimmed().toLower();
    const QStringList ids = sourceIds();
    if (q.isEmpty())
        return ids;
    QStringList out;
    for (const QString &id : ids) {
        // Reads the map and not nameOf(): a chart without a known name counts as empty here, so
        // searching "unknown" does not find it.
        if (m_titleNames.value(id).toLower().contains(q))
            out << id;
    }
    return out;
}

void EnsembleSetlistEditorViewModel::publishEntries()
{
    QList<QVariantMap> rows;
    rows.reserve(m_items.size());
    for (const QString &id : std::as_const(m_items))
        rows.append({{QStringLiteral("titleId"), id}, {QStringLiteral("name"), nameOf(id)}});
    m_entries->setRows(std::move(rows));
}

void EnsembleSetlistEditorViewModel::publishSource()
{
    QList<QVariantMap> rows;
    for (const QString &id : filteredSourceIds())
        rows.append({{QStringLiteral("titleId"), id}, {QStringLiteral("name"), nameOf(id)}});
    m_source->setRows(std::move(rows));
    Q_EMIT sourceChanged();
}

void EnsembleSetlistEditorViewModel::setQuery(const QString &text)
{
    if (text == m_query)
        return;
    m_query = text;
    publishSource();
}

bool EnsembleSetlistEditorViewModel::save()
{
    // The order is copied into the write, so later edits cannot change what an earlier queued
    // write sends.
    const QStringList ids = m_items;
    return enqueueWrite(QStringLiteral("save"), [this, ids](AccountViewModel &account) -> QCoro::Task<> {
        co_await account.setSetlistItems(ensembleId(), m_setlistId, ids);
    });
}

bool EnsembleSetlistEditorViewModel::addTitle(const QString &titleId)
{
    if (!acceptsEdits() || titleId.isEmpty())
        return false;
    // A title already in the list is appended again; that is why removeAt() takes a position and
    // not a title id.
    m_items.append(titleId);
    publishEntries();
    return save();
}

bool EnsembleSetlistEditorViewModel::removeAt(int index)
{
    if (!acceptsEdits() || index < 0 || index >= m_items.size())
        return false;
    m_items.removeAt(index);
    publishEntries();
    return save();
}

// With A, B, C, D, a move from 0 to 2 gives B, C, A, D. m_items and the row model make the same
// move, so positions in both keep matching.
bool EnsembleSetlistEditorViewModel::reorder(int from, int to)
{
    const int n = int(m_items.size());
    if (!acceptsEdits() || from < 0 || from >= n || to < 0 || to >= n || from == to)
        return false;
    m_items.move(from, to);
    m_entries->move(from, to);
    return save();
}

void EnsembleSetlistEditorViewModel::selectSource(const QString &setlistId)
{
    m_sourceSetlistId = setlistId;
    // Cleared and published before the load starts, so the previous setlist's charts are not
    // offered under the new choice. For "" nothing is loaded, as sourceIds() then lists m_titles.
    m_sourceItems.clear();
    m_sourceLoading = !setlistId.isEmpty();
    publishSource();
    if (m_sourceLoading)
        runDetached(loadSource(setlistId), lcSetlistEditor, QStringLiteral("source"));
}

// The id is taken by value because the coroutine can outlive the reference that selectSource() was
// given.
QCoro::Task<> EnsembleSetlistEditorViewModel::loadSource(QString setlistId)
{
    QPointer self(this);
    AccountViewModel *account = this->account();
    if (!account)
        co_return;
    try {
        const SetlistWithItems chosen = co_await account->getSetlist(ensembleId(), setlistId);
        // An answer for a source the admin has already left is dropped.
        if (!self || m_sourceSetlistId != setlistId)
            co_return;
        m_sourceItems = chosen.items;
        m_sourceLoading = false;
        publishSource();
    } catch (...) {
        if (!self)
            co_return;
        AppLog::warn(lcSetlistEditor, QStringLiteral("source setlist failed"), std::current_exception());
        // Once another source is chosen, the loading flag is no longer this load's to clear; the
        // notice below is shown either way.
        if (m_sourceSetlistId == setlistId) {
            m_sourceLoading = false;
            publishSource();
        }
        showErrorNotice(this, std::current_exception());
    }
}
