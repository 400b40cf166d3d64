// The member's side of an ensemble's setlists, read from the offline copy:
// the list of setlists (the body of "/setlists" in an ensemble context) and
// the running order of one setlist, pushed above it. Both hand over to the
// ensemble reader only through the stored reader position, and both reload
// after every completed sync.
#pragma once

#include "core/models/content_rows_model.h"
#include "features/account/viewmodels/screen_failure.h"
#include "core/models/name_filter_proxy_model.h"
#include "core/util/subscription.h"
#include "data/api/setlists_api.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class AccountViewModel;

class EnsembleSetlistsBodyViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleIdChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY changed FINAL)
    // Whether the ensemble has any setlist at all (before the search).
    Q_PROPERTY(bool hasSetlists READ hasSetlists NOTIFY changed FINAL)
    Q_PROPERTY(NameFilterProxyModel *filteredModel READ filteredModel CONSTANT FINAL)
public:
    explicit EnsembleSetlistsBodyViewModel(QObject *parent = nullptr);
    ~EnsembleSetlistsBodyViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    bool hasSetlists() const { return m_model->rowCount() > 0; }
    NameFilterProxyModel *filteredModel() const { return m_filtered; }
    // The setlists as read, one row each: setlistId, name, subtitle, createdAt.
    ContentRowsModel *model() const { return m_model; }

    // The event date when there is one, else "Created: <date>" when the
    // setlist has a creation time, else "".
    static QString subtitleFor(const RemoteSetlist &setlist);

    // Subscribes to completed syncs first (a sync that ends while the first
    // read runs still reloads the list), then reads.
    QCoro::Task<> init();
    QCoro::Task<> reload();
    // Stores the position "setlist|<id>|0|" (a failure is only logged), then
    // tells the page it may go to the reader.
    QCoro::Task<> openInHome(QString setlistId);

    Q_INVOKABLE void start();
    Q_INVOKABLE void startReload();
    Q_INVOKABLE void open(const QString &setlistId);

Q_SIGNALS:
    void ensembleIdChanged();
    void changed();
    // The reader position is written (or failed to be): go to "/".
    void readyToRead();

private:
    QString m_ensembleId;
    ContentRowsModel *m_model;
    NameFilterProxyModel *m_filtered;
    std::unique_ptr<AccountViewModel> m_account;
    Subscription m_synced;
    ScreenStatus m_screen;
    quint64 m_generation = 0;
};

class EnsembleSetlistViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString setlistId READ setlistId WRITE setSetlistId NOTIFY inputsChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY changed FINAL)
    // One row per entry: titleId, name, pill ("Removed", "Tacet", "No part" or "")
    // and its 1-based position.
    Q_PROPERTY(ContentRowsModel *entries READ entries CONSTANT FINAL)
public:
    explicit EnsembleSetlistViewModel(QObject *parent = nullptr);
    ~EnsembleSetlistViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    QString setlistId() const { return m_setlistId; }
    void setSetlistId(const QString &id);
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    ContentRowsModel *entries() const { return m_entries; }

    // The pill of a title: "Removed", else for a title without the member's
    // part "Tacet" (all of the member's parts tacet) or "No part", else "".
    static QString pillFor(const QString &titleId, const QSet<QString> &removed, const QSet<QString> &noPart,
                           const QSet<QString> &tacet);

    QCoro::Task<> init();
    QCoro::Task<> retry();
    // Stores "setlist|<setlistId>|<position>|<titleId>" (a failure is only
    // logged), then tells the page it may go to the reader.
    QCoro::Task<> openInHome(int position, QString titleId);

    Q_INVOKABLE void start();
    Q_INVOKABLE void startRetry();
    Q_INVOKABLE void open(int position, const QString &titleId);

Q_SIGNALS:
    void inputsChanged();
    void changed();
    void readyToRead();

private:
    QString m_ensembleId;
    QString m_setlistId;
    ContentRowsModel *m_entries;
    std::unique_ptr<AccountViewModel> m_account;
    Subscription m_synced;
    ScreenStatus m_screen;
    quint64 m_generation = 0;
};
