// The one process-wide holder of the account and ensemble state. Every
// observable value is a property with a change signal; setting a value equal
// to the current one notifies nobody (lists and maps always notify).
#pragma once

#include "data/account/models/account_context.h"
#include "data/account/models/ensemble.h"
#include "data/account/models/ensemble_sync_status.h"
#include "data/account/models/eviction_notice.h"
#include "data/account/models/sync_progress.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AccountRepository : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AccountRepository is created by AccountRepository::instance()")
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged FINAL)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged FINAL)
    Q_PROPERTY(QString email READ emailText NOTIFY emailChanged FINAL)
    Q_PROPERTY(QList<Ensemble> ensembles READ ensembles NOTIFY ensemblesChanged FINAL)
    Q_PROPERTY(AccountContext currentContext READ currentContext NOTIFY currentContextChanged FINAL)
    Q_PROPERTY(QByteArray avatarBytes READ avatarBytesOrEmpty NOTIFY avatarBytesChanged FINAL)
    Q_PROPERTY(QVariant evictionNotice READ evictionNoticeVariant NOTIFY evictionNoticeChanged FINAL)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged FINAL)
    Q_PROPERTY(int pendingInviteCount READ pendingInviteCount NOTIFY pendingInviteCountChanged FINAL)
    Q_PROPERTY(int pendingJoinRequestCount READ pendingJoinRequestCount NOTIFY pendingJoinRequestCountChanged FINAL)
    Q_PROPERTY(QVariant syncStatus READ syncStatusVariant NOTIFY syncStatusChanged FINAL)
    Q_PROPERTY(QVariantMap syncProgress READ syncProgressVariant NOTIFY syncProgressChanged FINAL)
    Q_PROPERTY(int syncTick READ syncTick NOTIFY syncTickChanged FINAL)

public:
    ~AccountRepository() override;

    // The process-wide repository. The first call creates it, publishes it and
    // then awaits its initialisation; a call made meanwhile gets the same, not
    // yet initialised object at once. Never fails.
    static QCoro::Task<AccountRepository *> instance();
    // The published instance, or null before the first instance() call.
    static AccountRepository *current();
    // Forgets the published instance (after a data wipe), so the next
    // instance() builds a new one from the then empty store. The old object
    // stays alive until the application ends.
    static void resetInstance();

    bool isRegistered() const { return m_isRegistered; }
    const QString &displayName() const { return m_displayName; }
    const std::optional<QString> &email() const { return m_email; }
    QString emailText() const { return m_email.value_or(QString()); }
    const QList<Ensemble> &ensembles() const { return m_ensembles; }
    const AccountContext &currentContext() const { return m_currentContext; }
    const std::optional<QByteArray> &avatarBytes() const { return m_avatarBytes; }
    QByteArray avatarBytesOrEmpty() const { return m_avatarBytes.value_or(QByteArray()); }
    const std::optional<EvictionNotice> &evictionNotice() const { return m_evictionNotice; }
    bool sessionExpired() const { return m_sessionExpired; }
    int pendingInviteCount() const { return m_pendingInviteCount; }
    int pendingJoinRequestCount() const { return m_pendingJoinRequestCount; }
    const std::optional<EnsembleSyncStatus> &syncStatus() const { return m_syncStatus; }
    const QHash<QString, SyncProgress> &syncProgress() const { return m_syncProgress; }
    int syncTick() const { return m_syncTick; }

    // Plain fields of flows in progress (not observable).
    std::optional<QString> pendingEmail;
    std::optional<QString> pendingAvatarPath;
    std::optional<QString> pendingResetEmail;

    // Sets the personal context and clears the sync status.
    Q_INVOKABLE void switchToLocal();
    // Takes the ensemble with that id, else the first one; throws StateError
    // "No ensembles available" when the list is empty.
    void switchToEnsemble(const QString &ensembleId);
    // The shell clears the notice before it shows it.
    Q_INVOKABLE void clearEvictionNotice() { setEvictionNotice(std::nullopt); }

    // The server client's reactions to "context_evicted" and
    // "ensemble_disabled": back to the personal context, the ensemble's local
    // copy dropped, one notice published.
    void handleContextEvicted();
    void handleEnsembleDisabled();

    // GET <base>/health answers 200 within 5 seconds; never throws.
    QCoro::Task<bool> checkServerReachable();

    // The one writer of the ensemble list (the ensemble list operations and
    // context loss use it); always publishes.
    void setEnsembles(QList<Ensemble> ensembles);
    void setSyncStatus(std::optional<EnsembleSyncStatus> status);
    void setSyncProgress(const QString &ensembleId, std::optional<SyncProgress> progress);

Q_SIGNALS:
    void isRegisteredChanged();
    void displayNameChanged();
    void emailChanged();
    void ensemblesChanged();
    void currentContextChanged();
    void avatarBytesChanged();
    void evictionNoticeChanged();
    void sessionExpiredChanged();
    void pendingInviteCountChanged();
    void pendingJoinRequestCountChanged();
    void syncStatusChanged();
    void syncProgressChanged();
    void syncTickChanged();

protected:
    AccountRepository();

private:
    QCoro::Task<> _initialize();
    QCoro::Task<> refreshPendingJoinRequests();
    QCoro::Task<> activateEnsemble(QString ensembleId);
    QCoro::Task<> refreshSyncStatus(QString ensembleId);
    QCoro::Task<> activateAndRefresh(QString ensembleId);
    void leaveLostContext(ContextLossReason reason);

    void setRegistered(bool v);
    void setDisplayName(const QString &v);
    void setEmail(std::optional<QString> v);
    void setCurrentContext(const AccountContext &v);
    void setAvatarBytes(std::optional<QByteArray> v);
    void setEvictionNotice(std::optional<EvictionNotice> v);

    QVariant evictionNoticeVariant() const;
    QVariant syncStatusVariant() const;
    QVariantMap syncProgressVariant() const;

    bool m_isRegistered = false;
    QString m_displayName;
    std::optional<QString> m_email;
    QList<Ensemble> m_ensembles;
    AccountContext m_currentContext = AccountContext::personal();
    std::optional<QByteArray> m_avatarBytes;
    std::optional<EvictionNotice> m_evictionNotice;
    bool m_sessionExpired = false;
    int m_pendingInviteCount = 0;
    int m_pendingJoinRequestCount = 0;
    std::optional<EnsembleSyncStatus> m_syncStatus;
    QHash<QString, SyncProgress> m_syncProgress;
    int m_syncTick = 0;
};
