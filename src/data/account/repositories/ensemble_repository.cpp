#include "data/account/repositories/ensemble_repository.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "data/ensemble_cache/ensemble_cache.h"

#include <QPointer>

QCoro::Task<std::unique_ptr<EnsembleRepository>> EnsembleRepository::initializeForContext(AccountContext context)
{
    if (!context.isEnsemble() || !context.hasEnsemble())
        throw StateError(QStringLiteral("EnsembleRepository can only be initialized for ensemble context"));
    const QString id = context.ensemble()->id();
    std::unique_ptr<EnsembleRepository> repo(
        new EnsembleRepository(id, SqliteEncryptedDb::instance(EnsembleCache::databaseName(id))));
    co_await repo->m_db->_init();
    co_await repo->refresh();
    co_return repo;
}

QCoro::Task<> EnsembleRepository::refresh()
{
    QPointer self(this);
    const DbRows rows = co_await m_db->listEnsembleParts();
    if (!self)
        co_return;
    QList<EnsemblePart> parts;
    parts.reserve(rows.size());
    for (const DbRow &row : rows)
        parts.append(EnsemblePart(row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("name")).toString()));
    m_parts = std::move(parts);
    Q_EMIT partsChanged();
}

void EnsembleRepository::dispose()
{
    runDetached(m_db->closeDatabase(), lcEnsembles, QStringLiteral("closing the database"));
}
