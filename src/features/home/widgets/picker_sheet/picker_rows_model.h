// The rows the picker sheet shows: one per chart (library) or per kept name
// (list), each knowing its own position in the caller's list.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct PickerRow {
    qint64 chartId = -1;    // library mode
    int sourceIndex = -1;   // list mode: this row's own index in the names
    QString label;
    QString icon;           // material icon name, empty = the default
    bool selected = false;
    bool operator==(const PickerRow &) const = default;
};

class PickerRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the picker sheet")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role { LabelRole = Qt::UserRole + 1, IconRole, SelectedRole, SourceIndexRole, ChartIdRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<PickerRow> &rows() const { return m_rows; }
    void setRows(QList<PickerRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<PickerRow> m_rows;
};
