// A list of setlists for QML views, reset on every publication.
#pragma once

#include "data/music/models/setlist.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// Owns the list it shows; changes come in whole through setSetlists(), as there is no call to edit
// a single row.
class SetlistListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists come from repositories and view models")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    // Starts above Qt::UserRole to stay clear of Qt's own roles. A new role also needs a case in
    // data() and a name in roleNames().
    enum Role { SetlistIdRole = Qt::UserRole + 1, NameRole, CreatedAtRole, LastOpenedAtRole, SetlistRole };
    Q_ENUM(Role)

    explicit SetlistListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_setlists.size()); }
    // Refers to the model's own list, so its contents change with the next setSetlists().
    const SetlistList &setlists() const { return m_setlists; }
    void setSetlists(SetlistList setlists);
    Q_INVOKABLE Setlist at(int row) const;
    Q_INVOKABLE int indexOfId(qint64 setlistId) const;

Q_SIGNALS:
    // Tells of a changed size only; replaced contents of equal length show through the model
    // reset.
    void countChanged();

private:
    SetlistList m_setlists;
};
