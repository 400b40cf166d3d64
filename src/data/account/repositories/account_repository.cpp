/*
 * Holds the account's state and connects the server client, the helper objects and the observers
 * of that state. The client and the helpers are created together by the first api() call, so code
 * must go through api() or an accessor before using a helper member; _initialize does this first.
 * Start-up restores the stored profile, then loads the tokens, then lets the server's answers
 * replace what was stored. State changes go through setters that store the value before they
 * signal, so a slot reads the new one. Replies about a lost ensemble arrive through the client's
 * callbacks and end in leaveLostContext.
 */
#include "data/account/repositories/account_repository.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/exceptions/app_exception.h"
#include "core/settings/app_preferences.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "data/account/repositories/account_holder.h"
#include "data/api/api_client.h"
#include "data/api/api_endpoint.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

// Only takes over the options. The client and its helpers wait for the first api() call, and
// stored values are read in _initialize.
AccountRepository::AccountRepository(AccountOptions options)
    : m_store(options.store),
      m_databases(options.databases),
      m_sync(std::move(options.sync)),
      m_limits(options.limits),
      m_endpoint(std::move(options.endpoint))
{
}
AccountRepository::~AccountRepository() = default;

AccountRepository *AccountRepository::of(const QObject *screen)
{
    AccountHolder *holder = serviceFor<AccountHolder>(screen);
    // Null has two causes: no root serves the object, or its holder has no repository at the
    // moment, as after a reset.
    return holder ? holder->current() : nullptr;
}

void AccountRepository::setSyncEntryPoints(AccountSyncEntryPoints entryPoints)
{
    m_sync = std::move(entryPoints);
}

// --- the server client ------------------------------------------------------

ApiClient *AccountRepository::api()
{
    // The client doubles as the mark that everything below has been built, so the helpers are
    // created exactly once.
    if (m_api)
        return m_api;
    m_api = new ApiClient(m_endpoint ? *m_endpoint : ApiEndpoint::fromBuild(), m_tokenStore, this);
    // The callbacks go through a weak pointer, so one that is invoked after the repository has
    // gone does nothing.
    QPointer self(this);
    m_api->onContextEvictedAt = [self](const QString &path) {
        if (self)
            self->handleContextEvictedReply(path);
    };
    m_api->onEnsembleDisabledAt = [self](const QString &path) {
        if (self)
            self->handleEnsembleDisabledReply(path);
    };
    m_api->onSessionExpired = [self] {
        if (self)
            self->setSessionExpired(true);
    };
    // m_api is already set at this point, so a helper calling api() while it is constructed gets
    // this client and does not start a second build.
    m_ensembleSync = new EnsembleSync(*this, m_api, this);
    m_content = std::make_unique<EnsembleContent>(*this, m_api);
    m_admin = new EnsembleAdmin(*this, this);
    m_session = new AccountSession(*this, this);
    m_pictures = new AccountPictures(*this, this);
    m_ensembleList = new EnsembleList(*this, this);
    return m_api;
}

EnsembleSync &AccountRepository::ensembleSync()
{
    // Called for its side effect: it creates the object that the next line dereferences. The
    // accessors below rely on the same step.
    api();
    return *m_ensembleSync;
}

EnsembleContent &AccountRepository::content()
{
    api();
    return *m_content;
}

EnsembleAdmin &AccountRepository::admin()
{
    api();
    return *m_admin;
}

AccountSession &AccountRepository::session()
{
    api();
    return *m_session;
}

AccountPictures &AccountRepository::pictures()
{
    api();
    return *m_pictures;
}

EnsembleList &AccountRepository::ensembleList()
{
    api();
    return *m_ensembleList;
}

const Databases &AccountRepository::databases() const
{
    if (!m_databases)
        throw StateError(QStringLiteral("The account was built without its database files."));
    return *m_databases;
}

EnsembleCache AccountRepository::cacheFor(const QString &ensembleId) const
{
    return EnsembleCache(databases(), ensembleId);
}

bool AccountRepository::knowsEnsemble(const QString &ensembleId) const
{
    for (const Ensemble &e : m_ensembles) {
        if (e.id() == ensembleId)
            return true;
    }
    return false;
}

