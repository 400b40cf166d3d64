// The rows of the admin content pages (parts, charts, setlists, a setlist's
// entries), of the member's setlists and running order, and of the creation
// wizard's parts: plain maps with the role names the page's delegates declare.
// Every text role but the ids (a name ending in "Id") is shown text, read in
// its display form (core/util/display_text.h); rows() and column() give the
// texts as they came. A load publishes a whole new list; a drag moves one row
// in place, and an edit may change the rows in place, so that the list on
// screen keeps its delegates and its scroll position.
#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class ContentRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ContentRowsModel belongs to a page's view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    // `roles` name the keys of every row, in role order.
    explicit ContentRowsModel(QByteArrayList roles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<QVariantMap> &rows() const { return m_rows; }
    // The value of `key` in every row, top to bottom.
    QStringList column(const QByteArray &key) const;
    // The first row whose `key` reads `value`, or -1.
    int indexOf(const QByteArray &key, const QString &value) const;

    void setRows(QList<QVariantMap> rows);
    // The same rows in place, matched by their `key`: a view keeps its
    // delegates and its scroll position.
    void syncRows(const QList<QVariantMap> &rows, const QByteArray &key);
    // `to` is the row's index once it has left `from`.
    void move(int from, int to);

Q_SIGNALS:
    void countChanged();

private:
    // Its steps change the rows inside the model's begin/end calls.
    template <typename, typename>
    friend struct ListModelRowSteps;
    QByteArrayList m_roles;
    QList<QVariantMap> m_rows;
};
