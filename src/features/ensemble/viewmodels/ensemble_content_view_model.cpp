/*
 * Drives the load, the actions and the queued writes of a page, and keeps one idle flag over the
 * three. start() obtains the account once and then goes through reload(), where the subclass's
 * fetch() reads and hands back a step that publishes. runAction() takes one action at a time,
 * while enqueueWrite() lets writes pile up in a serial queue. Both refuse work until the account
 * exists and while a load runs. Coroutines hold a QPointer to the object and test it after an
 * await before touching members, since the page may go meanwhile.
 */
#include "features/ensemble/viewmodels/ensemble_content_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/widgets/error_notice.h"
#include "data/api/api_exception.h"
#include "features/account/viewmodels/account_view_model.h"

EnsembleContentViewModel::EnsembleContentViewModel(AppLog::Area area, QObject *parent)
    : QObject(parent), m_area(area), m_writes(new SerialQueue(area, QStringLiteral("write"), this))
{
    connect(m_writes, &SerialQueue::busyChanged, this, [this] {
        Q_EMIT writingChanged();
        noteIdle();
    });
    connect(this, &EnsembleContentViewModel::stateChanged, this, &EnsembleContentViewModel::noteIdle);
    connect(this, &EnsembleContentViewModel::runningActionChanged, this, &EnsembleContentViewModel::noteIdle);
}

EnsembleContentViewModel::~EnsembleContentViewModel() = default;

void EnsembleContentViewModel::setEnsembleId(const QString &id)
{
    // Only stores and signals the id; no load begins here.
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT ensembleIdChanged();
}

bool EnsembleContentViewModel::writing() const
{
    return m_writes->isBusy();
}

void EnsembleContentViewModel::noteIdle()
{
    const bool now = idle();
    if (now == m_wasIdle)
        return;
    // Stored before the signal, so a slot that starts new work and re-enters here compares with
    // the current value.
    m_wasIdle = now;
    Q_EMIT idleChanged();
}

void EnsembleContentViewModel::start()
{
    runDetached(begin(), m_area, QStringLiteral("start"));
}

QCoro::Task<> EnsembleContentViewModel::begin()
{
    QPointer self(this);
    if (!m_account) {
        try {
            auto account = co_await AccountViewModel::create(this);
            if (!self)
                co_return;
            m_account = std::move(account);
        } catch (...) {
            if (!self)
                co_return;
            m_screen.fail(std::current_exception());
            Q_EMIT stateChanged();
            co_return;
        }
    }
    co_await reload();
}

void EnsembleContentViewModel::retry()
{
    // Without an account the earlier start never got as far as a load, so the whole start runs
    // again.
    if (!m_account) {
        start();
        return;
    }
    runDetached(reload(), m_area, QStringLiteral("reload"));
}

QCoro::Task<> EnsembleContentViewModel::reload()
{
    QPointer self(this);
    // Marks this load as the newest. If load 1 is still reading when load 2 starts, load 1 finds 1
    // != 2 on its return and leaves without publishing or touching the state, which load 2 will
    // settle.
    const quint64 generation = ++m_generation;
    m_screen.set(ScreenKind::Loading);
    Q_EMIT stateChanged();
    try {
        if (!m_account)
            throw AppException(QStringLiteral("No account"));
        std::function<void()> publish = co_await fetch(*m_account);
        if (!self || generation != m_generation)
            co_return;
        // Published before the state turns to Content, so listeners of stateChanged find the new
        // data in place.
        publish();
        m_screen.set(ScreenKind::Content);
        Q_EMIT stateChanged();
    } catch (...) {
        if (!self || generation != m_generation)
            co_return;
        // What was shown before stays for the next good load.
        AppLog::warn(m_area, QStringLiteral("load failed"), std::current_exception());
        m_screen.fail(std::current_exception());
        Q_EMIT stateChanged();
    }
}

QCoro::Task<> EnsembleContentViewModel::settled()
{
    QPointer self(this);
    // Tested again after each signal: idleChanged also fires when the page becomes busy.
    while (self && !idle())
        co_await qCoro(this, &EnsembleContentViewModel::idleChanged);
}

void EnsembleContentViewModel::setRunning(const QString &key)
{
    if (key == m_running)
        return;
    m_running = key;
    Q_EMIT runningActionChanged();
}

bool EnsembleContentViewModel::runAction(const QString &key, Action action)
{
    if (!m_account || m_screen.is(ScreenKind::Loading) || actionRunning() || writing())
        return false;
    // Set before the action starts, so a second call is refused at once. The key must not be
    // empty, because actionRunning() tests just that.
    setRunning(key);
    runDetached(runGuarded(key, std::move(action)), m_area, key);
    return true;
}

namespace {
// Rethrows to recover the exception's type. The pointer must not be null, so callers test it
// first.
bool isNotFound(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.isNotFound();
    } catch (...) {
        return false;
    }
}
} // namespace

// Key and action are taken by value: the coroutine outlives the call to runAction(), and the
// action's captures must last until it ends.
QCoro::Task<> EnsembleContentViewModel::runGuarded(QString key, Action action)
{
    QPointer self(this);
    // Carried out of the handler because C++ allows no co_await inside a catch block, and the
    // reload below needs one.
    std::exception_ptr failure;
    try {
        co_await action(*m_account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        AppLog::warn(m_area, key + QStringLiteral(" failed"), failure);
        showErrorNotice(this, failure);
    }
    setRunning({});
    // What the action named is gone on the server (another admin took it
    // away): the list on screen is behind, and loads again.
    if (failure && m_reloadAfterNotFound && isNotFound(failure))
        co_await reload();
}

bool EnsembleContentViewModel::enqueueWrite(const QString &what, Action write)
{
    // Unlike runAction(), this does not test writing(), so further writes can join the queue.
    if (!m_account || m_screen.is(ScreenKind::Loading) || actionRunning())
        return false;
    QPointer self(this);
    // With A, B and C queued at epoch 0, a failure of B raises the epoch to 1; C still holds 0 and
    // is never sent. A write queued after the reload holds 1 and runs.
    const quint64 epoch = m_writeEpoch;
    m_writes->enqueue([self, epoch, what, write = std::move(write)]() -> QCoro::Task<> {
        // A write queued behind a failed one carries an order built on
        // changes the server never took: it is dropped.
        if (!self || epoch != self->m_writeEpoch)
            co_return;
        std::exception_ptr failure;
        try {
            co_await write(*self->m_account);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !self)
            co_return;
        AppLog::warn(self->m_area, what + QStringLiteral(" failed"), failure);
        showErrorNotice(self, failure);
        ++self->m_writeEpoch;
        // The server's order again, before anything else may run.
        co_await self->reload();
    });
    return true;
}
