// State of the sync page of one ensemble: the cache's last sync time, the
// server's preview of pending changes, the outcome of the last check or sync,
// and the button that follows the account's progress map, so that a sync of
// this ensemble started anywhere shows here and cannot be started twice.
// The sync itself runs in the account and goes on when the page is left.
#pragma once

#include "data/account/models/sync_progress.h"
#include "data/api/sync_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class AccountViewModel;

class EnsembleSyncViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleIdChanged FINAL)
    Q_PROPERTY(bool ready READ ready NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(QString message READ message NOTIFY changed FINAL)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY changed FINAL)
    // Which status row shows: "lastSynced" (no preview yet), "upToDate",
    // "missing" (nothing new on the server, but files here lack their bytes)
    // or "pending".
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed FINAL)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY changed FINAL)
    // The button: running while a check or sync of this page runs or the
    // account syncs this ensemble.
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed FINAL)
    // done / total of the running sync; -1 while it has no total (spinning).
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed FINAL)
public:
    explicit EnsembleSyncViewModel(QObject *parent = nullptr);
    ~EnsembleSyncViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    bool ready() const { return bool(m_account); }
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    bool sessionExpired() const;
    QString statusKind() const;
    QString statusTitle() const;
    QString statusSubtitle() const;
    bool running() const { return m_busy || progress().has_value(); }
    QString buttonLabel() const;
    double progressValue() const;

    const std::optional<SyncPreview> &preview() const { return m_preview; }
    const std::optional<QString> &lastSyncedAt() const { return m_lastSyncedAt; }
    int missingFiles() const { return m_missing; }

    // "2 new charts and 1 updated setlist.", or "Updates to existing charts."
    static QString sentence(const SyncPreview &preview);
    // "0 MB" below one byte, "<n> KB" below 1 MiB, else "<n.n> MB".
    static QString fmtBytes(qint64 bytes);

    // The last sync time, then the first check.
    QCoro::Task<> init();
    QCoro::Task<> check(bool clearMessage = true);
    QCoro::Task<> syncNow();

    Q_INVOKABLE void start();
    Q_INVOKABLE void startSync();

Q_SIGNALS:
    void ensembleIdChanged();
    void changed();

private:
    // This ensemble's entry of the account's progress map.
    std::optional<SyncProgress> progress() const;
    void setBusy(bool busy);
    QCoro::Task<> recountMissing();

    QString m_ensembleId;
    std::unique_ptr<AccountViewModel> m_account;
    std::optional<QString> m_lastSyncedAt;
    std::optional<SyncPreview> m_preview;
    // Files of the cache without their bytes, read with every check.
    int m_missing = 0;
    bool m_busy = false;
    QString m_message;
    // The message tells of a failure for want of a session: a sign-in checks again.
    bool m_failedForSession = false;
};