// Defines a getter that creates its API object on first use and returns the same one from then on.
// The first call of authApi(), for example, also runs api() and so may build the client and all
// the helpers. The objects share that one client.
#define TAMBREL_API_FAMILY(Type, member, getter)                                                                   \
    Type &AccountRepository::getter()                                                                              \
    {                                                                                                              \
        if (!member)                                                                                               \
            member = std::make_unique<Type>(api());                                                                \
        return *member;                                                                                            \
    }
TAMBREL_API_FAMILY(AuthApi, m_authApi, authApi)
TAMBREL_API_FAMILY(EnsembleApi, m_ensembleApi, ensembleApi)
TAMBREL_API_FAMILY(PartsApi, m_partsApi, partsApi)
TAMBREL_API_FAMILY(TitlesApi, m_titlesApi, titlesApi)
TAMBREL_API_FAMILY(BlobsApi, m_blobsApi, blobsApi)
TAMBREL_API_FAMILY(SetlistsApi, m_setlistsApi, setlistsApi)
TAMBREL_API_FAMILY(InvitesApi, m_invitesApi, invitesApi)
TAMBREL_API_FAMILY(MembersApi, m_membersApi, membersApi)
TAMBREL_API_FAMILY(SyncApi, m_syncApi, syncApi)
#undef TAMBREL_API_FAMILY

QCoro::Task<bool> AccountRepository::checkServerReachable()
{
    co_return co_await api()->healthCheck();
}

// --- start-up -----------------------------------------------------------------

