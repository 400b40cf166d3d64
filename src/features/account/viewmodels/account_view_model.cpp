/*
 * Gives pages one object in front of the account repository: its signals are re-emitted here, and
 * calls are handed to the part of the repository that does the work, such as session(), admin() or
 * content(). An instance gets its repository first, then wire() connects the signals, and
 * followScope() adds the source of the ensemble repository where there is one. The server and
 * cache calls are coroutines that fetch the repository through repo() as they begin, so a missing
 * one ends them with a StateError. Their parameters are taken by value because the coroutine frame
 * must own them while the request is suspended.
 */
#include "features/account/viewmodels/account_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "data/account/repositories/account_holder.h"

AccountViewModel::AccountViewModel(QObject *parent) : QObject(parent) {}

// The path of an instance made by QML, which calls this before it sets the object's properties.
// The repository must be looked up before wire(), which connects nothing when there is none.
void AccountViewModel::classBegin()
{
    m_repository = AccountRepository::of(this);
    wire();
    followScope(serviceFor<EnsembleRepositorySource>(this));
}

// Follows no scope yet: until followScope() is called, ensembleRepository() has no source to ask.
AccountViewModel::AccountViewModel(AccountRepository *repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
    wire();
}

// The result has no QObject parent, so the unique_ptr is its sole owner.
std::unique_ptr<AccountViewModel> AccountViewModel::of(AccountRepository *repository)
{
    return std::make_unique<AccountViewModel>(repository, nullptr);
}

// For a screen whose repository is there already; it returns null rather than waiting, unlike
// create().
std::shared_ptr<AccountViewModel> AccountViewModel::forScreen(const QObject *screen)
{
    AccountRepository *repository = AccountRepository::of(screen);
    if (!repository)
        return nullptr;
    // The repository is the parent, so the view model ends with it at the latest, even while
    // shared pointers to it remain. Holders must not use it beyond the repository's life.
    QPointer<AccountViewModel> vm = new AccountViewModel(repository, repository);
    vm->followScope(serviceFor<EnsembleRepositorySource>(screen));
    // The deleter goes through the QPointer: if the repository has already deleted its child, the
    // pointer is null and the delete does nothing, where a plain delete would free the object
    // twice.
    return std::shared_ptr<AccountViewModel>(vm.data(), [vm](AccountViewModel *) { delete vm.data(); });
}

QCoro::Task<std::unique_ptr<AccountViewModel>> AccountViewModel::create(const QObject *screen)
{
    // Looked up before the wait because the screen may be gone after it. The QPointer turns null
    // if the source itself is destroyed meanwhile, and followScope() accepts null.
    QPointer<EnsembleRepositorySource> scope = serviceFor<EnsembleRepositorySource>(screen);
    AccountRepository *repository = co_await AccountHolder::repositoryOf(screen);
    std::unique_ptr<AccountViewModel> vm = of(repository);
    vm->followScope(scope);
    co_return vm;
}

// Replaces the followed source; null stops following. The change signal is sent even when the
// source is the same, so listeners read ensembleRepository() afresh after each call.
void AccountViewModel::followScope(EnsembleRepositorySource *scope)
{
    // Without this, a source that was replaced would go on announcing changes here. On a
    // connection that was never made it has no effect.
    disconnect(m_scopeChanges);
    m_scope = scope;
    if (scope)
        m_scopeChanges = connect(scope, &EnsembleRepositorySource::ensembleRepositoryChanged, this,
                                 &AccountViewModel::ensembleRepositoryChanged);
    Q_EMIT ensembleRepositoryChanged();
}

