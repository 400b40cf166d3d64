#include "data/account/repositories/account_repository.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/exceptions/app_exception.h"
#include "core/settings/app_preferences.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "data/api/api_client.h"
#include "data/api/api_endpoint.h"
#include "data/api/device_id.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {
QPointer<AccountRepository> g_accountRepository;

AccountLimits &limitsSetting()
{
    static AccountLimits limits;
    return limits;
}

AccountSyncEntryPoints &defaultSync()
{
    static AccountSyncEntryPoints entryPoints;
    return entryPoints;
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QSet<QString> idsOf(const QList<Ensemble> &ensembles)
{
    QSet<QString> ids;
    for (const Ensemble &e : ensembles)
        ids.insert(e.id());
    return ids;
}

// Ensemble ids become file names: an entry whose id cannot is left out, with a
// line in the log (the id itself is not logged: it is whatever the server sent).
QList<Ensemble> withUsableIds(QList<Ensemble> list, const QString &where)
{
    const auto bad = std::remove_if(list.begin(), list.end(), [&](const Ensemble &e) {
        if (EnsembleCache::isValidId(e.id()))
            return false;
        AppLog::warn(lcAccount, QStringLiteral("left out an ensemble from %1 whose id (%2 characters) cannot name a "
                                    "local file")
                         .arg(where)
                         .arg(e.id().size()));
        return true;
    });
    list.erase(bad, list.end());
    return list;
}

// The legacy picture file may be deleted only when it really lies inside the
// application's own folder: the stored path came from an older layout and
// could, through a link or "..", name any file of the user's.
QCoro::Task<bool> insideSupportFolder(QString path)
{
    const QString folder = QFileInfo(co_await SqliteEncryptedDb::databaseDirectory()).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    co_return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}
} // namespace

AccountRepository::AccountRepository() : m_sync(defaultSync()), m_limits(limitsSetting()) {}
AccountRepository::~AccountRepository() = default;

QCoro::Task<AccountRepository *> AccountRepository::instance()
{
    if (g_accountRepository)
        co_return g_accountRepository.data();
    // Kept by the application: a dropped instance is never disposed.
    auto *repo = new AccountRepository();
    repo->setParent(QCoreApplication::instance());
    g_accountRepository = repo;
    QPointer<AccountRepository> self(repo);
    co_await repo->_initialize();
    co_return self.data();
}

AccountRepository *AccountRepository::current()
{
    return g_accountRepository.data();
}

void AccountRepository::resetInstance()
{
    g_accountRepository = nullptr;
}

AccountRepository *AccountRepository::of(const QObject *screen)
{
    const Source *source = serviceFor<Source>(screen);
    return source && *source ? (*source)() : nullptr;
}

void AccountRepository::setLimits(AccountLimits limits)
{
    limitsSetting() = limits;
}

AccountLimits AccountRepository::limits()
{
    return limitsSetting();
}

void AccountRepository::setDefaultSyncEntryPoints(AccountSyncEntryPoints entryPoints)
{
    defaultSync() = std::move(entryPoints);
}

void AccountRepository::setSyncEntryPoints(AccountSyncEntryPoints entryPoints)
{
    m_sync = std::move(entryPoints);
}

// --- the server client ------------------------------------------------------

ApiClient *AccountRepository::api()
{
    if (m_api)
        return m_api;
    m_api = new ApiClient(ApiEndpoint::current(), m_tokenStore, this);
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
    m_ensembleSync = new EnsembleSync(*this, m_api, this);
    m_content = std::make_unique<EnsembleContent>(*this, m_api);
    m_admin = new EnsembleAdmin(*this, this);
    return m_api;
}

