#include "features/account/viewmodels/account_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"

AccountViewModel::AccountViewModel(QObject *parent)
    : AccountViewModel(AccountRepository::current(), parent)
{
}

AccountViewModel::AccountViewModel(AccountRepository *repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
    wire();
}

std::unique_ptr<AccountViewModel> AccountViewModel::of(AccountRepository *repository)
{
    return std::make_unique<AccountViewModel>(repository, nullptr);
}

QCoro::Task<std::unique_ptr<AccountViewModel>> AccountViewModel::create()
{
    AccountRepository *repository = co_await AccountRepository::instance();
    co_return of(repository);
}

void AccountViewModel::wire()
{
    if (!m_repository)
        return;
    auto *r = m_repository.data();
    connect(r, &AccountRepository::isRegisteredChanged, this, &AccountViewModel::isRegisteredChanged);
    connect(r, &AccountRepository::displayNameChanged, this, &AccountViewModel::displayNameChanged);
    connect(r, &AccountRepository::emailChanged, this, &AccountViewModel::emailChanged);
    connect(r, &AccountRepository::ensemblesChanged, this, &AccountViewModel::ensemblesChanged);
    connect(r, &AccountRepository::currentContextChanged, this, &AccountViewModel::currentContextChanged);
    connect(r, &AccountRepository::avatarBytesChanged, this, &AccountViewModel::avatarBytesChanged);
    connect(r, &AccountRepository::sessionExpiredChanged, this, &AccountViewModel::sessionExpiredChanged);
    connect(r, &AccountRepository::syncStatusChanged, this, &AccountViewModel::syncStatusChanged);
    connect(r, &AccountRepository::syncProgressChanged, this, &AccountViewModel::syncProgressChanged);
    connect(r, &AccountRepository::syncTickChanged, this, &AccountViewModel::synced);
}

void AccountViewModel::switchToLocal()
{
    if (m_repository)
        m_repository->switchToLocal();
}

void AccountViewModel::switchToEnsemble(const QString &ensembleId)
{
    if (!m_repository)
        throw StateError(QStringLiteral("No ensembles available"));
    m_repository->switchToEnsemble(ensembleId);
}

QString AccountViewModel::trySwitchToEnsemble(const QString &ensembleId)
{
    try {
        switchToEnsemble(ensembleId);
        return {};
    } catch (const std::exception &e) {
        AppLog::warn(QStringLiteral("account: switch to ensemble failed"), std::current_exception());
        return errorText(e);
    }
}

std::function<void()> AccountViewModel::onSynced(std::function<void()> callback)
{
    if (!m_repository)
        return [] {};
    auto connection = connect(m_repository.data(), &AccountRepository::syncTickChanged, this,
                              [cb = std::move(callback)] { cb(); });
    return [connection] { QObject::disconnect(connection); };
}
