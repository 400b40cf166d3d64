// The holder of the account and ensemble state (one at a time, held by the
// composition root's AccountHolder), and the door
// through which every server operation of the application runs. The work
// itself is done in rooms the repository owns (the session, the pictures, the
// ensemble list, the sync, the content reads, the administration); what stays
// here is what they share: the server client, the published values, the
// working context and its loss. Every
// observable value is a property with a change signal; setting a value equal
// to the current one notifies nobody (lists and maps always notify).
#pragma once

#include "core/util/display_text.h"
#include "data/account/models/account_context.h"
#include "data/account/models/ensemble.h"
#include "data/account/models/ensemble_sync_status.h"
#include "data/account/models/eviction_notice.h"
#include "data/account/models/sync_progress.h"
#include "data/account/repositories/account_options.h"
#include "data/account/repositories/account_pictures.h"
#include "data/account/repositories/account_session.h"
#include "data/account/repositories/ensemble_admin.h"
#include "data/account/repositories/ensemble_content.h"
#include "data/account/repositories/ensemble_host.h"
#include "data/account/repositories/ensemble_list.h"
#include "data/account/repositories/ensemble_sync.h"
#include "data/api/auth_api.h"
#include "data/api/blobs_api.h"
#include "data/api/ensemble_api.h"
#include "data/api/invites_api.h"
#include "data/api/members_api.h"
#include "data/api/parts_api.h"
#include "data/api/setlists_api.h"
#include "data/api/sync_api.h"
#include "data/api/titles_api.h"
#include "data/api/token_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;

class AccountRepository : public QObject, public EnsembleHost {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AccountRepository is built by the composition root")
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged FINAL)
    // The server's texts in their display form (core/util/display_text.h).
    Q_PROPERTY(QString displayName READ shownDisplayName NOTIFY displayNameChanged FINAL)
    Q_PROPERTY(QString email READ shownEmail NOTIFY emailChanged FINAL)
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

    // Built by the root's AccountHolder, which initialises it; a test may
    // build its own over a fake server.
    explicit AccountRepository(AccountOptions options = {});
    // Replaces the sync entry points the repository was built with.
    void setSyncEntryPoints(AccountSyncEntryPoints entryPoints);
    // The account of the root that serves the screen (made by its QML or handed
    // the root); null when no root serves it or no repository exists yet.
    static AccountRepository *of(const QObject *screen);

    bool isRegistered() const { return m_isRegistered; }
    const QString &displayName() const { return m_displayName; }
    const std::optional<QString> &email() const { return m_email; }
    QString emailText() const { return m_email.value_or(QString()); }
    QString shownDisplayName() const { return displayText(m_displayName); }
    QString shownEmail() const { return displayText(emailText()); }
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

    // The server client and the endpoint families, made on first use.
    ApiClient *api();
    const std::shared_ptr<TokenStore> &tokenStore() const { return m_tokenStore; }
    // The protected store the account keeps its tokens and profile in.
    const SecureStorage &secureStorage() const { return m_store; }
    // The database files the account keeps its pictures and ensembles in;
    // StateError when it was built without them.
    const Databases &databases() const override;
    AuthApi &authApi();
    EnsembleApi &ensembleApi();
    PartsApi &partsApi();
    TitlesApi &titlesApi();
    BlobsApi &blobsApi();
    SetlistsApi &setlistsApi();
    InvitesApi &invitesApi();
    MembersApi &membersApi();
    SyncApi &syncApi();

    // The one sync of the process's ensembles, and the reads of their offline
    // caches (with the server as fallback), chart bytes, tacet marks and file
    // slots. Both live as long as the repository; the screens reach them
    // through AccountViewModel, the title editor calls content() directly.
    EnsembleSync &ensembleSync();
    EnsembleContent &content();
    // The administration of ensembles and memberships over the endpoint
    // families (the admin pages, the hub's invitations and join requests).
    EnsembleAdmin &admin();
    // The rooms of the account itself: the session (sign-in, the profile, the
    // registration and reset flows), the pictures, and the ensemble list with
    // its badges. Each lives as long as the repository and publishes what it
    // changes through the repository's values.
    AccountSession &session();
    AccountPictures &pictures();
    EnsembleList &ensembleList();
    // A new handle on the ensemble's offline cache; throws InvalidEnsembleId
    // for an id that may not name a file.
    EnsembleCache cacheFor(const QString &ensembleId) const;

    // GET <base>/health answers 200 within 5 seconds; never throws.
    QCoro::Task<bool> checkServerReachable();

    // --- contexts ---------------------------------------------------------
    // Sets the personal context and clears the sync status.
    Q_INVOKABLE void switchToLocal();
    // Throws StateError "No ensembles available" when the list is empty, and
    // StateError "This ensemble is not on this device." for an id it does
    // not hold; nothing changes then.
    void switchToEnsemble(const QString &ensembleId);
    // Tells the server this device works in the ensemble; failures ignored.
    QCoro::Task<> activateEnsemble(QString ensembleId);
    // The shell clears the notice before it shows it.
    Q_INVOKABLE void clearEvictionNotice() { setEvictionNotice(std::nullopt); }
    // The reactions to "context_evicted" and "ensemble_disabled" while in the
    // current context: back to the personal context, the ensemble's local
    // copy dropped, one notice published.
    void handleContextEvicted();
    void handleEnsembleDisabled();
    // The server client's reactions, told the path of the request whose
    // reply carried the code: a reply about another ensemble than the
    // current one only logs.
    void handleContextEvictedReply(const QString &requestPath);
    void handleEnsembleDisabledReply(const QString &requestPath);
    // The ensemble a request path is about ("/v1/ensembles/<id>/..."), none
    // for a path that names none.
    static std::optional<QString> ensembleOfRequest(const QString &requestPath);

    // --- state the sync and the shell write ---------------------------------
    // The one writer of the ensemble list; always publishes.
    void setEnsembles(QList<Ensemble> ensembles);
    void setSyncStatus(std::optional<EnsembleSyncStatus> status);
    void setSyncProgress(const QString &ensembleId, std::optional<SyncProgress> progress);
    // After every completed sync.
    void raiseSyncTick() override;
    // After a change this device made succeeded: the current ensemble's
    // badge shows that its copy is behind, without asking the server.
    void noteServerChange(const QString &ensembleId) override;
    // Reads the ensemble's sync state and publishes it when the ensemble is
    // (and stays) the current one; never throws.
    QCoro::Task<> refreshSyncStatus(QString ensembleId);

    // What the sync reads of the account state and publishes into it.
    QString currentEnsembleId() const override { return m_currentContext.ensembleId(); }
    bool knowsEnsemble(const QString &ensembleId) const override;
    void publishSyncStatus(std::optional<EnsembleSyncStatus> status) override { setSyncStatus(std::move(status)); }
    void publishSyncProgress(const QString &ensembleId, std::optional<SyncProgress> progress) override
    {
        setSyncProgress(ensembleId, std::move(progress));
    }

