#include "data/account/repositories/account_repository.h"

#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/exceptions/app_exception.h"
#include "core/settings/app_preferences.h"
#include "core/util/async.h"
#include "data/api/api_endpoint.h"
#include "data/api/health_check.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {
QPointer<AccountRepository> g_instance;
} // namespace

AccountRepository::AccountRepository() = default;
AccountRepository::~AccountRepository() = default;

QCoro::Task<AccountRepository *> AccountRepository::instance()
{
    if (g_instance)
        co_return g_instance.data();
    // Kept by the application: a dropped instance is never disposed.
    auto *repo = new AccountRepository();
    repo->setParent(QCoreApplication::instance());
    g_instance = repo;
    QPointer<AccountRepository> self(repo);
    co_await repo->_initialize();
    co_return self.data();
}

AccountRepository *AccountRepository::current()
{
    return g_instance.data();
}

void AccountRepository::resetInstance()
{
    g_instance = nullptr;
}

QCoro::Task<> AccountRepository::_initialize()
{
    QPointer self(this);
    // Subscriptions first, so the first values reach them as well.
    // Crash reports follow the signed-in e-mail.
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
    // CALL SITE: without registration drop the user's cached picture from the
    // avatar store; with it, load the cached picture (or migrate the legacy file).
    setAvatarBytes(std::nullopt);

    if (storedList && !storedList->isEmpty()) {
        if (auto list = decodeEnsembles(*storedList))
            setEnsembles(std::move(*list));
    }

    // The application always starts in the personal context.
    setCurrentContext(AccountContext::personal());

    // CALL SITE: load the stored tokens; with a stored login ask the server
    // for the account and the ensembles (5 seconds each, failures swallowed)
    // and refresh the pictures in the background.
    co_return;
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
        return std::nullopt;
    }
    return list;
}

QString AccountRepository::encodeEnsembles(const QList<Ensemble> &ensembles)
{
    QJsonArray array;
    for (const Ensemble &e : ensembles)
        array.append(e.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QCoro::Task<> AccountRepository::_saveEnsembles()
{
    co_await AppPreferences::setEnsemblesJson(encodeEnsembles(m_ensembles));
}

QCoro::Task<> AccountRepository::refreshPendingJoinRequests()
{
    // Only an admin of the current ensemble has join requests to look at; with
    // no server client yet there is nothing to count.
    if (!m_currentContext.hasEnsemble() || !m_currentContext.ensemble()->isAdmin()) {
        if (m_pendingJoinRequestCount != 0) {
            m_pendingJoinRequestCount = 0;
            Q_EMIT pendingJoinRequestCountChanged();
        }
    }
    co_return;
}

void AccountRepository::switchToLocal()
{
    setCurrentContext(AccountContext::personal());
    setSyncStatus(std::nullopt);
}

void AccountRepository::switchToEnsemble(const QString &ensembleId)
{
    if (m_ensembles.isEmpty())
        throw StateError(QStringLiteral("No ensembles available"));
    Ensemble chosen = m_ensembles.first();
    for (const Ensemble &e : std::as_const(m_ensembles)) {
        if (e.id() == ensembleId) {
            chosen = e;
            break;
        }
    }
    setCurrentContext(AccountContext::forEnsemble(chosen));
    setSyncStatus(std::nullopt);
    // The ensemble actually taken is reported, not a requested id that is unknown.
    runDetached(activateAndRefresh(chosen.id()), QStringLiteral("account: activate ensemble"));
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
    // CALL SITE: POST /ensembles/<id>/activate once the server client exists;
    // every failure is ignored.
    Q_UNUSED(ensembleId);
    co_return;
}

QCoro::Task<> AccountRepository::refreshSyncStatus(QString ensembleId)
{
    // CALL SITE: read the ensemble cache's last sync time and ask the server
    // for the preview once the cache and the sync client exist. Until then
    // the badge stays neutral (no status).
    Q_UNUSED(ensembleId);
    co_return;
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
    const QString name = m_currentContext.ensemble()->name();
    switchToLocal();
    // CALL SITE: start deleting "ensemble_<id>.db" and its companions
    // (SqliteEncryptedDb::deleteDatabaseFile) without awaiting it.
    setEvictionNotice(EvictionNotice(name, reason));
}

void AccountRepository::handleContextEvicted()
{
    leaveLostContext(ContextLossReason::deviceEvicted);
}

void AccountRepository::handleEnsembleDisabled()
{
    const QString id = m_currentContext.ensembleId();
    const bool hadEnsemble = m_currentContext.hasEnsemble();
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
    // CALL SITE: delete the database file and drop the ensemble's cached
    // picture, neither awaited.
}

QCoro::Task<bool> AccountRepository::checkServerReachable()
{
    const ApiEndpoint endpoint = ApiEndpoint::current();
    co_return co_await serverHealthCheck(endpoint.baseUrl, std::chrono::seconds(5), endpoint.ssl);
}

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