QCoro::Task<> AccountRepository::_initialize()
{
    QPointer self(this);
    // Creates m_ensembleList and m_pictures, which are used below without their accessors.
    api();
    // Subscriptions first, so the first values reach them as well.
    crash_reporting::reportUser(m_email);
    connect(this, &AccountRepository::emailChanged, this, [this] { crash_reporting::reportUser(m_email); });
    connect(this, &AccountRepository::currentContextChanged, this,
            [this] { runDetached(m_ensembleList->refreshPendingJoinRequests(), lcAccount, QStringLiteral("pending join requests")); });
    // setCurrentContext stays silent when the context does not change, so the first read is
    // started here and does not wait for the signal.
    runDetached(m_ensembleList->refreshPendingJoinRequests(), lcAccount, QStringLiteral("pending join requests"));

    // The stored profile (name, e-mail, registration flag) and the ensembles,
    // read at once: each is a round trip to the system's store, and the first
    // page waits for them, at most the limit in all. Each getter answers its
    // own failure with a default; one not answered in time counts as that.
    const QDeadlineTimer unwantedAfter(m_limits.storedProfile);
    // The four reads are started before any of them is awaited, so their times overlap: four reads
    // of 0.4 s each take about 0.4 s together and not 1.6 s.
    const auto nameRead = SharedTask<QString>::start(AppPreferences::getAccountName(m_store, unwantedAfter));
    const auto emailRead =
        SharedTask<std::optional<QString>>::start(AppPreferences::getAccountEmail(m_store, unwantedAfter));
    const auto registeredRead = SharedTask<bool>::start(AppPreferences::getAccountRegistered(m_store, unwantedAfter));
    const auto listRead =
        SharedTask<std::optional<QString>>::start(AppPreferences::getEnsemblesJson(m_store, unwantedAfter));
    co_await awaitAllWithin({nameRead.completion(), emailRead.completion(), registeredRead.completion(),
                             listRead.completion()},
                            m_limits.storedProfile);
    if (!self)
        co_return;
    // Looked at once after the wait. A single late read is enough for the warning, but the reads
    // that did finish are still used below.
    const bool answered = nameRead.isDone() && emailRead.isDone() && registeredRead.isDone() && listRead.isDone();
    if (!answered)
        AppLog::warn(lcAccount, QStringLiteral("the store did not answer within %1 ms; the stored profile is left "
                                               "out of this run")
                                    .arg(m_limits.storedProfile.count()));
    // Only finished reads are awaited, which yields their result without further waiting. Awaiting
    // a late one would hold up start-up beyond the limit.
    const bool registered = registeredRead.isDone() && co_await registeredRead.wait();
    const QString storedName = nameRead.isDone() ? co_await nameRead.wait() : QString();
    const std::optional<QString> storedEmail = emailRead.isDone() ? co_await emailRead.wait() : std::nullopt;
    const std::optional<QString> storedList = listRead.isDone() ? co_await listRead.wait() : std::nullopt;
    if (!self)
        co_return;
    // Name and e-mail count only together with the registration flag. If the name arrives in time
    // but the flag does not, registered is false and the name stays empty until the server
    // answers.
    setRegistered(registered);
    setDisplayName(registered ? storedName : QString());
    setEmail(registered ? storedEmail : std::nullopt);
    if (!registered && registeredRead.isDone()) {
        // Only the store's own "not registered" drops the user's picture; a
        // store that did not answer says nothing about the account.
        co_await AvatarStore::forApp(databases()).remove(AvatarOwner::user);
        if (!self)
            co_return;
    } else if (registered) {
        std::optional<QByteArray> own = co_await m_pictures->_loadOwnAvatar();
        if (!self)
            co_return;
        setAvatarBytes(std::move(own));
    }

    // The list is applied whatever the registration flag says. Text that cannot be decoded leaves
    // m_ensembles unchanged.
    if (storedList && !storedList->isEmpty()) {
        if (auto list = EnsembleList::decodeEnsembles(*storedList))
            setEnsembles(std::move(*list));
    }

    // The application always starts in the personal context.
    setCurrentContext(AccountContext::personal());

    // A keyring that does not answer holds no one up for longer than the
    // profile's reads: the run starts signed out. The read keeps its store
    // alive: the repository may be gone by the time the limit or the answer
    // comes.
    const std::shared_ptr<TokenStore> tokens = m_tokenStore;
    co_await tokens->load(m_limits.storedTokens);
    // self is tested first, because m_tokenStore is a member and may be gone with the repository
    // after the await.
    if (!self || !m_tokenStore->hasSession())
        co_return;
    // A device without network (or a server that does not answer) starts
    // with the stored profile; the failure goes to the trail only.
    try {
        const AuthUser me = co_await withTimeout(authApi().me(), m_limits.me);
        if (!self)
            co_return;
        // The server's answer outranks the stored flag, so a run whose store answered too late
        // still becomes registered here.
        setRegistered(true);
        // An empty name or e-mail in the reply keeps the stored value.
        if (!me.displayName.isEmpty())
            setDisplayName(me.displayName);
        if (!me.email.isEmpty())
            setEmail(me.email);
        // Shared with the load, which may still be running when the wait ends in an exception; the
        // flag then tells it that start-up has moved on. It lives on the heap so that it does not
        // depend on this coroutine's frame.
        const auto cutOff = std::make_shared<bool>(false);
        try {
            co_await withTimeout(m_ensembleList->_loadEnsembles(cutOff), m_limits.ensembles);
        } catch (...) {
            *cutOff = true;
            // Passed on to the outer handler, which leaves the breadcrumb; the picture refresh
            // below is skipped.
            throw;
        }
        if (!self)
            co_return;
        // Comes after the list has loaded, because the refresh reads the ensembles' picture ids
        // from m_ensembles. It is not awaited, so slow pictures do not delay the end of start-up.
        m_pictures->startAvatarRefresh(me.avatarId);
    } catch (...) {
        AppLog::breadcrumb(lcAccount, QStringLiteral("started with the stored profile: ") + currentExceptionText(std::current_exception()));
    }
}

// --- contexts ---------------------------------------------------------------------

void AccountRepository::switchToLocal()
{
    setCurrentContext(AccountContext::personal());
    setSyncStatus(std::nullopt);
}

void AccountRepository::switchToEnsemble(const QString &ensembleId)
{
    // Both checks throw before anything has changed, so after a failed switch the old context and
    // its status still stand.
    if (m_ensembles.isEmpty())
        throw StateError(QStringLiteral("No ensembles available"));
    const Ensemble *chosen = nullptr;
    for (const Ensemble &e : std::as_const(m_ensembles)) {
        if (e.id() == ensembleId) {
            chosen = &e;
            break;
        }
    }
    // Never another ensemble than the one asked for: the caller would report
    // one name while the device works in another.
    if (!chosen)
        throw StateError(QStringLiteral("This ensemble is not on this device."));
    // A copy, since the signals sent below may run slots that replace m_ensembles, and the pointer
    // into the list would then dangle.
    const Ensemble ensemble = *chosen;
    setCurrentContext(AccountContext::forEnsemble(ensemble));
    // The old status belongs to the context just left. It is cleared at once, and the refresh
    // started below reads the new ensemble's.
    setSyncStatus(std::nullopt);
    runDetached(activateAndRefresh(ensemble.id()), lcAccount, QStringLiteral("activate ensemble"));
}

