#include "features/account/widgets/cached_avatar.h"

#include "core/diagnostics/app_log.h"
#include "core/storage/avatar_store.h"
#include "core/util/async.h"
#include "features/account/viewmodels/ensemble_admin_service.h"

#include <QPointer>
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
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (m_ensembleId.isEmpty() || m_ownerId.isEmpty())
            return;
        if (m_everLoaded && m_ownerId == m_loadedOwner && m_avatarId == m_loadedAvatar)
            return;
        load();
    });
}

void CachedAvatarLoader::load()
{
    m_everLoaded = true;
    m_loadedOwner = m_ownerId;
    m_loadedAvatar = m_avatarId;
    const int generation = ++m_generation;
    QPointer self(this);
    const QString ensembleId = m_ensembleId, ownerId = m_ownerId, avatarId = m_avatarId;
    const bool request = m_source == QLatin1String("joinRequest");
    runDetached(
        [](QPointer<CachedAvatarLoader> self, int generation, QString ensembleId, QString ownerId, QString avatarId,
           bool request) -> QCoro::Task<> {
            AvatarStore::Fetch fetch = [ensembleId, ownerId, request]() -> QCoro::Task<std::optional<QByteArray>> {
                EnsembleAdminService *service = EnsembleAdminService::instance();
                co_return request ? co_await service->joinRequestAvatarBytes(ensembleId, ownerId)
                                  : co_await service->memberAvatarBytes(ensembleId, ownerId);
            };
            std::optional<QByteArray> bytes;
            try {
                bytes = co_await AvatarStore::forEnsemble(ensembleId).sync(
                    AvatarOwner::member, ownerId, avatarId.isEmpty() ? std::nullopt : std::optional(avatarId), fetch);
            } catch (...) {
                AppLog::warn(QStringLiteral("members: picture cache unavailable"), std::current_exception());
            }
            if (!self || generation != self->m_generation)
                co_return;
            const QByteArray shown = bytes.value_or(QByteArray());
            if (shown != self->m_bytes) {
                self->m_bytes = shown;
                Q_EMIT self->bytesChanged();
            }
        }(self, generation, ensembleId, ownerId, avatarId, request),
        QStringLiteral("members: picture"));
}
