#include "data/music/models/setlist_entries_model.h"

#include "core/util/display_text.h"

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
    QSet<qint64> wanted;
    for (const SetlistFileItem &item : items)
        wanted.insert(item.itemId());
    // Entries that are gone, back to front so that rows keep their numbers.
    for (int row = count() - 1; row >= 0; --row) {
        if (wanted.contains(m_items.at(row).itemId()))
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }
    // One entry moved (a drag) is one move, whichever way it went.
    if (m_items.size() == items.size()) {
        int first = 0, last = int(items.size()) - 1;
        while (first <= last && m_items.at(first).itemId() == items.at(first).itemId())
            ++first;
        while (last > first && m_items.at(last).itemId() == items.at(last).itemId())
            --last;
        if (first < last) {
            const auto sameIds = [&](int a, int b, int n) {
                for (int i = 0; i < n; ++i)
                    if (m_items.at(a + i).itemId() != items.at(b + i).itemId())
                        return false;
                return true;
            };
            const int span = last - first;
            if (m_items.at(first).itemId() == items.at(last).itemId() && sameIds(first + 1, first, span)) {
                beginMoveRows({}, first, first, {}, last + 1);
                m_items.move(first, last);
                endMoveRows();
            } else if (m_items.at(last).itemId() == items.at(first).itemId() && sameIds(first, first + 1, span)) {
                beginMoveRows({}, last, last, {}, first);
                m_items.move(last, first);
                endMoveRows();
            }
        }
    }
    // Then front to back: each row is right already, moves up from further
    // down, or is new.
    for (int row = 0; row < items.size(); ++row) {
        const SetlistFileItem &item = items.at(row);
        if (row < count() && m_items.at(row).itemId() == item.itemId()) {
            if (!(m_items.at(row) == item)) {
                m_items[row] = item;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        int from = -1;
        for (int j = row + 1; j < count(); ++j) {
            if (m_items.at(j).itemId() == item.itemId()) {
                from = j;
                break;
            }
        }
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, row);
            m_items.move(from, row);
            endMoveRows();
            if (!(m_items.at(row) == item)) {
                m_items[row] = item;
                Q_EMIT dataChanged(index(row), index(row));
            }
        } else {
            beginInsertRows({}, row, row);
            m_items.insert(row, item);
            endInsertRows();
        }
    }
    if (count() != before)
        Q_EMIT countChanged();
}
