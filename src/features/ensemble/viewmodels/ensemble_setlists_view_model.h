// State of the admin setlists page: the ensemble's setlists on the server,
// searched and sorted, created, renamed and deleted one at a time.
#pragma once

#include "core/models/name_filter_proxy_model.h"
#include "data/api/setlists_api.h"
#include "core/models/content_rows_model.h"
#include "features/ensemble/viewmodels/ensemble_content_view_model.h"

#include <QtQml/qqmlregistration.h>

class EnsembleSetlistsViewModel : public EnsembleContentViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The setlists as shown, searched and sorted. Rows: setlistId, name,
    // subtitle (the event date as the server wrote it, or ""), createdAt.
    Q_PROPERTY(NameFilterProxyModel *setlists READ setlistsModel CONSTANT FINAL)
    Q_PROPERTY(bool hasSetlists READ hasSetlists NOTIFY listChanged FINAL)
    Q_PROPERTY(QString query READ query NOTIFY listChanged FINAL)
    Q_PROPERTY(int sort READ sort NOTIFY listChanged FINAL)
public:
    explicit EnsembleSetlistsViewModel(QObject *parent = nullptr);

    NameFilterProxyModel *setlistsModel() const { return m_shown; }
    bool hasSetlists() const { return m_rows->count() > 0; }
    QString query() const { return m_shown->query(); }
    int sort() const { return m_shown->sortValue(); }
    Q_INVOKABLE QString nameOf(const QString &setlistId) const;

    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void setSort(int sort);

    // The dialogs' answers; false when nothing is sent.
    Q_INVOKABLE bool create(const QString &typedName);
    Q_INVOKABLE bool rename(const QString &setlistId, const QString &typedName);
    Q_INVOKABLE bool remove(const QString &setlistId);

Q_SIGNALS:
    void listChanged();
    // The new setlist is listed; the page opens it in the editor.
    void created(const QString &setlistId);

protected:
    QCoro::Task<std::function<void()>> fetch(AccountViewModel &account) override;

private:
    static QVariantMap rowOf(const RemoteSetlist &setlist);

    // Every setlist loaded, in the server's order: the page's one list.
    ContentRowsModel *m_rows;
    NameFilterProxyModel *m_shown;
};
