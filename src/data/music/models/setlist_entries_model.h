// The entries of one setlist in running order, for QML lists. A new list is
// applied as the rows that left, moved, came or changed, so that a view keeps
// its rows (and a drag its place) across a re-read that changed little.
#pragma once

#include "data/music/models/setlist.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class SetlistEntriesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists come from view models")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role { ItemIdRole = Qt::UserRole + 1, FileIdRole, FileNameRole, EntryRole };
    Q_ENUM(Role)

    explicit SetlistEntriesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<SetlistFileItem> &items() const { return m_items; }
    void setItems(const QList<SetlistFileItem> &items);
    Q_INVOKABLE SetlistFileItem at(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    // Its steps change the rows inside the model's begin/end calls.
    template <typename, typename>
    friend struct ListModelRowSteps;
    QList<SetlistFileItem> m_items;
};