EnsembleSync &AccountRepository::ensembleSync()
{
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

EnsembleCache AccountRepository::cacheFor(const QString &ensembleId)
{
    return EnsembleCache(ensembleId);
}

bool AccountRepository::knowsEnsemble(const QString &ensembleId) const
{
    for (const Ensemble &e : m_ensembles) {
        if (e.id() == ensembleId)
            return true;
    }
    return false;
}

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
    api();
    // Subscriptions first, so the first values reach them as well.
    crash_reporting::reportUser(m_email);
    connect(this, &AccountRepository::emailChanged, this, [this] { crash_reporting::reportUser(m_email); });
    connect(this, &AccountRepository::currentContextChanged, this,
            [this] { runDetached(refreshPendingJoinRequests(), QStringLiteral("account: pending join requests")); });
    runDetached(refreshPendingJoinRequests(), QStringLiteral("account: pending join requests"));

    // The stored profile (name, e-mail, registration flag) and the ensembles,
    // read at once: each is a round trip to the system's store, and the first
    // page waits for them. Each getter answers its own failure with a default.
    const auto nameRead = SharedTask<QString>::start(AppPreferences::getAccountName());
    const auto emailRead = SharedTask<std::optional<QString>>::start(AppPreferences::getAccountEmail());
    const auto registeredRead = SharedTask<bool>::start(AppPreferences::getAccountRegistered());
    const auto listRead = SharedTask<std::optional<QString>>::start(AppPreferences::getEnsemblesJson());
    const QString storedName = co_await nameRead.wait();
    const std::optional<QString> storedEmail = co_await emailRead.wait();
    const bool registered = co_await registeredRead.wait();
    const std::optional<QString> storedList = co_await listRead.wait();
    if (!self)
        co_return;
    setRegistered(registered);
    setDisplayName(registered ? storedName : QString());
    setEmail(registered ? storedEmail : std::nullopt);
    if (!registered) {
        co_await AvatarStore::forApp().remove(AvatarOwner::user);
        if (!self)
            co_return;
    } else {
        std::optional<QByteArray> own = co_await _loadOwnAvatar();
        if (!self)
            co_return;
        setAvatarBytes(std::move(own));
    }

    if (storedList && !storedList->isEmpty()) {
        if (auto list = decodeEnsembles(*storedList))
            setEnsembles(std::move(*list));
    }

    // The application always starts in the personal context.
    setCurrentContext(AccountContext::personal());

    co_await m_tokenStore->load();
    if (!self || !m_tokenStore->hasSession())
        co_return;
    // A device without network (or a server that does not answer) starts
    // with the stored profile; the failure goes to the trail only.
    try {
        const AuthUser me = co_await withTimeout(authApi().me(), m_limits.me);
        if (!self)
            co_return;
        setRegistered(true);
        if (!me.displayName.isEmpty())
            setDisplayName(me.displayName);
        if (!me.email.isEmpty())
            setEmail(me.email);
        const auto cutOff = std::make_shared<bool>(false);
        try {
            co_await withTimeout(_loadEnsembles(cutOff), m_limits.ensembles);
        } catch (...) {
            *cutOff = true;
            throw;
        }
        if (!self)
            co_return;
        startAvatarRefresh(me.avatarId);
    } catch (...) {
        AppLog::breadcrumb(lcAccount, QStringLiteral("started with the stored profile: ") + currentExceptionText(std::current_exception()));
    }
}

std::optional<QList<Ensemble>> AccountRepository::decodeEnsembles(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    QList<Ensemble> list;
    try {
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject())
                return std::nullopt;
            list.append(Ensemble::fromJson(v.toObject()));
        }
    } catch (const JsonTypeError &) {
        // Not the form this version stores: read as no stored list.
        return std::nullopt;
    }
    // Stored by a version that took every id as it came.
    return withUsableIds(std::move(list), QStringLiteral("the stored list"));
}

