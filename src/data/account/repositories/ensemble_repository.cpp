#include "data/account/repositories/ensemble_repository.h"

#include "core/exceptions/app_exception.h"

QCoro::Task<std::unique_ptr<EnsembleRepository>> EnsembleRepository::initializeForContext(AccountContext context)
{
    if (!context.isEnsemble() || !context.hasEnsemble())
        throw StateError(QStringLiteral("EnsembleRepository can only be initialized for ensemble context"));
    std::unique_ptr<EnsembleRepository> repo(new EnsembleRepository(context.ensemble()->id()));
    co_await repo->refresh();
    co_return repo;
}

QCoro::Task<> EnsembleRepository::refresh()
{
    // CALL SITE: the rows of ensemble_parts (listEnsembleParts of the
    // ensemble's database handle) once the database registry exists.
    co_return;
}

void EnsembleRepository::dispose()
{
    // CALL SITE: closeDatabase() of the ensemble's handle, not awaited.
}
