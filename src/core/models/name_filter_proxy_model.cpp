/*
 * Filters and orders a source model's rows by roles that are given by name. The names are resolved
 * to role numbers when a source or the names are set, and new numbers rebuild the mapping and the
 * sort. A changed search reruns only the filter, and a changed sort order re-sorts. The filter and
 * the comparison read the resolved numbers, where -1 means the role was not found.
 */
#include "core/models/name_filter_proxy_model.h"

#include <QDateTime>

NameFilterProxyModel::NameFilterProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    // One signal for QML's count, whatever changed the rows.
    const auto recount = [this] {
        // Measured against the last announced count, so a re-sort or a reset to equally many rows
        // stays silent.
        if (rowCount() != m_lastCount) {
            m_lastCount = rowCount();
            Q_EMIT countChanged();
        }
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, recount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, recount);
    connect(this, &QAbstractItemModel::modelReset, this, recount);
    connect(this, &QAbstractItemModel::layoutChanged, this, recount);
}

// A new source arrives inside the proxy's reset: its roles are read once the
// reset is over, since sorting inside it would tell the views over the proxy of
// a layout change in the middle of their reset.
void NameFilterProxyModel::setSourceModel(QAbstractItemModel *model)
{
    QSortFilterProxyModel::setSourceModel(model);
    resolveRoles();
}

void NameFilterProxyModel::setRoles(const QByteArray &nameRole, const QByteArray &dateRole)
{
    m_nameRoleName = nameRole;
    m_dateRoleName = dateRole;
    resolveRoles();
}

void NameFilterProxyModel::setRequiredText(const QByteArray &role, const QString &part)
{
    m_requiredRoleName = role;
    m_requiredPart = part;
    resolveRoles();
}

void NameFilterProxyModel::resolveRoles()
{
    const auto roleOf = [this](const QByteArray &name) {
        if (!sourceModel() || name.isEmpty())
            return -1;
        const QHash<int, QByteArray> roles = sourceModel()->roleNames();
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            if (it.value() == name)
                return it.key();
        return -1;
    };
    const int name = roleOf(m_nameRoleName), date = roleOf(m_dateRoleName), required = roleOf(m_requiredRoleName);
    if (name == m_nameRole && date == m_dateRole && required == m_requiredRole)
        return;
    m_nameRole = name;
    m_dateRole = date;
    m_requiredRole = required;
    invalidate();
    applySort();
}

void NameFilterProxyModel::setQuery(const QString &text)
{
    // " Amen " becomes "amen". Typing one more trailing space changes the query, which is
    // signalled, but not the needle, so the filter is not run again.
    const QString needle = text.trimmed().toLower();
    const bool changed = text != m_query;
    m_query = text;
    if (needle != m_needle) {
        m_needle = needle;
        invalidateFilter();
    }
    if (changed)
        Q_EMIT queryChanged();
}

void NameFilterProxyModel::setSortValue(int sort)
{
    // An unknown value falls back to the source's order instead of being ignored: 7 becomes -1.
    if (sort < -1 || sort > int(ItemSort::addedOldest))
        sort = -1;
    if (sort == m_sort)
        return;
    m_sort = sort;
    applySort();
    Q_EMIT sortChanged();
}

void NameFilterProxyModel::applySort()
{
    if (m_sort < 0) {
        // Column -1 makes QSortFilterProxyModel return to the source's order.
        QSortFilterProxyModel::sort(-1);
        return;
    }
    // The direction lives in lessThan, so that ties keep the source's order
    // in both directions.
    invalidate();
    // Column and direction are the same for every ItemSort, and QSortFilterProxyModel skips a
    // repeated sort with equal arguments while dynamic sorting is on. The invalidation before it
    // lets a switch from A-Z to Z-A take effect.
    QSortFilterProxyModel::sort(0, Qt::AscendingOrder);
}

int NameFilterProxyModel::sourceRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return mapToSource(index(row, 0)).row();
}

bool NameFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex idx = sourceModel()->index(sourceRow, 0, sourceParent);
    // This test comes first and applies even without a search text; if its role is not found, no
    // row passes.
    if (!m_requiredPart.isEmpty()) {
        if (m_requiredRole < 0 || !idx.data(m_requiredRole).toString().contains(m_requiredPart))
            return false;
    }
    if (m_needle.isEmpty())
        return true;
    // Without a name role any non-empty search hides every row, while an empty one has already let
    // them through.
    return m_nameRole >= 0 && idx.data(m_nameRole).toString().toLower().contains(m_needle);
}

bool NameFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    switch (ItemSort(m_sort)) {
    case ItemSort::nameAsc:
    case ItemSort::nameDesc: {
        const QString a = left.data(m_nameRole).toString().toLower();
        const QString b = right.data(m_nameRole).toString().toLower();
        // The operands are swapped rather than the result negated: equal names must give false
        // both ways, or the comparison would be no valid ordering and ties would lose the source's
        // order.
        return m_sort == int(ItemSort::nameAsc) ? a < b : b < a;
    }
    case ItemSort::addedNewest:
    case ItemSort::addedOldest: {
        // An item without a date counts as the epoch, as in every list.
        const auto dateOf = [this](const QModelIndex &i) {
            const QDateTime d = i.data(m_dateRole).toDateTime();
            return d.isValid() ? d.toMSecsSinceEpoch() : qint64(0);
        };
        // Milliseconds since the epoch compare the instants, whatever time zone each date is held
        // in.
        const qint64 a = dateOf(left), b = dateOf(right);
        return m_sort == int(ItemSort::addedOldest) ? a < b : b < a;
    }
    }
    // A sort of -1 matches no case, so all rows count as equal.
    return false;
}
