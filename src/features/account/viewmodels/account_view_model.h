// The screens' door to the account repository: its getters are the
// repository's own values and its operations forward under the same names,
// with the repository's results and failures unchanged.
#pragma once

#include "data/account/repositories/account_repository.h"
#include "data/account/repositories/ensemble_repository.h"
#include "data/account/repositories/ensemble_repository_source.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AccountViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(AccountRepository *repository READ repository CONSTANT FINAL)
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged FINAL)
    // The repository's texts in their display form (core/util/display_text.h).
    Q_PROPERTY(QString displayName READ shownDisplayName NOTIFY displayNameChanged FINAL)
    Q_PROPERTY(QString email READ shownEmail NOTIFY emailChanged FINAL)
    Q_PROPERTY(QList<Ensemble> ensembles READ ensembles NOTIFY ensemblesChanged FINAL)
    Q_PROPERTY(AccountContext currentContext READ currentContext NOTIFY currentContextChanged FINAL)
    // The current context's ensemble id ("" in the personal context) and
    // whether this account administers it (its role is "admin").
    Q_PROPERTY(QString currentEnsembleId READ currentEnsembleId NOTIFY currentContextChanged FINAL)
    Q_PROPERTY(bool isCurrentEnsembleAdmin READ isCurrentEnsembleAdmin NOTIFY currentContextChanged FINAL)
    Q_PROPERTY(QByteArray avatarBytes READ avatarBytes NOTIFY avatarBytesChanged FINAL)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged FINAL)
    Q_PROPERTY(QVariant syncStatus READ syncStatus NOTIFY syncStatusChanged FINAL)
    Q_PROPERTY(QVariantMap syncProgress READ syncProgress NOTIFY syncProgressChanged FINAL)
    // The open ensemble context's repository (its database and parts); null
    // in the personal context and while the scope is still opening.
    Q_PROPERTY(EnsembleRepository *ensembleRepository READ ensembleRepository NOTIFY ensembleRepositoryChanged FINAL)