QString AccountRepository::encodeEnsembles(const QList<Ensemble> &ensembles)
{
    QJsonArray array;
    for (const Ensemble &e : ensembles)
        array.append(e.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

Ensemble AccountRepository::ensembleFromRemote(const RemoteEnsemble &remote)
{
    return Ensemble(remote.id, remote.name, remote.email && !remote.email->isEmpty() ? remote.email : std::nullopt,
                    std::nullopt, remote.role, nonEmpty(remote.avatarId), {});
}

QCoro::Task<> AccountRepository::_saveEnsembles()
{
    co_await AppPreferences::setEnsemblesJson(encodeEnsembles(m_ensembles));
}

// --- account flows --------------------------------------------------------------

QCoro::Task<> AccountRepository::adoptLogin(LoginResult login, QString displayName, std::optional<QString> email)
{
    QPointer self(this);
    co_await m_tokenStore->save(login.accessToken, login.refreshToken);
    if (!self)
        co_return;
    // Another account (or the same one again): pictures still on their way
    // for the previous login are dropped when they arrive.
    ++m_accountGeneration;
    setSessionExpired(false);
    setDisplayName(displayName);
    setEmail(std::move(email));
    setRegistered(true);
    co_await AppPreferences::setAccountName(m_displayName);
    co_await AppPreferences::setAccountEmail(m_email.value_or(QString()));
    co_await AppPreferences::setAccountRegistered(true);
}

QCoro::Task<> AccountRepository::signIn(QString email, QString password)
{
    QPointer self(this);
    const QString deviceId = co_await DeviceId::getOrCreate();
    if (!self)
        co_return;
    LoginResult login = co_await authApi().login(email.trimmed(), password, deviceId);
    if (!self)
        co_return;
    const QString avatarId = login.user.avatarId;
    const AuthUser user = login.user;
    co_await adoptLogin(std::move(login), user.displayName, nonEmpty(user.email));
    if (!self)
        co_return;
    co_await loadEnsemblesFromServer();
    if (!self)
        co_return;
    startAvatarRefresh(avatarId);
}

QCoro::Task<> AccountRepository::signOut()
{
    QPointer self(this);
    try {
        const std::optional<QString> refresh = co_await m_tokenStore->readRefresh();
        if (self && refresh && !refresh->isEmpty())
            co_await authApi().logout(*refresh);
    } catch (...) {
        // Signing out works without network.
    }
    if (!self)
        co_return;
    ++m_accountGeneration;
    co_await m_tokenStore->clear();
    if (!self)
        co_return;
    setSessionExpired(false);
    setRegistered(false);
    setDisplayName(QString());
    setEmail(std::nullopt);
    co_await AppPreferences::setAccountName(QString());
    co_await AppPreferences::setAccountEmail(QString());
    if (!self)
        co_return;
    // An empty list also stops the syncs that run, at their next step: with
    // the tokens gone their requests would fail anyway, and a sync must not
    // go on writing for an account that has left the device.
    setEnsembles({});
    co_await _saveEnsembles();
    if (!self)
        co_return;
    const AvatarStore avatars = AvatarStore::forApp();
    co_await avatars.remove(AvatarOwner::user);
    co_await avatars.keepOnlyEnsembles({});
    if (!self)
        co_return;
    setAvatarBytes(std::nullopt);
    co_await AppPreferences::setAccountRegistered(false);
    if (!self)
        co_return;
    switchToLocal();
}

QCoro::Task<> AccountRepository::deleteAccount(QString password)
{
    QPointer self(this);
    co_await authApi().deleteMe(password);
    if (!self)
        co_return;
    co_await signOut();
}

QCoro::Task<> AccountRepository::beginRegistration(QString displayName, QString email, QString password,
                                                   std::optional<QString> avatarPath)
{
    QPointer self(this);
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        throw ComingSoonException(QStringLiteral("An email is required to register."));
    co_await authApi().registerBegin(displayName.trimmed(), trimmed, password);
    if (!self)
        co_return;
    pendingEmail = trimmed;
    pendingAvatarPath = isBlank(avatarPath) ? std::nullopt : avatarPath;
}

QCoro::Task<> AccountRepository::resendRegistrationCode()
{
    if (pendingEmail)
        co_await authApi().registerResend(*pendingEmail);
}

QCoro::Task<> AccountRepository::completeRegistration(QString code)
{
    QPointer self(this);
    if (!pendingEmail)
        throw ComingSoonException(QStringLiteral("Start registration first."));
    const QString deviceId = co_await DeviceId::getOrCreate();
    if (!self)
        co_return;
    const QString registeringEmail = *pendingEmail;
    LoginResult login = co_await authApi().registerComplete(registeringEmail, code.trimmed(), deviceId);
    if (!self)
        co_return;
    const AuthUser user = login.user;
    co_await adoptLogin(std::move(login), user.displayName.isEmpty() ? m_displayName : user.displayName,
                        user.email.isEmpty() ? registeringEmail : user.email);
    if (!self)
        co_return;
    const std::optional<QString> picture = pendingAvatarPath;
    pendingEmail.reset();
    pendingAvatarPath.reset();
    co_await loadEnsemblesFromServer();
    if (!self)
        co_return;
    if (picture && !picture->trimmed().isEmpty()) {
        // A picture that fails to upload leaves the account without one; no error.
        runDetached(
            [](QPointer<AccountRepository> self, QString path, quint64 generation) -> QCoro::Task<> {
                try {
                    if (self)
                        co_await self->uploadAvatar(path, generation);
                } catch (...) {
                    AppLog::warn(lcAccount, QStringLiteral("the picture upload after registration failed"), std::current_exception());
                }
            }(self, *picture, m_accountGeneration),
            QStringLiteral("account: picture upload after registration"));
    }
    startAvatarRefresh(user.avatarId);
}

QCoro::Task<> AccountRepository::beginPasswordReset(QString email)
{
    QPointer self(this);
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        throw ComingSoonException(QStringLiteral("An email is required."));
    co_await authApi().passwordForgot(trimmed);
    if (!self)
        co_return;
    pendingResetEmail = trimmed;
}

QCoro::Task<> AccountRepository::resendPasswordResetCode()
{
    if (pendingResetEmail)
        co_await authApi().passwordForgot(*pendingResetEmail);
}

QCoro::Task<> AccountRepository::completePasswordReset(QString code, QString newPassword)
{
    QPointer self(this);
    if (!pendingResetEmail)
        throw ComingSoonException(QStringLiteral("Request a reset code first."));
    const QString deviceId = co_await DeviceId::getOrCreate();
    if (!self)
        co_return;
    const QString resetEmail = *pendingResetEmail;
    LoginResult login = co_await authApi().passwordReset(resetEmail, code.trimmed(), newPassword, deviceId);
    if (!self)
        co_return;
    const AuthUser user = login.user;
    co_await adoptLogin(std::move(login), user.displayName, user.email.isEmpty() ? resetEmail : user.email);
    if (!self)
        co_return;
    pendingResetEmail.reset();
    co_await loadEnsemblesFromServer();
}

QCoro::Task<> AccountRepository::updateDisplayName(QString name)
{
    QPointer self(this);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return;
    if (m_isRegistered) {
        const AuthUser user = co_await authApi().updateMe(trimmed);
        if (!self)
            co_return;
        setDisplayName(user.displayName.isEmpty() ? trimmed : user.displayName);
    } else {
        setDisplayName(trimmed);
    }
    co_await AppPreferences::setAccountName(m_displayName);
}

QCoro::Task<> AccountRepository::updateAvatar(QString path)
{
    co_await uploadAvatar(path, m_accountGeneration);
}

QCoro::Task<> AccountRepository::uploadAvatar(QString path, quint64 generation)
{
    QPointer self(this);
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        co_return;
    const QByteArray bytes = co_await avatar_store::readAvatarFile(trimmed);
    if (!self || bytes.isEmpty())
        co_return;
    const QString avatarId = co_await authApi().setMyAvatar(bytes);
    if (!self || !stillGeneration(generation))
        co_return;
    co_await AvatarStore::forApp().put(AvatarOwner::user, QString(), bytes, avatarId);
    if (!self || !stillGeneration(generation))
        co_return;
    setAvatarBytes(bytes);
}

void AccountRepository::startAvatarRefresh(QString avatarId)
{
    runDetached(_refreshAvatars(std::move(avatarId)), QStringLiteral("account: picture refresh"));
}

QCoro::Task<> AccountRepository::_refreshAvatars(QString avatarId)
{
    QPointer self(this);
    const quint64 generation = m_accountGeneration;
    try {
        co_await withTimeout(_syncMyAvatar(avatarId, generation), m_limits.ownAvatar);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("own picture not refreshed: ") + currentExceptionText(std::current_exception()));
    }
    if (!self || !stillGeneration(generation))
        co_return;
    try {
        co_await withTimeout(_prefetchEnsembleAvatars(generation), m_limits.ensembleAvatars);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("ensemble pictures not refreshed: ") + currentExceptionText(std::current_exception()));
    }
}

