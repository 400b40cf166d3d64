/*
 * Checks the two sign-in fields, publishes their messages, and hands the request to run() together
 * with m_busy and the signal that reports success.
 */
#include "features/account/viewmodels/sign_in_view_model.h"

void SignInViewModel::submit(const QString &email, const QString &password)
{
    if (m_busy)
        return;
    m_emailError = email.trimmed().isEmpty() ? QStringLiteral("Enter your email") : QString();
    m_passwordError = password.isEmpty() ? QStringLiteral("Enter your password") : QString();
    // Sent on a passing check too, so that earlier messages disappear.
    Q_EMIT fieldErrorsChanged();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty() || !ready())
        return;
    setErrorText({});
    const QString e = email.trimmed(), p = password.trimmed();
    run(
        m_busy, [this] { Q_EMIT busyChanged(); }, [this, e, p] { return account().signIn(e, p); },
        [this] { Q_EMIT signedIn(); });
}
