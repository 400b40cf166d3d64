/*
 * Serves a list of string-keyed maps to views, turning a role number into a map key by its
 * position in the role list. The rows change in three ways that views hear of differently: a reset
 * for a whole new list, a move for one row, and in-place steps matched by a key. The count is
 * announced only when the size differs.
 */
#include "core/models/content_rows_model.h"

#include "core/util/keyed_rows.h"

#include "core/util/display_text.h"

ContentRowsModel::ContentRowsModel(QByteArrayList roles, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles))
{
}

int ContentRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContentRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Roles start one past Qt::UserRole: with three roles, UserRole + 3 gives key 2, while
    // Qt::DisplayRole gives a negative key and so an empty value.
    const int key = role - (Qt::UserRole + 1);
    if (key < 0 || key >= m_roles.size())
        return {};
    const QByteArray &name = m_roles.at(key);
    const QVariant value = m_rows.at(index.row()).value(QString::fromLatin1(name));
    // The names, subtitles and pills hold the server's names: shown in their
    // display form. Ids go back to the view model as they came.
    if (!name.endsWith("Id") && value.typeId() == QMetaType::QString)
        return displayText(value.toString());
    return value;
}

QHash<int, QByteArray> ContentRowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    return names;
}

QStringList ContentRowsModel::column(const QByteArray &key) const
{
    QStringList out;
    out.reserve(m_rows.size());
    const QString name = QString::fromLatin1(key);
    for (const QVariantMap &row : m_rows)
        out << row.value(name).toString();
    return out;
}

// A row that lacks the key reads as an empty string, so a search for an empty value finds it too.
int ContentRowsModel::indexOf(const QByteArray &key, const QString &value) const
{
    const QString name = QString::fromLatin1(key);
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).value(name).toString() == value)
            return i;
    }
    return -1;
}

void ContentRowsModel::setRows(QList<QVariantMap> rows)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void ContentRowsModel::move(int from, int to)
{
    const int n = int(m_rows.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    // Qt names the row the moved one goes in front of, before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // With rows A B C D, move(0, 2) announces destination 3 and leaves B C A D; QList::move wants
    // the final index, so it gets `to` itself.
    m_rows.move(from, to);
    endMoveRows();
}

void ContentRowsModel::syncRows(const QList<QVariantMap> &rows, const QByteArray &key)
{
    // Kept because the sync edits m_rows itself; as many removals as insertions leave the count
    // unannounced.
    const qsizetype before = m_rows.size();
    const QString name = QString::fromLatin1(key);
    syncListModelRows(*this, m_rows, rows, [&name](const QVariantMap &row) { return row.value(name).toString(); });
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}
