// The search and sort of a list page as a proxy over the one model that holds
// the items: rows pass when their name contains the trimmed, lower-cased
// search text, and come in the order of an ItemSort, or in the source's own
// order when no sort is set. Sorting is stable, so equal keys keep the
// source's order.
#pragma once

#include "core/models/item_sort.h"

#include <QByteArray>
#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

class NameFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    // An ItemSort value, or -1 for the source's order.
    Q_PROPERTY(int sort READ sortValue WRITE setSortValue NOTIFY sortChanged FINAL)
public:
    explicit NameFilterProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

    // The role names (as QML delegates know them) of the searched name and of
    // the date the "added" orders use.
    void setRoles(const QByteArray &nameRole, const QByteArray &dateRole = {});
    // Only rows whose `role` text contains `part` (case-sensitive) pass; an
    // empty part lets every row pass.
    void setRequiredText(const QByteArray &role, const QString &part);

    int count() const { return rowCount(); }
    QString query() const { return m_query; }
    void setQuery(const QString &text);
    int sortValue() const { return m_sort; }
    void setSortValue(int sort);
    void setSort(ItemSort sort) { setSortValue(int(sort)); }

    // The source row of a shown row (-1 when out of range).
    Q_INVOKABLE int sourceRow(int row) const;

Q_SIGNALS:
    void countChanged();
    void queryChanged();
    void sortChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void resolveRoles();
    void applySort();

    QByteArray m_nameRoleName;
    QByteArray m_dateRoleName;
    QByteArray m_requiredRoleName;
    QString m_requiredPart;
    int m_nameRole = -1;
    int m_dateRole = -1;
    int m_requiredRole = -1;
    QString m_query;
    QString m_needle;
    int m_sort = -1;
    int m_lastCount = 0;
};