QCoro::Task<> AccountRepository::activateAndRefresh(QString ensembleId)
{
    QPointer self(this);
    // activateEnsemble handles its own failures, so the status is read even when the activation
    // could not be sent.
    co_await activateEnsemble(ensembleId);
    if (!self)
        co_return;
    co_await refreshSyncStatus(ensembleId);
}

QCoro::Task<> AccountRepository::activateEnsemble(QString ensembleId)
{
    try {
        co_await ensembleApi().activate(ensembleId);
    } catch (...) {
        AppLog::breadcrumb(lcAccount, QStringLiteral("activation not sent: ") + currentExceptionText(std::current_exception()));
        // The server learns it at the next activation; the status refresh
        // shows whether it can be reached.
    }
}

QCoro::Task<> AccountRepository::refreshSyncStatus(QString ensembleId)
{
    if (m_sync.refreshSyncStatus)
        co_await m_sync.refreshSyncStatus(ensembleId);
    else
        co_await ensembleSync().refreshSyncStatus(ensembleId);
}

void AccountRepository::syncOnJoin(const QString &ensembleId)
{
    if (m_sync.syncOnJoin)
        m_sync.syncOnJoin(ensembleId);
    else
        ensembleSync().syncOnJoin(ensembleId);
}

void AccountRepository::stopSync(const QString &ensembleId)
{
    if (m_sync.stopSync)
        m_sync.stopSync(ensembleId);
    else
        ensembleSync().stop(ensembleId);
}

void AccountRepository::releaseEnsemble(const QString &ensembleId)
{
    // The order matters to listeners: the context is left first, then the sync is told to stop,
    // and only then is the signal sent, so a slot already finds the personal context when the lost
    // ensemble was the current one.
    if (m_currentContext.isEnsemble() && m_currentContext.ensembleId() == ensembleId)
        switchToLocal();
    stopSync(ensembleId);
    Q_EMIT releasingEnsemble(ensembleId);
}

void AccountRepository::deleteEnsembleFileInBackground(const QString &ensembleId)
{
    // The lambda captures nothing and takes its data as parameters by value. Parameters are kept
    // in the coroutine's frame, while captures would vanish with the temporary lambda at its first
    // suspension. The deletion therefore also works on after the repository has gone.
    runDetached(
        [](Databases databases, QString id) -> QCoro::Task<> {
            try {
                co_await databases.deleteFile(EnsembleCache::databaseName(id));
            } catch (...) {
                AppLog::warn(lcAccount, QStringLiteral("could not delete the data of ensemble ") + id,
                             std::current_exception());
            }
        }(databases(), ensembleId),
        QStringLiteral("account: deleting a lost ensemble's data"));
}

std::optional<QString> AccountRepository::ensembleOfRequest(const QString &requestPath)
{
    // Takes the segment after the first "ensembles" and decodes it: "/v1/ensembles/a%20b/parts"
    // gives "a b". A path that ends at "ensembles", or does not contain it, names no ensemble.
    const QStringList segments = requestPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype at = segments.indexOf(QStringLiteral("ensembles"));
    if (at < 0 || at + 1 >= segments.size())
        return std::nullopt;
    return QUrl::fromPercentEncoding(segments.at(at + 1).toUtf8());
}

void AccountRepository::handleContextEvictedReply(const QString &requestPath)
{
    // A reply about another ensemble than the current one says nothing about
    // the context the user works in.
    const std::optional<QString> about = ensembleOfRequest(requestPath);
    // A path that names no ensemble is taken to concern the current context. While working in
    // "e1", a reply for "/ensembles/e2/parts" is only logged, but one for "/ensembles/e1/parts" or
    // "/me" goes on to the handler.
    if (about && m_currentContext.isEnsemble() && *about != m_currentContext.ensembleId()) {
        AppLog::warn(QStringLiteral("context loss reported for another ensemble"),
                     std::make_exception_ptr(StateError(::toString(ContextLossReason::deviceEvicted))));
        return;
    }
    handleContextEvicted();
}

