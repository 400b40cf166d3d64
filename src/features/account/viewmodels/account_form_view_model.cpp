/*
 * Holds one account view model for a page and runs the page's requests against it. classBegin()
 * awaits that view model in the background and adopt() puts it in place; run() does nothing before
 * that. A request then goes through three gates once it ends: the object must still live, the busy
 * flag is released, and only a shown page hears the outcome.
 */
#include "features/account/viewmodels/account_form_view_model.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/user_error_text.h"

#include <QPointer>

AccountFormViewModel::AccountFormViewModel(QObject *parent) : QObject(parent) {}

void AccountFormViewModel::classBegin()
{
    // At once when the root holds its account (the page is ready without a
    // spinner), else once it is there.
    QPointer self(this);
    // The guard is a parameter, not a capture: the closure is a temporary that ends with this
    // statement, while the coroutine frame keeps its own copy of each parameter.
    runDetached(
        [](QPointer<AccountFormViewModel> self) -> QCoro::Task<> {
            std::unique_ptr<AccountViewModel> account = co_await AccountViewModel::create(self);
            // setRepository() may have supplied an account during the wait; that one stays and the
            // awaited one is dropped.
            if (self && !self->ready())
                self->adopt(std::move(account));
        }(self),
        lcAccount, QStringLiteral("waiting for the account"));
}

AccountFormViewModel::~AccountFormViewModel() = default;

void AccountFormViewModel::setRepository(AccountRepository *repository)
{
    adopt(AccountViewModel::of(repository));
}

void AccountFormViewModel::adopt(std::unique_ptr<AccountViewModel> account)
{
    m_account = std::move(account);
    Q_EMIT readyChanged();
}

void AccountFormViewModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

void AccountFormViewModel::setErrorText(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void AccountFormViewModel::run(bool &busy, const std::function<void()> &busyChanged,
                               std::function<QCoro::Task<>()> request, std::function<void()> done,
                               std::function<void(std::exception_ptr)> failed)
{
    // A refused call is silent: neither done nor failed is called. An error text from an earlier
    // request also stays, since run() does not clear it.
    if (busy || !ready())
        return;
    busy = true;
    busyChanged();
    // `busy` is a member of this object: it is touched only while the guard
    // says the object lives.
    QPointer self(this);
    runDetached(
        [](QPointer<AccountFormViewModel> self, bool *busy, std::function<void()> busyChanged,
           std::function<QCoro::Task<>()> request, std::function<void()> done,
           std::function<void(std::exception_ptr)> failed) -> QCoro::Task<> {
            std::exception_ptr error;
            try {
                co_await request();
            } catch (...) {
                error = std::current_exception();
            }
            // Without the object, `busy` points into freed memory and the callbacks may use the
            // page, so nothing below may run.
            if (!self)
                co_return;
            *busy = false;
            busyChanged();
            // Checked after busy is released, so a page that was hidden meanwhile has its button
            // back when it is shown again.
            if (!self->shown())
                co_return;
            if (!error)
                done();
            else if (failed)
                failed(error);
            else
                self->setErrorText(userErrorText(error));
        }(self, &busy, busyChanged, std::move(request), std::move(done), std::move(failed)),
        lcAccount, QStringLiteral("request"));
}