// To be called once per object: a second call would connect the same pairs again and each change
// would be announced twice. Qt drops the connections when either side is destroyed.
void AccountViewModel::wire()
{
    if (!m_repository)
        return;
    auto *r = m_repository.data();
    connect(r, &AccountRepository::isRegisteredChanged, this, &AccountViewModel::isRegisteredChanged);
    connect(r, &AccountRepository::displayNameChanged, this, &AccountViewModel::displayNameChanged);
    connect(r, &AccountRepository::emailChanged, this, &AccountViewModel::emailChanged);
    connect(r, &AccountRepository::ensemblesChanged, this, &AccountViewModel::ensemblesChanged);
    connect(r, &AccountRepository::currentContextChanged, this, &AccountViewModel::currentContextChanged);
    connect(r, &AccountRepository::avatarBytesChanged, this, &AccountViewModel::avatarBytesChanged);
    connect(r, &AccountRepository::sessionExpiredChanged, this, &AccountViewModel::sessionExpiredChanged);
    connect(r, &AccountRepository::signedIn, this, &AccountViewModel::signedIn);
    connect(r, &AccountRepository::syncStatusChanged, this, &AccountViewModel::syncStatusChanged);
    connect(r, &AccountRepository::syncProgressChanged, this, &AccountViewModel::syncProgressChanged);
    // The one signal that changes its name on the way: a step of the sync counter is announced
    // here as synced.
    connect(r, &AccountRepository::syncTickChanged, this, &AccountViewModel::synced);
}

// Without a repository this does nothing, whereas switchToEnsemble() throws.
void AccountViewModel::switchToLocal()
{
    if (m_repository)
        m_repository->switchToLocal();
}

void AccountViewModel::switchToEnsemble(const QString &ensembleId)
{
    if (!m_repository)
        throw StateError(QStringLiteral("No ensembles available"));
    m_repository->switchToEnsemble(ensembleId);
}

// The form of switchToEnsemble() for callers that cannot catch: an empty string means that the
// switch went through, anything else is the text to show. Exceptions not derived from
// std::exception still pass through.
QString AccountViewModel::trySwitchToEnsemble(const QString &ensembleId)
{
    try {
        switchToEnsemble(ensembleId);
        return {};
    } catch (const std::exception &e) {
        AppLog::warn(lcAccount, QStringLiteral("switch to ensemble failed"), std::current_exception());
        return userErrorText(e);
    }
}

// The gate for the calls below. Thrown inside a coroutine, the StateError does not leave the call
// itself; it is kept in the task and comes out where the caller awaits it.
AccountRepository &AccountViewModel::repo() const
{
    if (!m_repository)
        throw StateError(QStringLiteral("The account is not available."));
    return *m_repository;
}

// The two optional values go on as given, unset ones included. The ids are both plain strings, so
// a swapped pair would compile: the ensemble comes first, here and in the other calls that take
// two ids.
QCoro::Task<> AccountViewModel::updateMember(QString ensembleId, QString memberId, std::optional<QString> displayName,
                                             std::optional<QString> role)
{
    co_await repo().admin().updateMember(ensembleId, memberId, displayName, role);
}

// Sends no signal of its own; listeners get the repository's signedIn through wire().
QCoro::Task<> AccountViewModel::signIn(QString email, QString password)
{
    co_await repo().session().signIn(email, password);
}

// The repository pointer is kept, so this view model still serves calls after the sign-out.
QCoro::Task<> AccountViewModel::signOut()
{
    co_await repo().session().signOut();
}

QCoro::Task<> AccountViewModel::deleteAccount(QString password)
{
    co_await repo().session().deleteAccount(password);
}

// First of the registration steps. Nothing is stored in this object between them, so
// completeRegistration() needs only the code and may be called through another view model over the
// same repository.
QCoro::Task<> AccountViewModel::beginRegistration(QString displayName, QString email, QString password, std::optional<QString> avatarPath)
{
    co_await repo().session().beginRegistration(displayName, email, password, avatarPath);
}

QCoro::Task<> AccountViewModel::resendRegistrationCode()
{
    co_await repo().session().resendRegistrationCode();
}

QCoro::Task<> AccountViewModel::completeRegistration(QString code)
{
    co_await repo().session().completeRegistration(code);
}

// Works in steps like the registration: the address is given here alone, and
// completePasswordReset() takes just the code and the new password.
QCoro::Task<> AccountViewModel::beginPasswordReset(QString email)
{
    co_await repo().session().beginPasswordReset(email);
}

