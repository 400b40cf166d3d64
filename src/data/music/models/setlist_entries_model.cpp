/*
 * Serves the entries of one setlist to views and applies a new list as row changes. setItems()
 * hands the held and the new list to syncListModelRows, which brings the rows in line between the
 * model's begin and end calls, and then reports a changed count.
 */
#include "data/music/models/setlist_entries_model.h"

#include "core/util/display_text.h"
#include "core/util/keyed_rows.h"


SetlistEntriesModel::SetlistEntriesModel(QObject *parent) : QAbstractListModel(parent) {}

int SetlistEntriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SetlistEntriesModel::data(const QModelIndex &index, int role) const
{
    // Only a top-level index of this model within range gets past here, as at() below requires.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SetlistFileItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return displayText(item.fileName());
    case ItemIdRole:
        return item.itemId();
    case FileIdRole:
        return item.fileId();
    case EntryRole:
        return QVariant::fromValue(item);
    default:
        return {};
    }
}

QHash<int, QByteArray> SetlistEntriesModel::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {FileIdRole, "fileId"}, {FileNameRole, "fileName"}, {EntryRole, "entry"}};
}

SetlistFileItem SetlistEntriesModel::at(int row) const
{
    // A row outside the list gives a default entry with both ids 0.
    return row >= 0 && row < count() ? m_items.at(row) : SetlistFileItem();
}

void SetlistEntriesModel::setItems(const QList<SetlistFileItem> &items)
{
    const int before = count();
    // Rows are matched by entry id, not by chart id, so two entries that show the same chart
    // remain separate rows.
    syncListModelRows(*this, m_items, items, [](const SetlistFileItem &item) { return item.itemId(); });
    if (count() != before)
        Q_EMIT countChanged();
}
