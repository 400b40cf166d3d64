/*
 * Turns sort orders into short labels and enum-style text, and offers the labels to QML as a list
 * or singly by number.
 */
#include "core/models/item_sort.h"

#include <QJSEngine>

QString itemSortLabel(ItemSort sort)
{
    switch (sort) {
    case ItemSort::nameAsc:
        return QStringLiteral("A-Z");
    case ItemSort::nameDesc:
        return QStringLiteral("Z-A");
    case ItemSort::addedNewest:
        return QStringLiteral("Newest");
    case ItemSort::addedOldest:
        return QStringLiteral("Oldest");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString itemSortText(ItemSort sort)
{
    switch (sort) {
    case ItemSort::nameAsc:
        return QStringLiteral("ItemSort.nameAsc");
    case ItemSort::nameDesc:
        return QStringLiteral("ItemSort.nameDesc");
    case ItemSort::addedNewest:
        return QStringLiteral("ItemSort.addedNewest");
    case ItemSort::addedOldest:
        return QStringLiteral("ItemSort.addedOldest");
    }
    return {};
}

QList<ItemSort> allItemSorts()
{
    // Follows the enum's own order, so a label's position in labels() equals its sort value: index
    // 2 is "Newest", addedNewest.
    return {ItemSort::nameAsc, ItemSort::nameDesc, ItemSort::addedNewest, ItemSort::addedOldest};
}

QStringList ItemSortOptions::labels() const
{
    QStringList out;
    for (ItemSort s : allItemSorts())
        out << itemSortLabel(s);
    return out;
}

QString ItemSortOptions::label(int sort) const
{
    // The upper bound relies on addedOldest staying the last enumerator.
    if (sort < 0 || sort > int(ItemSort::addedOldest))
        return {};
    return itemSortLabel(ItemSort(sort));
}