QCoro::Task<> AccountViewModel::resendPasswordResetCode()
{
    co_await repo().session().resendPasswordResetCode();
}

QCoro::Task<> AccountViewModel::completePasswordReset(QString code, QString newPassword)
{
    co_await repo().session().completePasswordReset(code, newPassword);
}

// The name is not trimmed or checked here; a caller that wants this must do it beforehand.
QCoro::Task<> AccountViewModel::updateDisplayName(QString name)
{
    co_await repo().session().updateDisplayName(name);
}

// Takes the path of a picture, not its bytes. Listeners hear of new bytes through the forwarded
// avatarBytesChanged.
QCoro::Task<> AccountViewModel::updateAvatar(QString path)
{
    co_await repo().session().updateAvatar(path);
}

// An unset result is an ordinary answer, while a failure is thrown from the await, so callers have
// to handle the two apart. Ensemble pictures come from pictures(); those of members and join
// requests come from admin().
QCoro::Task<std::optional<QByteArray>> AccountViewModel::ensembleAvatarBytes(QString ensembleId)
{
    co_return co_await repo().pictures().ensembleAvatarBytes(ensembleId);
}

QCoro::Task<std::optional<QByteArray>> AccountViewModel::memberAvatarBytes(QString ensembleId, QString memberId)
{
    co_return co_await repo().admin().memberAvatarBytes(ensembleId, memberId);
}

QCoro::Task<std::optional<QByteArray>> AccountViewModel::joinRequestAvatarBytes(QString ensembleId, QString requestId)
{
    co_return co_await repo().admin().joinRequestAvatarBytes(ensembleId, requestId);
}

QCoro::Task<> AccountViewModel::deleteEnsembleOnServer(QString ensembleId)
{
    co_await repo().ensembleList().deleteEnsembleOnServer(ensembleId);
}

QCoro::Task<> AccountViewModel::leaveEnsembleOnServer(QString ensembleId)
{
    co_await repo().ensembleList().leaveEnsembleOnServer(ensembleId);
}

// The order of the arguments changes on the way: name, email, picture come in, and picture, email,
// name go out. All three have the same type, so the compiler would not notice a mix-up. With the
// name "Choir" and the other two unset, the call below gets unset, unset, "Choir".
QCoro::Task<> AccountViewModel::updateEnsembleProfile(QString ensembleId, std::optional<QString> name, std::optional<QString> email, std::optional<QString> avatarPath)
{
    co_await repo().ensembleList().updateEnsembleProfile(ensembleId, avatarPath, email, name);
}

QCoro::Task<SubscriptionInfo> AccountViewModel::getSubscription(QString ensembleId)
{
    co_return co_await repo().admin().getSubscription(ensembleId);
}

QCoro::Task<EnsembleUsage> AccountViewModel::getUsage(QString ensembleId)
{
    co_return co_await repo().admin().getUsage(ensembleId);
}

// Invitations addressed to the user; those that an ensemble has sent are read with listInvites(),
// which needs the ensemble's id.
QCoro::Task<QList<MyInvite>> AccountViewModel::myInvites()
{
    co_return co_await repo().admin().myInvites();
}

QCoro::Task<> AccountViewModel::acceptInvite(QString inviteId)
{
    co_await repo().admin().acceptInvite(inviteId);
}

QCoro::Task<> AccountViewModel::declineInvite(QString inviteId)
{
    co_await repo().admin().declineInvite(inviteId);
}

// The user's own requests to join, as opposed to listJoinRequests(), which reads those made to one
// ensemble.
QCoro::Task<QList<MyJoinRequest>> AccountViewModel::myJoinRequests()
{
    co_return co_await repo().admin().myJoinRequests();
}

// Takes no ensemble id: the code alone says where to join, and the resulting request is returned.
QCoro::Task<MyJoinRequest> AccountViewModel::redeemJoinCode(QString code)
{
    co_return co_await repo().admin().redeemJoinCode(code);
}

