/*
 * Hands out a repository only after its database has opened and its parts are read; each refresh
 * then replaces the in-memory parts and signals the change.
 */
#include "data/account/repositories/ensemble_repository.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "data/ensemble_cache/ensemble_cache.h"

#include <QPointer>

QCoro::Task<std::unique_ptr<EnsembleRepository>> EnsembleRepository::initializeForContext(Databases databases, AccountContext context)
{
    if (!context.isEnsemble() || !context.hasEnsemble())
        throw StateError(QStringLiteral("EnsembleRepository can only be initialized for ensemble context"));
    const QString id = context.ensemble()->id();
    // The constructor is private, so std::make_unique cannot call it; the unique_ptr frees the
    // object if an await below throws.
    std::unique_ptr<EnsembleRepository> repo(new EnsembleRepository(EnsembleCache(databases, id)));
    co_await repo->db()->_init();
    co_await repo->refresh();
    co_return repo;
}

QCoro::Task<> EnsembleRepository::refresh()
{
    // The object may be destroyed while the read is suspended, so this guard is tested before
    // members are touched again.
    QPointer self(this);
    const QList<RemotePart> stored = co_await m_cache.parts();
    if (!self)
        co_return;
    QList<EnsemblePart> parts;
    parts.reserve(stored.size());
    for (const RemotePart &part : stored)
        parts.append(EnsemblePart(part.id, part.name));
    m_parts = std::move(parts);
    Q_EMIT partsChanged();
}

void EnsembleRepository::dispose()
{
    runDetached(db()->closeDatabase(), lcEnsembles, QStringLiteral("closing the database"));
}
