#include "data/music/models/setlist_entries_model.h"

#include "core/util/display_text.h"
#include "core/util/keyed_rows.h"

#include <QSet>

SetlistEntriesModel::SetlistEntriesModel(QObject *parent) : QAbstractListModel(parent) {}

int SetlistEntriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SetlistEntriesModel::data(const QModelIndex &index, int role) const
{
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
    return row >= 0 && row < count() ? m_items.at(row) : SetlistFileItem();
}

void SetlistEntriesModel::setItems(const QList<SetlistFileItem> &items)
{
    const int before = count();
    struct Steps {
        SetlistEntriesModel &m;
        void remove(int row)
        {
            m.beginRemoveRows({}, row, row);
            m.m_items.removeAt(row);
            m.endRemoveRows();
        }
        void move(int from, int to)
        {
            // Qt names the row the moved one goes in front of, before the move.
            m.beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            m.m_items.move(from, to);
            m.endMoveRows();
        }
        void insert(int row, const SetlistFileItem &item)
        {
            m.beginInsertRows({}, row, row);
            m.m_items.insert(row, item);
            m.endInsertRows();
        }
        void update(int row, const SetlistFileItem &item)
        {
            if (m.m_items.at(row) == item)
                return;
            m.m_items[row] = item;
            Q_EMIT m.dataChanged(m.index(row), m.index(row));
        }
    };
    syncKeyedRows(m_items, items, [](const SetlistFileItem &item) { return item.itemId(); }, Steps{*this});
    if (count() != before)
        Q_EMIT countChanged();
}