QCoro::Task<JoinToken> AccountViewModel::joinToken(QString ensembleId)
{
    co_return co_await repo().admin().joinToken(ensembleId);
}

QCoro::Task<JoinToken> AccountViewModel::regenerateJoinToken(QString ensembleId)
{
    co_return co_await repo().admin().regenerateJoinToken(ensembleId);
}

QCoro::Task<QList<RemoteMember>> AccountViewModel::listMembers(QString ensembleId)
{
    co_return co_await repo().admin().listMembers(ensembleId);
}

QCoro::Task<> AccountViewModel::removeMember(QString ensembleId, QString memberId)
{
    co_await repo().admin().removeMember(ensembleId, memberId);
}

// The list is handed over whole, with its order, duplicates or emptiness untouched.
QCoro::Task<> AccountViewModel::setMemberParts(QString ensembleId, QString memberId, QStringList partIds)
{
    co_await repo().admin().setMemberParts(ensembleId, memberId, partIds);
}

QCoro::Task<> AccountViewModel::setMemberSetlists(QString ensembleId, QString memberId, QStringList setlistIds)
{
    co_await repo().admin().setMemberSetlists(ensembleId, memberId, setlistIds);
}

QCoro::Task<QList<RemoteInvite>> AccountViewModel::listInvites(QString ensembleId)
{
    co_return co_await repo().admin().listInvites(ensembleId);
}

QCoro::Task<RemoteInvite> AccountViewModel::createInvite(QString ensembleId, QString email, QString role)
{
    co_return co_await repo().admin().createInvite(ensembleId, email, role);
}

QCoro::Task<> AccountViewModel::revokeInvite(QString ensembleId, QString inviteId)
{
    co_await repo().admin().revokeInvite(ensembleId, inviteId);
}

QCoro::Task<QList<JoinRequest>> AccountViewModel::listJoinRequests(QString ensembleId)
{
    co_return co_await repo().admin().listJoinRequests(ensembleId);
}

// Unlike rejectJoinRequest(), this needs a role and hands a string back from the repository.
QCoro::Task<QString> AccountViewModel::acceptJoinRequest(QString ensembleId, QString requestId, QString role)
{
    co_return co_await repo().admin().acceptJoinRequest(ensembleId, requestId, role);
}

QCoro::Task<> AccountViewModel::rejectJoinRequest(QString ensembleId, QString requestId)
{
    co_await repo().admin().rejectJoinRequest(ensembleId, requestId);
}

QCoro::Task<QList<EnsemblePart>> AccountViewModel::listParts(QString ensembleId)
{
    co_return co_await repo().admin().listParts(ensembleId);
}

QCoro::Task<EnsemblePart> AccountViewModel::addPart(QString ensembleId, QString name)
{
    co_return co_await repo().admin().addPart(ensembleId, name);
}

QCoro::Task<> AccountViewModel::renamePart(QString ensembleId, QString partId, QString name)
{
    co_await repo().admin().renamePart(ensembleId, partId, name);
}

QCoro::Task<> AccountViewModel::deletePart(QString ensembleId, QString partId)
{
    co_await repo().admin().deletePart(ensembleId, partId);
}

// Takes the ids in their new order. Nothing here checks that the list names each part of the
// ensemble once.
QCoro::Task<> AccountViewModel::reorderParts(QString ensembleId, QStringList partIds)
{
    co_await repo().admin().reorderParts(ensembleId, partIds);
}

// Reads through admin(); cachedTitles() gives the same type through content(), so a page can show
// either with the same code. The same pairing holds for titles with files, setlists and parts.
QCoro::Task<QList<RemoteTitle>> AccountViewModel::listTitles(QString ensembleId)
{
    co_return co_await repo().admin().listTitles(ensembleId);
}

QCoro::Task<TitleWithFiles> AccountViewModel::getTitle(QString ensembleId, QString titleId)
{
    co_return co_await repo().admin().getTitle(ensembleId, titleId);
}

