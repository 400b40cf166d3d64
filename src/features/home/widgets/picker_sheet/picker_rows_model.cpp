/*
 * Serves the picker's rows to QML by role name and replaces them as a whole through a model reset.
 */
#include "picker_rows_model.h"

QVariant PickerRowsModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and ones with a parent, so the at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PickerRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return row.label;
    case IconRole:
        return row.icon;
    case SelectedRole:
        return row.selected;
    case SourceIndexRole:
        return row.sourceIndex;
    case ChartIdRole:
        return row.chartId;
    default:
        return {};
    }
}

QHash<int, QByteArray> PickerRowsModel::roleNames() const
{
    return {{LabelRole, "label"},
            {IconRole, "iconName"},
            {SelectedRole, "selected"},
            {SourceIndexRole, "sourceIndex"},
            {ChartIdRole, "chartId"}};
}

void PickerRowsModel::setRows(QList<PickerRow> rows)
{
    // Equal rows skip the reset, which would make attached views rebuild their delegates.
    if (rows == m_rows)
        return;
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Emitted after the reset has ended, so listeners read the new count.
    if (count() != before)
        Q_EMIT countChanged();
}
