/*
 * Opens the repositories of one account context in a detached coroutine and lends them out for as
 * long as that context is shown. AccountScope holds the current AccountScopeState and replaces it
 * on open(); each state runs its opening through runOpening(), which ends in adopt(), in fail() or
 * in disposing what arrived. Since an opening can outlast its state or be followed by a retry,
 * results count only while the status is Opening and the generation number matches. Repositories
 * are disposed explicitly before they are deleted.
 */
#include "app/account_scope.h"
#include "core/diagnostics/startup_timing.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/secure/secure_store_backend.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "data/account/repositories/ensemble_repository.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"

#include <QQmlEngine>

namespace {
// Does nothing for a null pointer, so an opening can call it for all its repositories however far
// it got.
template <typename Repository>
void disposeArrival(std::unique_ptr<Repository> &repository)
{
    if (repository) {
        repository->dispose();
        repository.reset();
    }
}
// The opening ran out of time while the keyring had not handed over the key.
bool keyStillOnItsWay(std::exception_ptr error)
{
    // A few levels are enough: the repositories wrap the cause once.
    for (int depth = 0; error && depth < 8; ++depth) {
        std::exception_ptr inner;
        try {
            std::rethrow_exception(error);
        } catch (const KeyringNotAnswering &) {
            // A type test: which failure it was, nothing is handled here.
            return true;
        } catch (const std::exception &e) {
            try {
                std::rethrow_if_nested(e);
            } catch (...) {
                // rethrow_if_nested() throws the wrapped cause, which is caught here and examined
                // in the next round. If nothing is nested, `inner` stays null and the loop ends.
                inner = std::current_exception();
            }
        } catch (...) {
            // Not a std::exception: nothing nested to look into.
        }
        error = inner;
    }
    return false;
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
    // A new number makes every earlier opening unwanted, and the fresh completion belongs to this
    // opening alone.
    const quint64 generation = ++m_generation;
    m_settled = std::make_shared<Completion>();
    runDetached(runOpening(QPointer(this), generation, m_databases, m_context, m_limits, m_settled),
                lcAccount, QStringLiteral("opening the account scope failed"));
}

// Static, with its parameters by value: the coroutine keeps its own copies and may outlive the
// state, which it reaches only through the QPointer.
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
        // Nothing is awaited between this test and adopt(), so the state cannot go away in
        // between. For a context that is no ensemble, the third pointer is null.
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
    // Reached after success, failure and abandonment alike, and after the status was set, so
    // whoever waits finds the outcome in place.
    settled->finish();
}

// The repositories are in place and announced before the status turns to Open, so that whatever
// Open brings up finds them.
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

// Text, cause and count are set before the status, because statusChanged is the notification for
// all of them. Two failures in a row count 1, then 2; a success sets the count back to 0.
void AccountScopeState::fail(std::exception_ptr error)
{
    AppLog::error(lcStartup, QStringLiteral("could not open local databases"), error);
    m_error = error;
    m_errorText = userErrorText(error);
    m_cause = StartupRecoveryViewModel::causeOf(error);
    ++m_failedAttempts;
    setStatus(Failed);
    if (keyStillOnItsWay(error))
        runDetached(tellLateKeyAnswer(QPointer(this), m_generation,
                                      m_databases.handle(MusicRepository::_getDbName(m_context))),
                    lcStartup, QStringLiteral("the keyring's late answer"));
}

// Holds the database handle while it waits. Afterwards it checks again that the state exists, is
// still Failed and is on the same generation, so an answer that arrives after a retry changes
// nothing.
QCoro::Task<> AccountScopeState::tellLateKeyAnswer(QPointer<AccountScopeState> self, quint64 generation,
                                                   std::shared_ptr<SqliteEncryptedDb> handle)
{
    const std::exception_ptr answer = (co_await handle->passphraseOutcome()).failure;
    // A key that came at last waits for "Try again"; only a refusal is news.
    if (!answer || !self || self->m_status != Failed || self->m_generation != generation)
        co_return;
    if (StartupRecoveryViewModel::causeOf(answer) != StartupRecoveryViewModel::KeyMissing)
        co_return;
    AppLog::warn(lcStartup, QStringLiteral("the keyring answered after the opening was given up"), answer);
    self->m_error = answer;
    self->m_errorText = userErrorText(answer);
    self->m_cause = StartupRecoveryViewModel::KeyMissing;
    // Emitted directly, since setStatus(Failed) would return without a signal when the status is
    // already Failed. The attempt count stays as it was.
    Q_EMIT self->statusChanged();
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
    // Must come before startOpening(): wants() accepts results only while the status is Opening.
    setStatus(Opening);
    startOpening();
}

// Leaving the Opening status also makes a pending opening unwanted. Disposed is final, as retry()
// acts only on Failed.
void AccountScopeState::dispose()
{
    if (m_status == Disposed)
        return;
    _disposeRepositories();
    setStatus(Disposed);
}

// All repositories are disposed first, then released to the event loop for deletion. The getters
// already return null when the signal goes out, and a second call finds nothing and stays silent.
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

// A state that is still opening or has failed is returned too, so its repositories may be null.
AccountScopeState *AccountScope::requireCurrent() const
{
    AccountScopeState *state = m_current.data();
    if (!state || state->status() == AccountScopeState::Disposed)
        throw StateError(QStringLiteral("AccountScope not found in context"));
    return state;
}

AccountScopeState *AccountScope::open(const AccountContext &context)
{
    // This only disposes the previous state; deleting it is left to release(), or to this parent's
    // destruction.
    if (m_current)
        m_current->dispose();
    auto *state = new AccountScopeState(m_databases, context, m_limits, this);
    // The state is returned to QML, so C++ ownership is set explicitly to keep the JavaScript
    // garbage collector from deleting it.
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    // Its repositories arrive once it has opened them; a state given up no
    // longer speaks for the scope.
    connect(state, &AccountScopeState::repositoriesChanged, this, [this, state] {
        if (m_current == state)
            Q_EMIT ensembleRepositoryChanged();
    });
    m_current = state;
    Q_EMIT currentChanged();
    // Followers let go of the previous context's repository now; the connection above tells them
    // when the new one arrives.
    Q_EMIT ensembleRepositoryChanged();
    return state;
}

void AccountScope::release(AccountScopeState *state)
{
    if (!state)
        return;
    state->dispose();
    // A view may release its state after open() has already put another in place; that newer state
    // then stays current.
    if (m_current == state) {
        m_current = nullptr;
        Q_EMIT currentChanged();
        Q_EMIT ensembleRepositoryChanged();
    }
    state->deleteLater();
}