QCoro::Task<RemoteTitle> AccountViewModel::createTitle(QString ensembleId, QString name)
{
    co_return co_await repo().admin().createTitle(ensembleId, name);
}

QCoro::Task<> AccountViewModel::renameTitle(QString ensembleId, QString titleId, QString name)
{
    co_await repo().admin().renameTitle(ensembleId, titleId, name);
}

QCoro::Task<> AccountViewModel::deleteTitle(QString ensembleId, QString titleId)
{
    co_await repo().admin().deleteTitle(ensembleId, titleId);
}

QCoro::Task<QList<RemoteSetlist>> AccountViewModel::listSetlists(QString ensembleId)
{
    co_return co_await repo().admin().listSetlists(ensembleId);
}

QCoro::Task<SetlistWithItems> AccountViewModel::getSetlist(QString ensembleId, QString setlistId)
{
    co_return co_await repo().admin().getSetlist(ensembleId, setlistId);
}

QCoro::Task<RemoteSetlist> AccountViewModel::createSetlist(QString ensembleId, QString name)
{
    co_return co_await repo().admin().createSetlist(ensembleId, name);
}

QCoro::Task<> AccountViewModel::renameSetlist(QString ensembleId, QString setlistId, QString name)
{
    co_await repo().admin().renameSetlist(ensembleId, setlistId, name);
}

QCoro::Task<> AccountViewModel::deleteSetlist(QString ensembleId, QString setlistId)
{
    co_await repo().admin().deleteSetlist(ensembleId, setlistId);
}

// The position of an id in the list is its only order information, so callers must pass the ids in
// the sequence they want.
QCoro::Task<> AccountViewModel::setSetlistItems(QString ensembleId, QString setlistId, QStringList titleIds)
{
    co_await repo().admin().setSetlistItems(ensembleId, setlistId, titleIds);
}

// Asked of the source on each call and not kept here, because the answer can change. Callers
// should read it again after ensembleRepositoryChanged; null means no source or none available
// from it.
EnsembleRepository *AccountViewModel::ensembleRepository() const
{
    return m_scope ? m_scope->ensembleRepository() : nullptr;
}

QCoro::Task<QVariantMap> AccountViewModel::syncEnsemble(QString ensembleId)
{
    co_return co_await repo().ensembleSync().syncEnsemble(ensembleId);
}

QCoro::Task<SyncPreview> AccountViewModel::previewSync(QString ensembleId)
{
    co_return co_await repo().ensembleSync().previewSync(ensembleId);
}

// Goes to the repository itself, not to ensembleSync(), and returns no status: listeners learn of
// changes through the forwarded syncStatusChanged.
QCoro::Task<> AccountViewModel::refreshSyncStatus(QString ensembleId)
{
    co_await repo().refreshSyncStatus(ensembleId);
}

// Unset is passed on as it comes, so callers must check before they use the text.
QCoro::Task<std::optional<QString>> AccountViewModel::lastSyncedAt(QString ensembleId)
{
    co_return co_await repo().ensembleSync().lastSyncedAt(ensembleId);
}

QCoro::Task<int> AccountViewModel::missingFiles(QString ensembleId)
{
    co_return co_await repo().ensembleSync().missingFiles(ensembleId);
}

QCoro::Task<QList<RemoteTitle>> AccountViewModel::cachedTitles(QString ensembleId)
{
    co_return co_await repo().content().cachedTitles(ensembleId);
}

QCoro::Task<TitleWithFiles> AccountViewModel::cachedTitle(QString ensembleId, QString titleId)
{
    co_return co_await repo().content().cachedTitle(ensembleId, titleId);
}

QCoro::Task<QList<RemoteSetlist>> AccountViewModel::cachedSetlists(QString ensembleId)
{
    co_return co_await repo().content().cachedSetlists(ensembleId);
}

QCoro::Task<SetlistWithItems> AccountViewModel::cachedSetlist(QString ensembleId, QString setlistId)
{
    co_return co_await repo().content().cachedSetlist(ensembleId, setlistId);
}

