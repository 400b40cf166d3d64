/*
 * Holds an ensemble's titles and turns them into the rows of a searchable, sortable list, with
 * create, rename and delete on top. fetch() loads titles and parts and returns a function that
 * installs them in the filter; the filter's filteredChanged signal leads to publish(), which
 * rebuilds the rows from shown(). Sorting by incompleteness is laid over the filter's own order
 * here, so switching it on has to publish directly. The three changes go through runAction(), and
 * rename and delete finish with a reload.
 */
#include "features/account/viewmodels/manage_titles_view_model.h"

#include "features/account/viewmodels/account_view_model.h"

#include <algorithm>

ManageTitlesViewModel::ManageTitlesViewModel(QObject *parent)
    : EnsembleContentViewModel(lcChartsPage, parent),
      m_filter([](const RemoteTitle &t) { return t.name; }, [](const RemoteTitle &t) { return t.createdAt; }),
      m_rows(new ContentRowsModel({"titleId", "name", "subtitle", "missing"}, this))
{
    connect(&m_filter, &ListFilterBase::filteredChanged, this, &ManageTitlesViewModel::publish);
}

QCoro::Task<std::function<void()>> ManageTitlesViewModel::fetch(AccountViewModel &account)
{
    QPointer self(this);
    const QString id = ensembleId();
    QList<RemoteTitle> titles = co_await account.listTitles(id);
    // An empty function is returned when the object went away during the wait, so there is nothing
    // to install.
    if (!self)
        co_return {};
    const QList<EnsemblePart> parts = co_await account.listParts(id);
    // Deleted titles are dropped before they reach the filter, so they are neither counted nor
    // found by id.
    titles.removeIf([](const RemoteTitle &t) { return t.deleted; });
    co_return [this, titles = std::move(titles), count = int(parts.size())] {
        // The part count is set before the source, because publish(), which a change of source can
        // trigger, computes the missing parts from it.
        m_partCount = count;
        m_filter.setSource(titles);
    };
}

int ManageTitlesViewModel::missingCount(const RemoteTitle &title) const
{
    // With 12 parts, 7 filled and 2 tacet, 3 are missing. An absent count is taken as 0, and a sum
    // above the part count, such as 10 + 3, is held at 0 instead of going negative.
    const qint64 missing = m_partCount - title.filledParts.value_or(0) - title.tacetParts.value_or(0);
    return int(std::max<qint64>(0, missing));
}

QString ManageTitlesViewModel::countLine() const
{
    // Counted over the whole source, not the filtered list, so a search does not change the line.
    const QList<RemoteTitle> &all = m_filter.source();
    const auto incomplete = std::count_if(all.cbegin(), all.cend(), [this](const RemoteTitle &t) { return missingCount(t) > 0; });
    QString line = QString::number(all.size()) + QStringLiteral(" charts");
    if (incomplete > 0)
        line += QStringLiteral(" · ") + QString::number(incomplete) + QStringLiteral(" incomplete");
    return line;
}

QList<RemoteTitle> ManageTitlesViewModel::shown() const
{
    QList<RemoteTitle> list = m_filter.filtered();
    if (m_incompleteFirst) {
        // The key of each title is computed once, ahead of the sort, instead of in each
        // comparison. Most missing parts come first and equal counts go by lower-case name: "beta"
        // with 4, "Alpha" with 4 and "Coda" with 0 become Alpha, beta, Coda. The stable sort
        // leaves full ties in the filter's order.
        QList<std::pair<RemoteTitle, std::pair<int, QString>>> keyed;
        keyed.reserve(list.size());
        for (const RemoteTitle &t : std::as_const(list))
            keyed.append({t, {missingCount(t), t.name.toLower()}});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
            if (a.second.first != b.second.first)
                return a.second.first > b.second.first;
            return a.second.second < b.second.second;
        });
        list.clear();
        for (const auto &k : std::as_const(keyed))
            list.append(k.first);
    }
    return list;
}

void ManageTitlesViewModel::publish()
{
    QList<QVariantMap> rows;
    for (const RemoteTitle &t : shown()) {
        QStringList by;
        if (t.composer)
            by << *t.composer;
        if (t.arranger)
            by << *t.arranger;
        rows.append({{QStringLiteral("titleId"), t.id},
                     {QStringLiteral("name"), t.name},
                     {QStringLiteral("subtitle"), by.join(QStringLiteral(" · "))},
                     {QStringLiteral("missing"), missingCount(t)}});
    }
    m_rows->setRows(std::move(rows));
    // Emitted after the rows are replaced, so a listener that reads them sees the new list.
    Q_EMIT listChanged();
}

std::optional<RemoteTitle> ManageTitlesViewModel::find(const QString &titleId) const
{
    // Searches the unfiltered source, so a title hidden by the current query can still be named,
    // renamed or deleted.
    for (const RemoteTitle &t : m_filter.source()) {
        if (t.id == titleId)
            return t;
    }
    return std::nullopt;
}

QString ManageTitlesViewModel::nameOf(const QString &titleId) const
{
    const auto t = find(titleId);
    return t ? t->name : QString();
}

void ManageTitlesViewModel::setQuery(const QString &text)
{
    m_filter.setQuery(text);
}

void ManageTitlesViewModel::setSort(int sort)
{
    // Cleared before anything publishes, or shown() would still apply the incomplete-first order.
    // If the filter already has this sort, nothing changes in it, so the rows are published
    // directly.
    m_incompleteFirst = false;
    if (sort == m_filter.sortValue())
        publish();
    else
        m_filter.setSortValue(sort);
}

void ManageTitlesViewModel::chooseIncompleteFirst()
{
    if (m_incompleteFirst)
        return;
    m_incompleteFirst = true;
    publish();
}

bool ManageTitlesViewModel::create(const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return false;
    return runAction(QStringLiteral("create"), [this, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        const RemoteTitle title = co_await account.createTitle(ensembleId(), name);
        if (!self)
            co_return;
        // The created title is appended to the list at hand without a reload. created() comes
        // last, so a listener can already find the title by its id.
        QList<RemoteTitle> source = m_filter.source();
        source.append(title);
        m_filter.setSource(source);
        Q_EMIT created(title.id);
    });
}

bool ManageTitlesViewModel::rename(const QString &titleId, const QString &typedName)
{
    const QString name = typedName.trimmed();
    const auto title = find(titleId);
    // The comparison is exact, so a change of case alone is still sent.
    if (name.isEmpty() || !title || name == title->name)
        return false;
    return runAction(QStringLiteral("rename:") + titleId, [this, titleId, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.renameTitle(ensembleId(), titleId, name);
        if (self)
            co_await reload();
    });
}

bool ManageTitlesViewModel::remove(const QString &titleId)
{
    // An id that has left the list, for instance through a reload, is refused before any action
    // starts.
    if (!find(titleId))
        return false;
    return runAction(QStringLiteral("delete:") + titleId, [this, titleId](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.deleteTitle(ensembleId(), titleId);
        if (self)
            co_await reload();
    });
}
