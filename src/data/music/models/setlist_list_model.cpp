/*
 * Serves setlists to views by row and role. A new list replaces the old one in a model reset, so
 * no row is matched with an earlier one and views start afresh.
 */
#include "data/music/models/setlist_list_model.h"

SetlistListModel::SetlistListModel(QObject *parent) : QAbstractListModel(parent) {}

int SetlistListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_setlists.size());
}

QVariant SetlistListModel::data(const QModelIndex &index, int role) const
{
    // The row is used unchecked below, so an invalid, nested or foreign index has to leave here
    // with an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Setlist &setlist = m_setlists.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return setlist.name();
    case SetlistIdRole:
        return setlist.id();
    case CreatedAtRole:
        return setlist.createdAt();
    case LastOpenedAtRole:
        return setlist.lastOpenedAt();
    case SetlistRole:
        return QVariant::fromValue(setlist);
    default:
        return {};
    }
}

QHash<int, QByteArray> SetlistListModel::roleNames() const
{
    return {{SetlistIdRole, "setlistId"},
            {NameRole, "name"},
            {CreatedAtRole, "createdAt"},
            {LastOpenedAtRole, "lastOpenedAt"},
            {SetlistRole, "setlist"}};
}

void SetlistListModel::setSetlists(SetlistList setlists)
{
    const int before = count();
    // The swap has to sit between the two reset calls, or views would hold indexes into a list
    // already gone. Three setlists replaced by three others still reset the model, but the count
    // stays 3 and countChanged is not emitted.
    beginResetModel();
    m_setlists = std::move(setlists);
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

Setlist SetlistListModel::at(int row) const
{
    return row >= 0 && row < count() ? m_setlists.at(row) : Setlist();
}

// Searches from the top, so the first match wins; -1 means that no setlist has this id.
int SetlistListModel::indexOfId(qint64 setlistId) const
{
    for (int i = 0; i < count(); ++i)
        if (m_setlists.at(i).id() == setlistId)
            return i;
    return -1;
}
