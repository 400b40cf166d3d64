#include "app/app_root_controller.h"

#include "core/util/async.h"

AppRootController::AppRootController(QObject *parent) : QObject(parent) {}

void AppRootController::componentComplete()
{
    runDetached(load(), QStringLiteral("startup: account repository"));
}

QCoro::Task<> AppRootController::load()
{
    QPointer self(this);
    AccountRepository *repository = co_await AccountRepository::instance();
    if (!self)
        co_return;
    attach(repository);
}

void AppRootController::attach(AccountRepository *repository)
{
    if (m_repository == repository)
        return;
    if (m_repository)
        disconnect(m_repository, nullptr, this, nullptr);
    m_repository = repository;
    // The repository publishes a context only when it differs from the one it
    // holds, so every notification here is a real switch.
    connect(repository, &AccountRepository::currentContextChanged, this, [this] {
        ++m_scopeGeneration;
        Q_EMIT scopeGenerationChanged();
    });
    Q_EMIT readyChanged();
    Q_EMIT scopeGenerationChanged();
}

QString AppRootController::contextKey() const
{
    return m_repository ? m_repository->currentContext().key() : QString();
}