void AccountRepository::handleEnsembleDisabledReply(const QString &requestPath)
{
    // As above: only the working ensemble's loss leaves the context.
    const std::optional<QString> about = ensembleOfRequest(requestPath);
    if (about && m_currentContext.isEnsemble() && *about != m_currentContext.ensembleId()) {
        AppLog::warn(QStringLiteral("context loss reported for another ensemble"),
                     std::make_exception_ptr(StateError(::toString(ContextLossReason::ensembleDisabled))));
        return;
    }
    handleEnsembleDisabled();
}

void AccountRepository::leaveLostContext(ContextLossReason reason)
{
    // The question mark stands for an ensemble context that carries no ensemble record and so has
    // no name to log.
    const QString where = !m_currentContext.isEnsemble() ? QStringLiteral("personal")
                          : m_currentContext.hasEnsemble() ? m_currentContext.ensemble()->name()
                                                           : QStringLiteral("?");
    AppLog::warn(QStringLiteral("context loss while in ") + where,
                 std::make_exception_ptr(StateError(::toString(reason))));
    // The loss has been logged by now, but outside an ensemble there is nothing to leave. Several
    // requests may report the same loss; after the first the context is personal, so later ones
    // stop here and raise no second notice.
    if (!m_currentContext.isEnsemble() || !m_currentContext.hasEnsemble())
        return;
    // Id and name are copied first, because releaseEnsemble switches to the personal context and
    // they could not be read from it afterwards.
    const QString id = m_currentContext.ensembleId();
    const QString name = m_currentContext.ensemble()->name();
    releaseEnsemble(id);
    // Only after the release, so that the sync has been told to stop and the listeners have had
    // their signal before the file is deleted.
    deleteEnsembleFileInBackground(id);
    setEvictionNotice(EvictionNotice(name, reason));
}

void AccountRepository::handleContextEvicted()
{
    // The ensemble stays in m_ensembles, unlike in handleEnsembleDisabled, so switchToEnsemble
    // still finds it.
    leaveLostContext(ContextLossReason::deviceEvicted);
}

void AccountRepository::handleEnsembleDisabled()
{
    // Both values are read before leaveLostContext, which replaces the context they come from.
    const QString id = m_currentContext.ensembleId();
    const bool hadEnsemble = m_currentContext.isEnsemble() && m_currentContext.hasEnsemble();
    leaveLostContext(ContextLossReason::ensembleDisabled);
    if (!hadEnsemble)
        return;
    // A disabled ensemble also leaves the list. The shorter list is published first and then
    // saved, so observers do not wait for the store.
    QList<Ensemble> rest;
    for (const Ensemble &e : std::as_const(m_ensembles)) {
        if (e.id() != id)
            rest.append(e);
    }
    setEnsembles(std::move(rest));
    runDetached(m_ensembleList->_saveEnsembles(), lcAccount, QStringLiteral("saving the ensemble list"));
    // Parameters by value instead of captures, for the same reason as in
    // deleteEnsembleFileInBackground.
    runDetached(
        [](AvatarStore avatars, QString ensembleId) -> QCoro::Task<> {
            co_await avatars.remove(AvatarOwner::ensemble, ensembleId);
        }(AvatarStore::forApp(databases()), id),
        QStringLiteral("account: dropping a disabled ensemble's picture"));
}

// --- observable values ------------------------------------------------------------------

void AccountRepository::setEnsembles(QList<Ensemble> ensembles)
{
    // There is no comparison with the old list: setting an equal one notifies again.
    m_ensembles = std::move(ensembles);
    Q_EMIT ensemblesChanged();
}

void AccountRepository::setSyncStatus(std::optional<EnsembleSyncStatus> status)
{
    // A record compares by identity: every new status notifies, clearing an
    // absent one does not.
    if (!status && !m_syncStatus)
        return;
    m_syncStatus = std::move(status);
    Q_EMIT syncStatusChanged();
}

void AccountRepository::noteServerChange(const QString &ensembleId)
{
    // Only the badge of the ensemble on screen; another ensemble's status is
    // read afresh when it becomes the current one.
    if (!m_syncStatus || ensembleId.isEmpty() || ensembleId != currentEnsembleId())
        return;
    // Changed on a copy and handed to setSyncStatus, so the badge is notified. A negative count is
    // treated as 0 before adding: -1 becomes 1, and 2 becomes 3.
    EnsembleSyncStatus behind = *m_syncStatus;
    behind.pendingChanges = std::max(behind.pendingChanges, 0) + 1;
    behind.serverReachable = true; // it just answered
    setSyncStatus(behind);
}

