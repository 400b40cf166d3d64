// State of the member's chart list (EnsembleChartsBody.qml): the ensemble's
// titles from its offline cache, searched and sorted through a proxy, with a
// "Tacet" or "No part" pill on titles that have no file; reloads after every
// completed sync, and opens the reader at a tapped title by writing the stored
// reader position first.
#pragma once

#include "features/account/viewmodels/screen_failure.h"
#include "core/models/name_filter_proxy_model.h"
#include "core/util/subscription.h"
#include "data/api/titles_api.h"
#include "features/account/viewmodels/account_view_model.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The titles of the list, one row each (roles: titleId, name, createdAt, pill).
class EnsembleTitleRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleIdRole = Qt::UserRole + 1, NameRole, CreatedAtRole, PillRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<RemoteTitle> titles, QSet<QString> noPart, QSet<QString> tacet);
    const QList<RemoteTitle> &titles() const { return m_titles; }
    // "Tacet" or "No part" for a title without any cached file, else "".
    QString pillFor(const QString &titleId) const;

private:
    QList<RemoteTitle> m_titles;
    QSet<QString> m_noPart;
    QSet<QString> m_tacet;
};

class EnsembleChartsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleIdChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY stateChanged FINAL)
    // Whether the ensemble has any title at all (before the search).
    Q_PROPERTY(bool hasTitles READ hasTitles NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY stateChanged FINAL)
    Q_PROPERTY(NameFilterProxyModel *filteredModel READ filteredModel CONSTANT FINAL)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged FINAL)
    Q_PROPERTY(int sort READ sortValue WRITE setSortValue NOTIFY sortChanged FINAL)
public:
    explicit EnsembleChartsViewModel(QObject *parent = nullptr);
    ~EnsembleChartsViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    bool hasTitles() const { return !m_rows->titles().isEmpty(); }
    bool isAdmin() const { return m_reads && m_reads->isCurrentEnsembleAdmin(); }
    NameFilterProxyModel *filteredModel() const { return m_filtered; }
    EnsembleTitleRowsModel *rows() const { return m_rows; }
    QString searchQuery() const { return m_filtered->query(); }
    int sortValue() const { return m_filtered->sortValue(); }
    void setSortValue(int sort);
    // The names of the shown rows, in their order.
    QStringList shownNames() const;

    // Subscribes to the syncs, then loads (not awaited).
    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void setQuery(const QString &text);
    // Stores "browse||0|<titleId>" (a failed write is ignored), then openRequested().
    Q_INVOKABLE void open(const QString &titleId);

    QCoro::Task<> started();
    QCoro::Task<> load();
    QCoro::Task<> openTitle(QString titleId);

Q_SIGNALS:
    void ensembleIdChanged();
    void stateChanged();
    void searchQueryChanged();
    void sortChanged();
    // The reader is to show the stored position: the page goes to "/".
    void openRequested();

private:
    QCoro::Task<> init();

    QString m_ensembleId;
    std::shared_ptr<AccountViewModel> m_reads;
    Subscription m_synced;
    EnsembleTitleRowsModel *m_rows;
    NameFilterProxyModel *m_filtered;
    ScreenStatus m_screen;
    quint64 m_generation = 0;
    SharedTask<void> m_start;
};
