/*
 * Filters the code field's text and starts the page's two requests, each behind its own flag, so a
 * new code can be requested while a verification runs.
 */
#include "features/account/viewmodels/verify_email_view_model.h"

QString VerifyEmailViewModel::pendingEmail() const
{
    return ready() ? account().pendingEmail().value_or(QString()) : QString();
}

QString VerifyEmailViewModel::digitsOnly(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // The range test admits ASCII digits, not those of other scripts: "12-34 5678" becomes
        // "123456".
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 6)
            digits.append(c);
    }
    return digits;
}

void VerifyEmailViewModel::verify(const QString &code)
{
    if (m_verifying)
        return;
    const QString trimmed = code.trimmed();
    // Just the length is tested, after trimming: " 123456 " passes, while "12345" sets the
    // message.
    const QString error = trimmed.size() == 6 ? QString() : QStringLiteral("Enter the 6-digit code");
    if (error != m_codeError) {
        m_codeError = error;
        Q_EMIT codeErrorChanged();
    }
    if (!error.isEmpty() || !ready())
        return;
    setErrorText({});
    run(
        m_verifying, [this] { Q_EMIT verifyingChanged(); },
        [this, trimmed] { return account().completeRegistration(trimmed); }, [this] { Q_EMIT verified(); });
}

void VerifyEmailViewModel::resend()
{
    if (m_resending || !ready())
        return;
    setErrorText({});
    run(
        m_resending, [this] { Q_EMIT resendingChanged(); }, [this] { return account().resendRegistrationCode(); },
        [this] { Q_EMIT resent(); });
}
