#include "app/account_scope.h"
#include "core/diagnostics/startup_timing.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "data/account/repositories/ensemble_repository.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"

#include <QQmlEngine>

namespace {
template <typename Repository>
void disposeArrival(std::unique_ptr<Repository> &repository)
{
    if (repository) {
        repository->dispose();
        repository.reset();
    }
}
} // namespace

// --- one scope ---------------------------------------------------------------

AccountScopeState::AccountScopeState(Databases databases, AccountContext context, RepositoryOpenLimits limits,
                                     QObject *parent)
    : QObject(parent), m_databases(std::move(databases)), m_context(std::move(context)), m_limits(limits),
      m_settled(std::make_shared<Completion>())
{
    setObjectName(QStringLiteral("AccountScopeState"));
    startOpening();
}

AccountScopeState::~AccountScopeState()
{
    _disposeRepositories();
}

void AccountScopeState::startOpening()
{
    const quint64 generation = ++m_generation;
    m_settled = std::make_shared<Completion>();
    runDetached(runOpening(QPointer(this), generation, m_databases, m_context, m_limits, m_settled),
                lcAccount, QStringLiteral("opening the account scope failed"));
}

QCoro::Task<> AccountScopeState::runOpening(QPointer<AccountScopeState> self, quint64 generation,
                                            Databases databases, AccountContext context, RepositoryOpenLimits limits,
                                            std::shared_ptr<Completion> settled)
{
    std::unique_ptr<MusicRepository> music;
    std::unique_ptr<SetlistRepository> setlists;
    std::unique_ptr<EnsembleRepository> ensemble;
    // The scope may be given up (or re-opened) while any step is pending:
    // then whatever arrives belongs to nobody and is disposed at once.
    const auto stillWanted = [&] { return self && self->wants(generation); };
    const auto disposeAll = [&] {
        disposeArrival(ensemble);
        disposeArrival(setlists);
        disposeArrival(music);
    };
    try {
        music = co_await MusicRepository::createForContext(databases, context, limits);
        if (stillWanted())
            setlists = co_await SetlistRepository::initializeForContext(databases, context, limits);
        if (stillWanted() && context.isEnsemble())
            ensemble = co_await EnsembleRepository::initializeForContext(databases, context);
        if (stillWanted())
            self->adopt(std::move(music), std::move(setlists), std::move(ensemble));
        else
            disposeAll();
    } catch (...) {
        // A failure part-way: what was already made is not kept half-open.
        disposeAll();
        if (stillWanted())
            self->fail(std::current_exception());
    }
    settled->finish();
}

void AccountScopeState::adopt(std::unique_ptr<MusicRepository> music, std::unique_ptr<SetlistRepository> setlists,
                              std::unique_ptr<EnsembleRepository> ensemble)
{
    m_music = std::move(music);
    m_setlists = std::move(setlists);
    m_ensemble = std::move(ensemble);
    m_error = nullptr;
    m_errorText.clear();
    m_cause = StartupRecoveryViewModel::Other;
    m_failedAttempts = 0;
    startup_timing::reached("library open");
    Q_EMIT repositoriesChanged();
    setStatus(Open);
}

void AccountScopeState::fail(std::exception_ptr error)
{
    AppLog::error(lcStartup, QStringLiteral("could not open local databases"), error);
    m_error = error;
    m_errorText = userErrorText(error);
    m_cause = StartupRecoveryViewModel::causeOf(error);
    ++m_failedAttempts;
    setStatus(Failed);
}

void AccountScopeState::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void AccountScopeState::retry()
{
    if (m_status != Failed)
        return;
    m_error = nullptr;
    m_errorText.clear();
    setStatus(Opening);
    startOpening();
}

void AccountScopeState::dispose()
{
    if (m_status == Disposed)
        return;
    _disposeRepositories();
    setStatus(Disposed);
}

void AccountScopeState::_disposeRepositories()
{
    const bool had = m_music || m_setlists || m_ensemble;
    if (m_music)
        m_music->dispose();
    if (m_setlists)
        m_setlists->dispose();
    if (m_ensemble)
        m_ensemble->dispose();
    // Pages may still hold the pointers for a moment while they are torn down.
    if (m_music)
        m_music.release()->deleteLater();
    if (m_setlists)
        m_setlists.release()->deleteLater();
    if (m_ensemble)
        m_ensemble.release()->deleteLater();
    if (had)
        Q_EMIT repositoriesChanged();
}

QCoro::Task<> AccountScopeState::waitUntilSettled()
{
    co_await awaitCompletion(m_settled);
}

// --- the holder -----------------------------------------------------------------

AccountScope::AccountScope(Databases databases, RepositoryOpenLimits limits, QObject *parent)
    : EnsembleRepositorySource(parent), m_databases(std::move(databases)), m_limits(limits)
{
}

AccountScope *AccountScope::create(QQmlEngine *, QJSEngine *engine)
{
    return serviceForQml<AccountScope>(engine);
}

EnsembleRepository *AccountScope::ensembleRepository() const
{
    return m_current ? m_current->ensembleRepository() : nullptr;
}

AccountScopeState *AccountScope::requireCurrent() const
{
    AccountScopeState *state = m_current.data();
    if (!state || state->status() == AccountScopeState::Disposed)
        throw StateError(QStringLiteral("AccountScope not found in context"));
    return state;
}

AccountScopeState *AccountScope::open(const AccountContext &context)
{
    if (m_current)
        m_current->dispose();
    auto *state = new AccountScopeState(m_databases, context, m_limits, this);
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    // Its repositories arrive once it has opened them; a state given up no
    // longer speaks for the scope.
    connect(state, &AccountScopeState::repositoriesChanged, this, [this, state] {
        if (m_current == state)
            Q_EMIT ensembleRepositoryChanged();
    });
    m_current = state;
    Q_EMIT currentChanged();
    Q_EMIT ensembleRepositoryChanged();
    return state;
}

void AccountScope::release(AccountScopeState *state)
{
    if (!state)
        return;
    state->dispose();
    if (m_current == state) {
        m_current = nullptr;
        Q_EMIT currentChanged();
        Q_EMIT ensembleRepositoryChanged();
    }
    state->deleteLater();
}