Q_SIGNALS:
    void isRegisteredChanged();
    void displayNameChanged();
    void emailChanged();
    void ensemblesChanged();
    void currentContextChanged();
    void avatarBytesChanged();
    void evictionNoticeChanged();
    void sessionExpiredChanged();
    // A login was adopted (sign-in, finished registration or password reset):
    // screens that failed for want of a session may load again.
    void signedIn();
    void pendingInviteCountChanged();
    void pendingJoinRequestCountChanged();
    void syncStatusChanged();
    void syncProgressChanged();
    void syncTickChanged();
    // The device is about to delete this ensemble's database file: the
    // context is already personal, and whoever still holds repositories on
    // that file disposes them now.
    void releasingEnsemble(const QString &ensembleId);

private:
    // The holder initialises the repositories it builds.
    friend class AccountHolder;
    // The rooms write the values they own through the private setters.
    friend class AccountSession;
    friend class AccountPictures;
    friend class EnsembleList;

    QCoro::Task<> _initialize();
    QCoro::Task<> activateAndRefresh(QString ensembleId);
    void syncOnJoin(const QString &ensembleId);
    void stopSync(const QString &ensembleId);
    void leaveLostContext(ContextLossReason reason);
    // Switches away from the ensemble when it is current and lets its
    // repositories go, before anything touches its file.
    void releaseEnsemble(const QString &ensembleId);
    void deleteEnsembleFileInBackground(const QString &ensembleId);

    // The account generation: raised by every sign-in and sign-out, so that
    // background work can tell whether the account it started for is still
    // the one on the device.
    bool stillGeneration(quint64 generation) const { return generation == m_accountGeneration; }

    void setRegistered(bool v);
    void setDisplayName(const QString &v);
    void setEmail(std::optional<QString> v);
    void setCurrentContext(const AccountContext &v);
    // Replaces the held context even when it equals the new one (a fresher
    // copy of the same ensemble); listeners that rebuild compare by key.
    void replaceCurrentContext(const AccountContext &v);
    void setAvatarBytes(std::optional<QByteArray> v);
    void setEvictionNotice(std::optional<EvictionNotice> v);
    void setSessionExpired(bool v);
    void setPendingInviteCount(int v);
    void setPendingJoinRequestCount(int v);

    QVariant evictionNoticeVariant() const;
    QVariant syncStatusVariant() const;
    QVariantMap syncProgressVariant() const;

    const SecureStorage m_store;
    const std::optional<Databases> m_databases;
    std::shared_ptr<TokenStore> m_tokenStore = std::make_shared<TokenStore>(m_store);
    ApiClient *m_api = nullptr;
    std::unique_ptr<AuthApi> m_authApi;
    std::unique_ptr<EnsembleApi> m_ensembleApi;
    std::unique_ptr<PartsApi> m_partsApi;
    std::unique_ptr<TitlesApi> m_titlesApi;
    std::unique_ptr<BlobsApi> m_blobsApi;
    std::unique_ptr<SetlistsApi> m_setlistsApi;
    std::unique_ptr<InvitesApi> m_invitesApi;
    std::unique_ptr<MembersApi> m_membersApi;
    std::unique_ptr<SyncApi> m_syncApi;
    AccountSyncEntryPoints m_sync;
    // Made with the server client (they keep its pointer).
    EnsembleSync *m_ensembleSync = nullptr;
    std::unique_ptr<EnsembleContent> m_content;
    EnsembleAdmin *m_admin = nullptr;
    AccountSession *m_session = nullptr;
    AccountPictures *m_pictures = nullptr;
    EnsembleList *m_ensembleList = nullptr;
    const AccountLimits m_limits;
    const std::optional<ApiEndpoint> m_endpoint;
    quint64 m_accountGeneration = 0;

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