QCoro::Task<> AccountRepository::_syncMyAvatar(QString avatarId, quint64 generation)
{
    QPointer self(this);
    const AvatarStore avatars = AvatarStore::forApp();
    if (!avatarId.isEmpty()) {
        // A fetch that lands after a sign-out or an account switch is not stored.
        std::optional<QByteArray> bytes = co_await avatars.sync(
            AvatarOwner::user, QString(), avatarId,
            [self, generation]() -> QCoro::Task<std::optional<QByteArray>> {
                if (!self || !self->stillGeneration(generation))
                    co_return std::nullopt;
                QByteArray fetched = co_await self->authApi().myAvatarBytes();
                if (!self || !self->stillGeneration(generation))
                    co_return std::nullopt;
                co_return fetched;
            });
        if (!self || !stillGeneration(generation))
            co_return;
        if (bytes)
            setAvatarBytes(std::move(bytes));
        co_return;
    }
    // A picture made on this device before the account had one goes up now.
    const std::optional<QByteArray> cached = co_await avatars.bytes(AvatarOwner::user);
    if (!self)
        co_return;
    const std::optional<QString> cachedId = co_await avatars.avatarId(AvatarOwner::user);
    if (!self || !stillGeneration(generation))
        co_return;
    if (!cached || cached->isEmpty() || (cachedId && !cachedId->isEmpty()) || !m_isRegistered)
        co_return;
    const QString uploadedId = co_await authApi().setMyAvatar(*cached);
    if (!self || !stillGeneration(generation))
        co_return;
    co_await avatars.put(AvatarOwner::user, QString(), *cached, uploadedId);
}

