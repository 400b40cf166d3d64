// State of the charts page (the ensemble's titles on the server): every
// chart with how many parts still lack a file, searched and sorted, and
// created, renamed and deleted one at a time. Removed titles that the
// server still lists for the setlists' sake are not shown.
#pragma once

#include "core/models/name_filter_proxy_model.h"
#include "data/api/titles_api.h"
#include "core/models/content_rows_model.h"
#include "features/ensemble/viewmodels/ensemble_content_view_model.h"

#include <QtQml/qqmlregistration.h>

// The charts in the page's order: the ItemSort's, or with "Incomplete first"
// the charts missing most parts first, A-Z among equals and in the ItemSort's
// order among those of one name.
class ChartOrderProxyModel : public NameFilterProxyModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using NameFilterProxyModel::NameFilterProxyModel;

    bool incompleteFirst() const { return m_incompleteFirst; }
    void setIncompleteFirst(bool on);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    bool m_incompleteFirst = false;
};

class ManageTitlesViewModel : public EnsembleContentViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The charts as shown, searched and sorted. Rows: titleId, name, subtitle
    // ("" for none), missing (a whole number), createdAt.
    Q_PROPERTY(NameFilterProxyModel *titles READ titlesModel CONSTANT FINAL)
    // "12 charts · 3 incomplete": every loaded chart, whatever the search.
    Q_PROPERTY(QString countLine READ countLine NOTIFY listChanged FINAL)
    Q_PROPERTY(bool hasTitles READ hasTitles NOTIFY listChanged FINAL)
    Q_PROPERTY(int partCount READ partCount NOTIFY listChanged FINAL)
    Q_PROPERTY(QString query READ query NOTIFY listChanged FINAL)
    Q_PROPERTY(int sort READ sort NOTIFY listChanged FINAL)
    Q_PROPERTY(bool incompleteFirst READ incompleteFirst NOTIFY listChanged FINAL)
public:
    explicit ManageTitlesViewModel(QObject *parent = nullptr);

    NameFilterProxyModel *titlesModel() const { return m_shown; }
    QString countLine() const;
    bool hasTitles() const { return m_rows->count() > 0; }
    int partCount() const { return m_partCount; }
    QString query() const { return m_shown->query(); }
    int sort() const { return m_shown->sortValue(); }
    bool incompleteFirst() const { return m_shown->incompleteFirst(); }

    // How many parts of the ensemble have neither a file nor a tacet mark.
    int missingCount(const RemoteTitle &title) const;
    Q_INVOKABLE QString nameOf(const QString &titleId) const;

    Q_INVOKABLE void setQuery(const QString &text);
    // A regular order turns "Incomplete first" off.
    Q_INVOKABLE void setSort(int sort);
    Q_INVOKABLE void chooseIncompleteFirst();

    // The dialogs' answers; false when nothing is sent (blank or unchanged
    // name, unknown chart, another action still running).
    Q_INVOKABLE bool create(const QString &typedName);
    Q_INVOKABLE bool rename(const QString &titleId, const QString &typedName);
    Q_INVOKABLE bool remove(const QString &titleId);

Q_SIGNALS:
    void listChanged();
    // The new chart is listed; the page opens it.
    void created(const QString &titleId);

protected:
    QCoro::Task<std::function<void()>> fetch(AccountViewModel &account) override;

private:
    QVariantMap rowOf(const RemoteTitle &title) const;
    // The row of the chart, or -1.
    int rowIndex(const QString &titleId) const;

    int m_partCount = 0;
    // Every chart loaded, in the server's order: the page's one list.
    ContentRowsModel *m_rows;
    ChartOrderProxyModel *m_shown;
};
