/*
 * Loads one avatar for QML and publishes its bytes. A changed setting goes through scheduleLoad(),
 * which gathers changes until the event loop runs, drops incomplete or already loaded settings,
 * and calls load(). That starts a detached coroutine, which asks an AvatarStore to sync the
 * picture and gives it a fetch function for the account's side. m_generation keeps an overtaken
 * load from writing its result, and m_scheduled and m_running track the waiting and the working
 * phase.
 */
#include "features/account/widgets/cached_avatar.h"

#include "core/diagnostics/app_log.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "features/account/viewmodels/account_view_model.h"
#include "data/account/repositories/account_holder.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

void CachedAvatarLoader::setEnsembleId(const QString &v)
{
    if (v == m_ensembleId)
        return;
    m_ensembleId = v;
    Q_EMIT settingsChanged();
    scheduleLoad();
}

void CachedAvatarLoader::setSource(const QString &v)
{
    if (v == m_source)
        return;
    m_source = v;
    Q_EMIT settingsChanged();
    scheduleLoad();
}

void CachedAvatarLoader::setOwnerId(const QString &v)
{
    if (v == m_ownerId)
        return;
    m_ownerId = v;
    Q_EMIT settingsChanged();
    scheduleLoad();
}

void CachedAvatarLoader::setAvatarId(const QString &v)
{
    if (v == m_avatarId)
        return;
    m_avatarId = v;
    Q_EMIT settingsChanged();
    scheduleLoad();
}

void CachedAvatarLoader::scheduleLoad()
{
    // The settings arrive one by one from QML; load once they are all in.
    if (m_scheduled)
        return;
    // Read before the flag is set, so that the signal goes out just when loading begins, not when
    // a waiting turn follows a load that still runs.
    const bool was = loading();
    m_scheduled = true;
    if (!was)
        Q_EMIT loadingChanged();
    // The loader is the timer's context object, so a loader destroyed before the turn gets no
    // call.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        // A load started below keeps `loading` set; else it ends here.
        const auto settle = qScopeGuard([this] {
            if (!m_running)
                Q_EMIT loadingChanged();
        });
        const bool ensemble = m_source == QLatin1String("ensemble");
        // An ensemble's own picture needs just the owner id; a member's or a join request's also
        // needs the ensemble it belongs to.
        if (m_ownerId.isEmpty() || (!ensemble && m_ensembleId.isEmpty()))
            return;
        // Left empty for an ensemble's picture, as load() records it too, so a changed ensembleId
        // alone does not load that picture again.
        const QString store = ensemble ? QString() : m_ensembleId;
        if (m_everLoaded && store == m_loadedEnsemble && m_ownerId == m_loadedOwner && m_avatarId == m_loadedAvatar)
            return;
        load();
    });
}

void CachedAvatarLoader::load()
{
    const bool ensemble = m_source == QLatin1String("ensemble");
    // Recorded at the start, not at the end, so that a turn with the same settings does not start
    // a second load while this one runs.
    m_everLoaded = true;
    m_loadedEnsemble = ensemble ? QString() : m_ensembleId;
    m_loadedOwner = m_ownerId;
    m_loadedAvatar = m_avatarId;
    const int generation = ++m_generation;
    setRunning(true);
    QPointer self(this);
    // Copies, so the coroutine keeps the settings it began with even if QML changes them while it
    // waits.
    const QString ensembleId = m_ensembleId, ownerId = m_ownerId, avatarId = m_avatarId;
    const bool request = m_source == QLatin1String("joinRequest");
    // Members and join requests through the view model of the account of
    // the moment; an ensemble's picture through one over the awaited account.
    std::shared_ptr<AccountViewModel> account = ensemble ? nullptr : AccountViewModel::forScreen(this);
    QPointer<AccountHolder> accounts = AccountHolder::of(this);
    const Databases *served = serviceFor<Databases>(this);
    // Copied out of the service, so the coroutine does not depend on the served object's lifetime.
    std::optional<Databases> databases = served ? std::optional(*served) : std::nullopt;
    runDetached(
        [](QPointer<CachedAvatarLoader> self, int generation, QString ensembleId, QString ownerId, QString avatarId,
           bool request, bool ensemble, std::shared_ptr<AccountViewModel> account, QPointer<AccountHolder> accounts,
           std::optional<Databases> databases) -> QCoro::Task<> {
            // The fetch function is itself a coroutine that reads its captures after waiting. Held
            // in this local, it outlives the sync() call awaited below.
            AvatarStore::Fetch fetch = [ensembleId, ownerId, request, ensemble, account,
                                        accounts]() -> QCoro::Task<std::optional<QByteArray>> {
                if (ensemble) {
                    if (!accounts)
                        throwNoService("AccountHolder");
                    AccountRepository *repository = co_await accounts->repository();
                    // The temporary view model lives until the whole expression ends, and so
                    // through the wait for the bytes.
                    co_return co_await AccountViewModel::of(repository)->ensembleAvatarBytes(ownerId);
                }
                if (!account)
                    throwNoService("AccountHolder");
                co_return request ? co_await account->joinRequestAvatarBytes(ensembleId, ownerId)
                                  : co_await account->memberAvatarBytes(ensembleId, ownerId);
            };
            // An empty avatar id is passed on as no id at all.
            const std::optional<QString> wanted = avatarId.isEmpty() ? std::nullopt : std::optional(avatarId);
            std::optional<QByteArray> bytes;
            try {
                // Thrown inside the try, so a missing service ends like a failed sync: it is
                // logged, `bytes` stays empty and the loader shows no picture.
                if (!databases)
                    throwNoService("Databases");
                bytes = ensemble ? co_await AvatarStore::forApp(*databases).sync(AvatarOwner::ensemble, ownerId, wanted,
                                                                                 fetch)
                                 : co_await AvatarStore::forEnsemble(*databases, ensembleId)
                                       .sync(AvatarOwner::member, ownerId, wanted, fetch);
            } catch (...) {
                AppLog::warn(lcAvatars, QStringLiteral("picture cache unavailable"), std::current_exception());
            }
            // Newer settings may have started another load by now. That load owns m_running and
            // the bytes, so this one leaves both alone.
            if (!self || generation != self->m_generation)
                co_return;
            self->setRunning(false);
            const QByteArray shown = bytes.value_or(QByteArray());
            // An unchanged picture sends no signal, which spares its users a needless redraw.
            if (shown != self->m_bytes) {
                self->m_bytes = shown;
                Q_EMIT self->bytesChanged();
            }
        }(self, generation, ensembleId, ownerId, avatarId, request, ensemble, std::move(account), accounts,
          std::move(databases)),
        lcAvatars, QStringLiteral("picture"));
}

void CachedAvatarLoader::setRunning(bool running)
{
    if (running == m_running)
        return;
    // The signal follows loading() and not the flag: if loading() gives the same answer before and
    // after, nothing is sent.
    const bool was = loading();
    m_running = running;
    if (was != loading())
        Q_EMIT loadingChanged();
}
