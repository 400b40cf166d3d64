#include "app/app_root_controller.h"
#include "core/diagnostics/startup_timing.h"

#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "app/account_scope.h"
#include "data/account/repositories/account_holder.h"

AppRootController::AppRootController(QObject *parent) : QObject(parent) {}

void AppRootController::componentComplete()
{
    runDetached(load(), lcStartup, QStringLiteral("account repository"));
}

QCoro::Task<> AppRootController::load()
{
    QPointer self(this);
    AccountRepository *repository = co_await AccountHolder::repositoryOf(this);
    if (!self)
        co_return;
    startup_timing::reached("account ready");
    attach(repository);
}

void AppRootController::attach(AccountRepository *repository)
{
    if (m_repository == repository)
        return;
    if (m_repository)
        disconnect(m_repository, nullptr, this, nullptr);
    m_repository = repository;
    m_builtKey = repository->currentContext().key();
    // The scope is rebuilt only for another context: a fresher copy of the
    // current ensemble (a new name or picture) is read in place.
    connect(repository, &AccountRepository::currentContextChanged, this, [this] {
        const QString key = m_repository->currentContext().key();
        if (key == m_builtKey)
            return;
        m_builtKey = key;
        ++m_scopeGeneration;
        Q_EMIT scopeGenerationChanged();
    });
    // An ensemble's file is about to go: its repositories close now rather
    // than when the new scope is built in the next frame.
    QPointer<AccountScope> accountScope = serviceFor<AccountScope>(this);
    connect(repository, &AccountRepository::releasingEnsemble, this, [accountScope](const QString &ensembleId) {
        AccountScopeState *scope = accountScope ? accountScope->current() : nullptr;
        if (scope && scope->accountContext().isEnsemble() && scope->accountContext().ensembleId() == ensembleId)
            scope->dispose();
    });
    Q_EMIT readyChanged();
    Q_EMIT scopeGenerationChanged();
}

QString AppRootController::contextKey() const
{
    return m_repository ? m_repository->currentContext().key() : QString();
}
