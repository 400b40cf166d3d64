/*
 * Builds, owns and hands out the account repository, keeping ownership (m_built) apart from the
 * weak pointer to the current one (m_current), so a reset changes only the latter.
 */
#include "data/account/repositories/account_holder.h"

#include "core/util/service_registry.h"
#include "data/account/repositories/account_repository.h"

AccountHolder::AccountHolder(AccountOptions options, AccountRepository *given, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_current(given)
{
}

AccountHolder::~AccountHolder()
{
    // The order in which a vector destroys its elements is unspecified, so the newest-first order
    // is made explicit here.
    while (!m_built.empty())
        m_built.pop_back();
}

QCoro::Task<AccountRepository *> AccountHolder::repository()
{
    if (m_current)
        co_return m_current.data();
    auto *repo = new AccountRepository(m_options);
    m_built.emplace_back(repo);
    // Set before the await below, so a call arriving during initialisation takes the early return
    // and builds no second repository.
    m_current = repo;
    // The holder may go while the repository starts; it takes the repository along.
    QPointer<AccountRepository> self(repo);
    co_await repo->_initialize();
    co_return self.data();
}

AccountRepository *AccountHolder::current() const
{
    return m_current.data();
}

void AccountHolder::reset()
{
    m_current = nullptr;
}

AccountHolder *AccountHolder::of(const QObject *object)
{
    return serviceFor<AccountHolder>(object);
}

QCoro::Task<AccountRepository *> AccountHolder::repositoryOf(const QObject *object)
{
    return requireService<AccountHolder>(object).repository();
}