QCoro::Task<QList<EnsemblePart>> AccountViewModel::cachedParts(QString ensembleId)
{
    co_return co_await repo().content().cachedParts(ensembleId);
}

QCoro::Task<QHash<QString, QString>> AccountViewModel::cachedTitleNames(QString ensembleId)
{
    co_return co_await repo().content().cachedTitleNames(ensembleId);
}

QCoro::Task<QSet<QString>> AccountViewModel::cachedRemovedTitleIds(QString ensembleId)
{
    co_return co_await repo().content().cachedRemovedTitleIds(ensembleId);
}

QCoro::Task<QSet<QString>> AccountViewModel::cachedNoPartTitleIds(QString ensembleId)
{
    co_return co_await repo().content().cachedNoPartTitleIds(ensembleId);
}

QCoro::Task<QSet<QString>> AccountViewModel::cachedTacetTitleIds(QString ensembleId)
{
    co_return co_await repo().content().cachedTacetTitleIds(ensembleId);
}

QCoro::Task<TacetMap> AccountViewModel::cachedTacets(QString ensembleId)
{
    co_return co_await repo().content().cachedTacets(ensembleId);
}

QCoro::Task<QStringList> AccountViewModel::cachedMyPartIds(QString ensembleId)
{
    co_return co_await repo().content().cachedMyPartIds(ensembleId);
}

// Paired with setLastOpenedReader(): the text is opaque here, neither parsed nor checked on the
// way in or out.
QCoro::Task<std::optional<QString>> AccountViewModel::lastOpenedReader(QString ensembleId)
{
    co_return co_await repo().content().lastOpenedReader(ensembleId);
}

QCoro::Task<> AccountViewModel::setLastOpenedReader(QString ensembleId, QString text)
{
    co_await repo().content().setLastOpenedReader(ensembleId, text);
}

QCoro::Task<std::optional<QString>> AccountViewModel::lastSelectedPart(QString ensembleId)
{
    co_return co_await repo().content().lastSelectedPart(ensembleId);
}

QCoro::Task<> AccountViewModel::setLastSelectedPart(QString ensembleId, QString partId)
{
    co_await repo().content().setLastSelectedPart(ensembleId, partId);
}

// Takes no ensemble id, unlike its neighbours: the file id and the blobSha are all that is handed
// on.
QCoro::Task<QByteArray> AccountViewModel::fileBytes(QString fileId, QString blobSha)
{
    co_return co_await repo().content().fileBytes(fileId, blobSha);
}

// The caller gets a share in the database object, which therefore stays allocated at least as long
// as the returned pointer is held.
QCoro::Task<std::shared_ptr<SqliteEncryptedDb>> AccountViewModel::ensembleDatabase(QString ensembleId)
{
    co_return co_await repo().content().ensembleDatabase(ensembleId);
}

// Calls back after each later sync until the returned function is called or the view model or
// repository is destroyed. Dropping the returned function does not end the subscription.
std::function<void()> AccountViewModel::onSynced(std::function<void()> callback)
{
    // An empty function rather than a null one, so the caller can end the subscription without
    // checking.
    if (!m_repository)
        return [] {};
    // The counter only grows: any value other than the one noted now is a
    // sync that completed after the subscription.
    const int noted = m_repository->syncTick();
    QPointer<AccountRepository> repository = m_repository;
    // The connection has this object as its context, so the callback cannot run once the view
    // model is gone. With 4 noted, a signal while the counter is still 4 is ignored; at 5, and
    // again at 6, the callback runs.
    auto connection = connect(m_repository.data(), &AccountRepository::syncTickChanged, this,
                              [repository, noted, cb = std::move(callback)] {
                                  if (repository && repository->syncTick() != noted)
                                      cb();
                              });
    // Captures the connection alone and not this object, so it may be called after the view model
    // is gone, or twice; disconnecting an ended connection does nothing.
    return [connection] { QObject::disconnect(connection); };
}