public:
    // In QML: over the repository of its root, taken in classBegin() (the
    // application root has awaited it before any page exists).
    explicit AccountViewModel(QObject *parent = nullptr);
    AccountViewModel(AccountRepository *repository, QObject *parent);

    static std::unique_ptr<AccountViewModel> of(AccountRepository *repository);
    // For a screen that QML made: a view model over its root's account,
    // taken without awaiting (the application root has awaited the account
    // before any page exists), so that the screen subscribes to the syncs
    // before its first await. Null when no root serves the screen or no
    // account exists yet. Shared with the screen's work that outlives it;
    // held under the repository, so that whoever ends the account can tell
    // when that work is over (no view model left under it) and none outlives it.
    static std::shared_ptr<AccountViewModel> forScreen(const QObject *screen);
    // A view model over the account of the root that serves `screen`, awaited
    // (AccountHolder::repositoryOf); throws StateError when no root serves it.
    // When the root holds its account already it answers without suspending,
    // so that a screen subscribes to the syncs before anything else runs.
    static QCoro::Task<std::unique_ptr<AccountViewModel>> create(const QObject *screen);

    void classBegin() override;
    void componentComplete() override {}

    // The ensemble repository is the one `scope` lends (none for null): the
    // account scope's current state's. One that QML made follows its root's
    // scope, one for a screen (forScreen, create) the scope of the screen's root.
    void followScope(EnsembleRepositorySource *scope);

    AccountRepository *repository() const { return m_repository.data(); }
    bool isRegistered() const { return m_repository && m_repository->isRegistered(); }
    QString displayName() const { return m_repository ? m_repository->displayName() : QString(); }
    QString email() const { return m_repository ? m_repository->emailText() : QString(); }
    QString shownDisplayName() const { return m_repository ? m_repository->shownDisplayName() : QString(); }
    QString shownEmail() const { return m_repository ? m_repository->shownEmail() : QString(); }
    QList<Ensemble> ensembles() const { return m_repository ? m_repository->ensembles() : QList<Ensemble>(); }
    AccountContext currentContext() const
    {
        return m_repository ? m_repository->currentContext() : AccountContext::personal();
    }
    QString currentEnsembleId() const { return currentContext().ensembleId(); }
    bool isCurrentEnsembleAdmin() const
    {
        const AccountContext context = currentContext();
        return context.isEnsemble() && context.hasEnsemble() && context.ensemble()->isAdmin();
    }
    QByteArray avatarBytes() const { return m_repository ? m_repository->avatarBytesOrEmpty() : QByteArray(); }
    bool sessionExpired() const { return m_repository && m_repository->sessionExpired(); }
    QVariant syncStatus() const { return m_repository ? m_repository->property("syncStatus") : QVariant(); }
    QVariantMap syncProgress() const
    {
        return m_repository ? m_repository->property("syncProgress").toMap() : QVariantMap();
    }
    EnsembleRepository *ensembleRepository() const;
    std::optional<QString> pendingEmail() const
    {
        return m_repository ? m_repository->session().pendingEmail() : std::nullopt;
    }

    Q_INVOKABLE void switchToLocal();
    // C++ callers get the repository's StateError; QML gets "" or the error text.
    void switchToEnsemble(const QString &ensembleId);
    Q_INVOKABLE QString trySwitchToEnsemble(const QString &ensembleId);

    // Sends only the members that are given.
    QCoro::Task<> updateMember(QString ensembleId, QString memberId, std::optional<QString> displayName = std::nullopt,
                               std::optional<QString> role = std::nullopt);

    QCoro::Task<> signIn(QString email, QString password);
    QCoro::Task<> signOut();
    QCoro::Task<> deleteAccount(QString password);
    QCoro::Task<> beginRegistration(QString displayName, QString email, QString password, std::optional<QString> avatarPath = std::nullopt);
    QCoro::Task<> resendRegistrationCode();
    QCoro::Task<> completeRegistration(QString code);
    QCoro::Task<> beginPasswordReset(QString email);
    QCoro::Task<> resendPasswordResetCode();
    QCoro::Task<> completePasswordReset(QString code, QString newPassword);
    QCoro::Task<> updateDisplayName(QString name);
    QCoro::Task<> updateAvatar(QString path);
    QCoro::Task<std::optional<QByteArray>> ensembleAvatarBytes(QString ensembleId);
    QCoro::Task<std::optional<QByteArray>> memberAvatarBytes(QString ensembleId, QString memberId);
    QCoro::Task<std::optional<QByteArray>> joinRequestAvatarBytes(QString ensembleId, QString requestId);
    QCoro::Task<> deleteEnsembleOnServer(QString ensembleId);
    QCoro::Task<> leaveEnsembleOnServer(QString ensembleId);
    QCoro::Task<> updateEnsembleProfile(QString ensembleId, std::optional<QString> name, std::optional<QString> email, std::optional<QString> avatarPath);
    QCoro::Task<SubscriptionInfo> getSubscription(QString ensembleId);
    QCoro::Task<EnsembleUsage> getUsage(QString ensembleId);
    QCoro::Task<QList<MyInvite>> myInvites();
    QCoro::Task<> acceptInvite(QString inviteId);
    QCoro::Task<> declineInvite(QString inviteId);
    QCoro::Task<QList<MyJoinRequest>> myJoinRequests();
    QCoro::Task<MyJoinRequest> redeemJoinCode(QString code);
    QCoro::Task<JoinToken> joinToken(QString ensembleId);
    QCoro::Task<JoinToken> regenerateJoinToken(QString ensembleId);
    QCoro::Task<QList<RemoteMember>> listMembers(QString ensembleId);
    QCoro::Task<> removeMember(QString ensembleId, QString memberId);
    QCoro::Task<> setMemberParts(QString ensembleId, QString memberId, QStringList partIds);
    QCoro::Task<> setMemberSetlists(QString ensembleId, QString memberId, QStringList setlistIds);
    QCoro::Task<QList<RemoteInvite>> listInvites(QString ensembleId);
    QCoro::Task<RemoteInvite> createInvite(QString ensembleId, QString email, QString role);
    QCoro::Task<> revokeInvite(QString ensembleId, QString inviteId);
    QCoro::Task<QList<JoinRequest>> listJoinRequests(QString ensembleId);
    QCoro::Task<QString> acceptJoinRequest(QString ensembleId, QString requestId, QString role);
    QCoro::Task<> rejectJoinRequest(QString ensembleId, QString requestId);
    QCoro::Task<QList<EnsemblePart>> listParts(QString ensembleId);
    QCoro::Task<EnsemblePart> addPart(QString ensembleId, QString name);
    QCoro::Task<> renamePart(QString ensembleId, QString partId, QString name);
    QCoro::Task<> deletePart(QString ensembleId, QString partId);
    QCoro::Task<> reorderParts(QString ensembleId, QStringList partIds);
    QCoro::Task<QList<RemoteTitle>> listTitles(QString ensembleId);
    QCoro::Task<TitleWithFiles> getTitle(QString ensembleId, QString titleId);
    QCoro::Task<RemoteTitle> createTitle(QString ensembleId, QString name);
    QCoro::Task<> renameTitle(QString ensembleId, QString titleId, QString name);
    QCoro::Task<> deleteTitle(QString ensembleId, QString titleId);
    QCoro::Task<QList<RemoteSetlist>> listSetlists(QString ensembleId);
    QCoro::Task<SetlistWithItems> getSetlist(QString ensembleId, QString setlistId);
    QCoro::Task<RemoteSetlist> createSetlist(QString ensembleId, QString name);
    QCoro::Task<> renameSetlist(QString ensembleId, QString setlistId, QString name);
    QCoro::Task<> deleteSetlist(QString ensembleId, QString setlistId);
    QCoro::Task<> setSetlistItems(QString ensembleId, QString setlistId, QStringList titleIds);

    // The ensemble sync and the offline cache (through the repository's one
    // EnsembleSync and EnsembleContent).
    QCoro::Task<QVariantMap> syncEnsemble(QString ensembleId);
    QCoro::Task<SyncPreview> previewSync(QString ensembleId);
    QCoro::Task<> refreshSyncStatus(QString ensembleId);
    QCoro::Task<std::optional<QString>> lastSyncedAt(QString ensembleId);
    QCoro::Task<int> missingFiles(QString ensembleId);
    QCoro::Task<QList<RemoteTitle>> cachedTitles(QString ensembleId);
    QCoro::Task<TitleWithFiles> cachedTitle(QString ensembleId, QString titleId);
    QCoro::Task<QList<RemoteSetlist>> cachedSetlists(QString ensembleId);
    QCoro::Task<SetlistWithItems> cachedSetlist(QString ensembleId, QString setlistId);
    QCoro::Task<QList<EnsemblePart>> cachedParts(QString ensembleId);
    QCoro::Task<QHash<QString, QString>> cachedTitleNames(QString ensembleId);
    QCoro::Task<QSet<QString>> cachedRemovedTitleIds(QString ensembleId);
    QCoro::Task<QSet<QString>> cachedNoPartTitleIds(QString ensembleId);
    QCoro::Task<QSet<QString>> cachedTacetTitleIds(QString ensembleId);
    QCoro::Task<TacetMap> cachedTacets(QString ensembleId);
    QCoro::Task<QStringList> cachedMyPartIds(QString ensembleId);
    QCoro::Task<std::optional<QString>> lastOpenedReader(QString ensembleId);
    QCoro::Task<> setLastOpenedReader(QString ensembleId, QString text);
    QCoro::Task<std::optional<QString>> lastSelectedPart(QString ensembleId);
    QCoro::Task<> setLastSelectedPart(QString ensembleId, QString partId);
    QCoro::Task<QByteArray> fileBytes(QString fileId, QString blobSha);
    QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> ensembleDatabase(QString ensembleId);

    // Calls back after every completed sync (not for the syncs before the
    // call); the result ends the subscription.
    std::function<void()> onSynced(std::function<void()> callback);

Q_SIGNALS:
    void isRegisteredChanged();
    void displayNameChanged();
    void emailChanged();
    void ensemblesChanged();
    void currentContextChanged();
    void avatarBytesChanged();
    void sessionExpiredChanged();
    // A login was adopted: what failed for want of a session may load again.
    void signedIn();
    void syncStatusChanged();
    void syncProgressChanged();
    void ensembleRepositoryChanged();
    // After every completed sync (QML's form of onSynced).
    void synced();

private:
    void wire();
    // The repository, or StateError when it went away (after a data wipe).
    AccountRepository &repo() const;

    QPointer<AccountRepository> m_repository;
    QPointer<EnsembleRepositorySource> m_scope;
    QMetaObject::Connection m_scopeChanges;
};