QCoro::Task<std::optional<QByteArray>> AccountRepository::_loadOwnAvatar()
{
    const AvatarStore avatars = AvatarStore::forApp();
    if (std::optional<QByteArray> stored = co_await avatars.bytes(AvatarOwner::user))
        co_return stored;
    std::optional<QString> legacy = co_await AppPreferences::getAccountAvatarPath();
    if (!legacy || legacy->trimmed().isEmpty())
        legacy = co_await AppPreferences::getDrawerHeaderLogoPath();
    if (!legacy || legacy->trimmed().isEmpty())
        co_return std::nullopt;
    const QString path = legacy->trimmed();
    try {
        if (!QFileInfo::exists(path))
            co_return std::nullopt;
        const QByteArray bytes = co_await avatar_store::readAvatarFile(path);
        co_await avatars.put(AvatarOwner::user, QString(), bytes);
        co_await AppPreferences::setAccountAvatarPath();
        if (co_await insideSupportFolder(path)) {
            if (!QFile::remove(path) && QFileInfo::exists(path))
                AppLog::warn(lcAccount, QStringLiteral("could not delete the old picture file"));
        }
        co_return bytes;
    } catch (...) {
        AppLog::warn(lcAccount, QStringLiteral("could not move the old picture file into the picture store"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> AccountRepository::_prefetchEnsembleAvatars(quint64 generation)
{
    QPointer self(this);
    const AvatarStore avatars = AvatarStore::forApp();
    const QList<Ensemble> ensembles = m_ensembles;
    for (const Ensemble &e : ensembles) {
        if (!e.avatarId() || e.avatarId()->isEmpty())
            continue;
        const QString id = e.id();
        co_await avatars.sync(AvatarOwner::ensemble, id, e.avatarId(),
                              [self, id, generation]() -> QCoro::Task<std::optional<QByteArray>> {
                                  if (!self || !self->stillGeneration(generation))
                                      co_return std::nullopt;
                                  QByteArray fetched = co_await self->ensembleApi().avatarBytes(id);
                                  if (!self || !self->stillGeneration(generation))
                                      co_return std::nullopt;
                                  co_return fetched;
                              });
        if (!self || !stillGeneration(generation))
            co_return;
    }
    co_await avatars.keepOnlyEnsembles(idsOf(m_ensembles));
}

QCoro::Task<std::optional<QByteArray>> AccountRepository::ensembleAvatarBytes(QString ensembleId)
{
    try {
        co_return co_await ensembleApi().avatarBytes(ensembleId);
    } catch (...) {
        AppLog::breadcrumb(lcAvatars, QStringLiteral("ensemble picture not fetched: ") + currentExceptionText(std::current_exception()));
        co_return std::nullopt;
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
    const Ensemble ensemble = *chosen;
    setCurrentContext(AccountContext::forEnsemble(ensemble));
    setSyncStatus(std::nullopt);
    runDetached(activateAndRefresh(ensemble.id()), QStringLiteral("account: activate ensemble"));
}

QCoro::Task<> AccountRepository::activateAndRefresh(QString ensembleId)
{
    QPointer self(this);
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
    if (m_currentContext.isEnsemble() && m_currentContext.ensembleId() == ensembleId)
        switchToLocal();
    stopSync(ensembleId);
    Q_EMIT releasingEnsemble(ensembleId);
}

void AccountRepository::deleteEnsembleFileInBackground(const QString &ensembleId)
{
    runDetached(
        [](QString id) -> QCoro::Task<> {
            try {
                co_await SqliteEncryptedDb::deleteDatabaseFile(EnsembleCache::databaseName(id));
            } catch (...) {
                AppLog::warn(lcAccount, QStringLiteral("could not delete the data of ensemble ") + id,
                             std::current_exception());
            }
        }(ensembleId),
        QStringLiteral("account: deleting a lost ensemble's data"));
}

std::optional<QString> AccountRepository::ensembleOfRequest(const QString &requestPath)
{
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
    const QString where = !m_currentContext.isEnsemble() ? QStringLiteral("personal")
                          : m_currentContext.hasEnsemble() ? m_currentContext.ensemble()->name()
                                                           : QStringLiteral("?");
    AppLog::warn(QStringLiteral("context loss while in ") + where,
                 std::make_exception_ptr(StateError(::toString(reason))));
    if (!m_currentContext.isEnsemble() || !m_currentContext.hasEnsemble())
        return;
    const QString id = m_currentContext.ensembleId();
    const QString name = m_currentContext.ensemble()->name();
    releaseEnsemble(id);
    deleteEnsembleFileInBackground(id);
    setEvictionNotice(EvictionNotice(name, reason));
}

void AccountRepository::handleContextEvicted()
{
    leaveLostContext(ContextLossReason::deviceEvicted);
}

void AccountRepository::handleEnsembleDisabled()
{
    const QString id = m_currentContext.ensembleId();
    const bool hadEnsemble = m_currentContext.isEnsemble() && m_currentContext.hasEnsemble();
    leaveLostContext(ContextLossReason::ensembleDisabled);
    if (!hadEnsemble)
        return;
    QList<Ensemble> rest;
    for (const Ensemble &e : std::as_const(m_ensembles)) {
        if (e.id() != id)
            rest.append(e);
    }
    setEnsembles(std::move(rest));
    runDetached(_saveEnsembles(), QStringLiteral("account: saving the ensemble list"));
    runDetached(
        [](QString ensembleId) -> QCoro::Task<> {
            const AvatarStore avatars = AvatarStore::forApp();
            co_await avatars.remove(AvatarOwner::ensemble, ensembleId);
        }(id),
        QStringLiteral("account: dropping a disabled ensemble's picture"));
}

// --- ensembles ----------------------------------------------------------------------

QCoro::Task<> AccountRepository::loadEnsemblesFromServer()
{
    co_await _loadEnsembles(std::make_shared<bool>(false));
}

QCoro::Task<> AccountRepository::_loadEnsembles(std::shared_ptr<bool> cutOff)
{
    QPointer self(this);
    const QSet<QString> known = idsOf(m_ensembles);
    try {
        const QList<RemoteEnsemble> remote = co_await ensembleApi().list();
        // A list that comes after start-up stopped waiting for it is dropped.
        if (!self || *cutOff)
            co_return;
        QList<Ensemble> list;
        for (const RemoteEnsemble &r : remote)
            list.append(ensembleFromRemote(r));
        list = withUsableIds(std::move(list), QStringLiteral("the server's list"));
        setEnsembles(list);
        co_await _saveEnsembles();
        if (!self)
            co_return;
        for (const Ensemble &e : std::as_const(list)) {
            if (!known.contains(e.id()))
                syncOnJoin(e.id());
        }
    } catch (const ApiException &) {
        // The list on the device stays as it was.
    }
    if (!self)
        co_return;
    co_await refreshPendingInvites();
}

QCoro::Task<> AccountRepository::refreshPendingInvites()
{
    QPointer self(this);
    if (!m_isRegistered) {
        setPendingInviteCount(0);
        co_return;
    }
    try {
        const QList<MyInvite> invites = co_await invitesApi().mine();
        if (self)
            setPendingInviteCount(int(invites.size()));
    } catch (...) {
        AppLog::breadcrumb(lcAccount, QStringLiteral("invitations not counted: ") + currentExceptionText(std::current_exception()));
        // The badge keeps its last count.
    }
}

QCoro::Task<> AccountRepository::refreshPendingJoinRequests()
{
    QPointer self(this);
    const AccountContext context = m_currentContext;
    if (!context.isEnsemble() || !context.hasEnsemble() || !context.ensemble()->isAdmin()) {
        setPendingJoinRequestCount(0);
        co_return;
    }
    int count = 0;
    try {
        count = int((co_await invitesApi().listJoinRequests(context.ensembleId())).size());
    } catch (...) {
        // No badge without the server's answer.
        AppLog::breadcrumb(lcAccount, QStringLiteral("join requests not counted: ") + currentExceptionText(std::current_exception()));
        count = 0;
    }
    // A count for a context the user has left meanwhile is not shown.
    if (self && m_currentContext == context)
        setPendingJoinRequestCount(count);
}

QCoro::Task<> AccountRepository::addEnsemble(Ensemble ensemble)
{
    QPointer self(this);
    // Nothing with an id that cannot name a file reaches the list or the context.
    EnsembleCache::checkId(ensemble.id());
    bool known = false;
    for (const Ensemble &e : std::as_const(m_ensembles))
        known = known || e.id() == ensemble.id();
    if (!known) {
        QList<Ensemble> list = m_ensembles;
        list.append(ensemble);
        setEnsembles(std::move(list));
        co_await _saveEnsembles();
        if (!self)
            co_return;
        if (!ensemble.parts().isEmpty()) {
            const auto db = SqliteEncryptedDb::instance(EnsembleCache::databaseName(ensemble.id()));
            std::exception_ptr failure;
            try {
                for (const EnsemblePart &part : ensemble.parts())
                    co_await db->insertEnsemblePart(part.id(), part.name());
            } catch (...) {
                failure = std::current_exception();
            }
            co_await db->closeDatabase();
            if (failure)
                std::rethrow_exception(failure);
            if (!self)
                co_return;
        }
    }
    setCurrentContext(AccountContext::forEnsemble(ensemble));
    runDetached(activateEnsemble(ensemble.id()), QStringLiteral("account: activate ensemble"));
}

QCoro::Task<Ensemble> AccountRepository::createEnsembleOnServer(QString name, std::optional<QString> email,
                                                                std::optional<QString> avatarPath,
                                                                QList<EnsemblePart> parts)
{
    QPointer self(this);
    const std::optional<QString> sentEmail = email && !email->isEmpty() ? email : std::nullopt;
    const RemoteEnsemble created = co_await ensembleApi().create(name, sentEmail);
    if (!self)
        throw StateError(QStringLiteral("The account was reset meanwhile."));
    if (!EnsembleCache::isValidId(created.id)) {
        AppLog::warn(lcAccount, QStringLiteral("the server gave a new ensemble an id (%1 characters) that cannot name a "
                                    "local file")
                         .arg(created.id.size()));
        throw StateError(QStringLiteral("The server gave the new ensemble an id this device cannot use, so it was not "
                                        "added here."));
    }
    QString avatarId = created.avatarId;
    std::optional<QByteArray> uploadedPicture;
    if (!isBlank(avatarPath) && QFileInfo::exists(*avatarPath)) {
        try {
            const QByteArray bytes = co_await avatar_store::readAvatarFile(*avatarPath);
            avatarId = co_await ensembleApi().setAvatar(created.id, bytes);
            uploadedPicture = bytes;
        } catch (...) {
            AppLog::warn(lcAccount, QStringLiteral("could not set the picture of the new ensemble"), std::current_exception());
            // The ensemble is made without its picture.
        }
        if (!self)
            throw StateError(QStringLiteral("The account was reset meanwhile."));
    }
    QList<EnsemblePart> serverParts;
    std::exception_ptr partFailure;
    try {
        for (const EnsemblePart &part : parts) {
            const RemotePart made = co_await partsApi().create(created.id, part.name());
            serverParts.append(EnsemblePart(made.id, made.name));
        }
    } catch (...) {
        partFailure = std::current_exception();
    }
    if (partFailure) {
        // The ensemble is on the server without all its parts: show it as
        // the server holds it, then report the failure.
        if (self) {
            std::exception_ptr reloadFailure;
            try {
                co_await loadEnsemblesFromServer();
            } catch (...) {
                reloadFailure = std::current_exception();
            }
            if (reloadFailure)
                AppLog::warn(lcAccount, QStringLiteral("reloading the ensembles failed"), reloadFailure);
        }
        std::rethrow_exception(partFailure);
    }
    if (!self)
        throw StateError(QStringLiteral("The account was reset meanwhile."));
    const Ensemble ensemble(created.id, created.name, sentEmail ? sentEmail : created.email, std::nullopt,
                            created.role.isEmpty() ? QStringLiteral("admin") : created.role, nonEmpty(avatarId),
                            serverParts);
    co_await addEnsemble(ensemble);
    // Cached once the ensemble is in the list: a picture refresh running
    // meanwhile drops the pictures of ensembles that are not.
    if (uploadedPicture) {
        try {
            co_await AvatarStore::forApp().put(AvatarOwner::ensemble, ensemble.id(), *uploadedPicture, avatarId);
        } catch (...) {
            AppLog::warn(lcAvatars, QStringLiteral("could not cache the picture of the new ensemble"), std::current_exception());
            // Shown without the cached copy until the next picture refresh.
        }
    }
    co_return ensemble;
}

QCoro::Task<> AccountRepository::leaveEnsemble(QString ensembleId)
{
    QPointer self(this);
    QList<Ensemble> rest;
    for (const Ensemble &e : std::as_const(m_ensembles)) {
        if (e.id() != ensembleId)
            rest.append(e);
    }
    setEnsembles(std::move(rest));
    co_await _saveEnsembles();
    if (!self)
        co_return;
    // Nothing may still write to the file while it goes: the context moves
    // to the personal library and the ensemble's repositories are let go first.
    releaseEnsemble(ensembleId);
    co_await SqliteEncryptedDb::deleteDatabaseFile(EnsembleCache::databaseName(ensembleId));
    if (!self)
        co_return;
    co_await AvatarStore::forApp().remove(AvatarOwner::ensemble, ensembleId);
}

QCoro::Task<> AccountRepository::leaveEnsembleOnServer(QString ensembleId)
{
    QPointer self(this);
    co_await ensembleApi().leave(ensembleId);
    if (self)
        co_await leaveEnsemble(ensembleId);
}

QCoro::Task<> AccountRepository::deleteEnsembleOnServer(QString ensembleId)
{
    QPointer self(this);
    co_await ensembleApi().remove(ensembleId);
    if (self)
        co_await leaveEnsemble(ensembleId);
}

QCoro::Task<> AccountRepository::updateEnsembleProfile(QString ensembleId, std::optional<QString> avatarPath,
                                                       std::optional<QString> email, std::optional<QString> name)
{
    QPointer self(this);
    if (name || email) {
        co_await ensembleApi().update(ensembleId, name, email);
        if (!self)
            co_return;
    }
    std::optional<QString> newAvatarId;
    const QString path = avatarPath.value_or(QString()).trimmed();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        const QByteArray bytes = co_await avatar_store::readAvatarFile(path);
        const QString uploaded = co_await ensembleApi().setAvatar(ensembleId, bytes);
        co_await AvatarStore::forApp().put(AvatarOwner::ensemble, ensembleId, bytes, uploaded);
        if (!self)
            co_return;
        newAvatarId = uploaded;
    }
    QList<Ensemble> list = m_ensembles;
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size() && at < 0; ++i)
        at = list.at(i).id() == ensembleId ? i : -1;
    if (at < 0)
        co_return;
    const Ensemble &old = list.at(at);
    const Ensemble updated(old.id(), name.value_or(old.name()), email ? email : old.email(), old.avatarUrl(),
                           old.role(), newAvatarId ? nonEmpty(*newAvatarId) : old.avatarId(), old.parts());
    list[at] = updated;
    setEnsembles(std::move(list));
    // Readers of the context see the new name and picture at once; the
    // context stays the same one (same id), so nothing is reopened.
    if (m_currentContext.isEnsemble() && m_currentContext.ensembleId() == ensembleId)
        replaceCurrentContext(AccountContext::forEnsemble(updated));
    co_await _saveEnsembles();
}

// --- observable values ------------------------------------------------------------------

void AccountRepository::setEnsembles(QList<Ensemble> ensembles)
{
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
    EnsembleSyncStatus behind = *m_syncStatus;
    behind.pendingChanges = std::max(behind.pendingChanges, 0) + 1;
    behind.serverReachable = true; // it just answered
    setSyncStatus(behind);
}

void AccountRepository::setSyncProgress(const QString &ensembleId, std::optional<SyncProgress> progress)
{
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
    ++m_syncTick;
    Q_EMIT syncTickChanged();
}

void AccountRepository::setRegistered(bool v)
{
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
    m_currentContext = v;
    Q_EMIT currentContextChanged();
}

void AccountRepository::setAvatarBytes(std::optional<QByteArray> v)
{
    if (!v && !m_avatarBytes)
        return;
    m_avatarBytes = std::move(v);
    Q_EMIT avatarBytesChanged();
}

void AccountRepository::setEvictionNotice(std::optional<EvictionNotice> v)
{
    if (!v && !m_evictionNotice)
        return;
    m_evictionNotice = std::move(v);
    Q_EMIT evictionNoticeChanged();
}

void AccountRepository::setSessionExpired(bool v)
{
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
    return m_evictionNotice ? QVariant::fromValue(*m_evictionNotice) : QVariant();
}

QVariant AccountRepository::syncStatusVariant() const
{
    return m_syncStatus ? QVariant::fromValue(*m_syncStatus) : QVariant();
}

QVariantMap AccountRepository::syncProgressVariant() const
{
    QVariantMap map;
    for (auto it = m_syncProgress.cbegin(); it != m_syncProgress.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue(it.value()));
    return map;
}
