/*
 * Stores the search text and sort order and signals a change before recomputing, so directly
 * connected handlers still see the previous filtered list.
 */
#include "core/models/list_filter.h"

void ListFilterBase::setQuery(const QString &text)
{
    // The same text again notifies nobody, but the result is published anew.
    if (m_query != text) {
        m_query = text;
        Q_EMIT queryChanged();
    }
    recompute();
}

void ListFilterBase::setSort(ItemSort sort)
{
    if (m_sort != sort) {
        m_sort = sort;
        Q_EMIT sortChanged();
    }
    recompute();
}

void ListFilterBase::setSortValue(int sort)
{
    // A number outside the enum is dropped here, with no signal and no recompute.
    if (sort < 0 || sort > int(ItemSort::addedOldest))
        return;
    setSort(ItemSort(sort));
}

const QDateTime &ListFilterBase::_epoch()
{
    static const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime();
    return epoch;
}