void AccountRepository::setSyncProgress(const QString &ensembleId, std::optional<SyncProgress> progress)
{
    // Without a value the ensemble's entry is removed, which ends its progress display; the
    // entries of other ensembles stay. Observers are notified in either case, even if there was no
    // entry to remove.
    QHash<QString, SyncProgress> next = m_syncProgress;
    if (progress)
        next.insert(ensembleId, *progress);
    else
        next.remove(ensembleId);
    m_syncProgress = std::move(next);
    Q_EMIT syncProgressChanged();
}

void AccountRepository::raiseSyncTick()
{
    // The number carries no meaning beyond being different from the last one, which makes each
    // call a visible change.
    ++m_syncTick;
    Q_EMIT syncTickChanged();
}

void AccountRepository::setRegistered(bool v)
{
    // An unchanged value sends no signal. The plain setters below follow the same rule, and
    // start-up relies on it when it sets stored values and then the server's.
    if (m_isRegistered == v)
        return;
    m_isRegistered = v;
    Q_EMIT isRegisteredChanged();
}

void AccountRepository::setDisplayName(const QString &v)
{
    if (m_displayName == v)
        return;
    m_displayName = v;
    Q_EMIT displayNameChanged();
}

void AccountRepository::setEmail(std::optional<QString> v)
{
    if (m_email == v)
        return;
    m_email = std::move(v);
    Q_EMIT emailChanged();
}

void AccountRepository::setCurrentContext(const AccountContext &v)
{
    if (m_currentContext == v)
        return;
    m_currentContext = v;
    Q_EMIT currentContextChanged();
}

void AccountRepository::replaceCurrentContext(const AccountContext &v)
{
    // Skips the comparison made by setCurrentContext, so a context that compares equal is still
    // stored and announced. The slot connected in _initialize then reads the pending join requests
    // again.
    m_currentContext = v;
    Q_EMIT currentContextChanged();
}

void AccountRepository::setAvatarBytes(std::optional<QByteArray> v)
{
    // Only going from no picture to no picture is silent. The bytes are not compared, so setting
    // the same picture again notifies.
    if (!v && !m_avatarBytes)
        return;
    m_avatarBytes = std::move(v);
    Q_EMIT avatarBytesChanged();
}

void AccountRepository::setEvictionNotice(std::optional<EvictionNotice> v)
{
    // As with the picture, each new notice is announced, even one equal to the last; clearing an
    // absent one is not.
    if (!v && !m_evictionNotice)
        return;
    m_evictionNotice = std::move(v);
    Q_EMIT evictionNoticeChanged();
}

void AccountRepository::setSessionExpired(bool v)
{
    // Several requests can fail on the same expired session; only the first report changes the
    // value and notifies.
    if (m_sessionExpired == v)
        return;
    m_sessionExpired = v;
    Q_EMIT sessionExpiredChanged();
}

void AccountRepository::setPendingInviteCount(int v)
{
    if (m_pendingInviteCount == v)
        return;
    m_pendingInviteCount = v;
    Q_EMIT pendingInviteCountChanged();
}

void AccountRepository::setPendingJoinRequestCount(int v)
{
    if (m_pendingJoinRequestCount == v)
        return;
    m_pendingJoinRequestCount = v;
    Q_EMIT pendingJoinRequestCountChanged();
}

QVariant AccountRepository::evictionNoticeVariant() const
{
    // No notice becomes an invalid QVariant, which QML sees as undefined, so a binding can test
    // for it directly.
    return m_evictionNotice ? QVariant::fromValue(*m_evictionNotice) : QVariant();
}

QVariant AccountRepository::syncStatusVariant() const
{
    return m_syncStatus ? QVariant::fromValue(*m_syncStatus) : QVariant();
}

QVariantMap AccountRepository::syncProgressVariant() const
{
    // Rebuilt on each call with the ensemble ids as keys. The map is a snapshot, so a caller has
    // to read it again after syncProgressChanged.
    QVariantMap map;
    for (auto it = m_syncProgress.cbegin(); it != m_syncProgress.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue(it.value()));
    return map;
}
