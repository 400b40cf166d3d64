/*
 * Runs a password reset in two steps: request a code for an e-mail address, then send that code
 * with the new password. Field checks come first, and input that fails them causes no request.
 * Requests go through runStep(), which lets one run at a time, and the code step opens only once
 * the first request has succeeded.
 */
#include "features/account/viewmodels/forgot_password_view_model.h"

void ForgotPasswordViewModel::setCodeSent(bool sent)
{
    if (sent == m_codeSent)
        return;
    m_codeSent = sent;
    Q_EMIT codeSentChanged();
}

void ForgotPasswordViewModel::setNoticeText(const QString &text)
{
    if (text == m_noticeText)
        return;
    m_noticeText = text;
    Q_EMIT noticeTextChanged();
}

void ForgotPasswordViewModel::runStep(std::function<QCoro::Task<>()> request, QString notice,
                                      std::function<void()> then)
{
    if (m_busy || !ready())
        return;
    setErrorText({});
    setNoticeText({});
    // The notice is set before the follow-up runs, so the follow-up may replace it. sendCode()
    // relies on this: it passes an empty notice and sets its own text.
    run(m_busy, [this] { Q_EMIT busyChanged(); }, std::move(request), [this, notice, then] {
        setNoticeText(notice);
        if (then)
            then();
    });
}

void ForgotPasswordViewModel::sendCode(const QString &email)
{
    if (m_busy)
        return;
    const QString trimmed = email.trimmed();
    m_emailError = trimmed.isEmpty() ? QStringLiteral("Enter your email") : QString();
    Q_EMIT fieldErrorsChanged();
    if (!m_emailError.isEmpty())
        return;
    runStep([this, trimmed] { return account().beginPasswordReset(trimmed); }, {}, [this, trimmed] {
        setCodeSent(true);
        setNoticeText(QStringLiteral("If an account exists for ") + trimmed +
                      QStringLiteral(", a code is on its way. It expires in 15 minutes."));
    });
}

void ForgotPasswordViewModel::setNewPassword(const QString &code, const QString &newPassword)
{
    if (m_busy)
        return;
    const QString trimmedCode = code.trimmed();
    const QString password = newPassword.trimmed();
    // Both fields are checked before returning, so both messages can show at once. Lengths count
    // after trimming: " 123456 " passes as six characters.
    m_codeError = trimmedCode.size() == 6 ? QString() : QStringLiteral("Enter the 6-digit code");
    m_passwordError = password.size() >= 8 ? QString() : QStringLiteral("At least 8 characters");
    Q_EMIT fieldErrorsChanged();
    if (!m_codeError.isEmpty() || !m_passwordError.isEmpty())
        return;
    runStep([this, trimmedCode, password] { return account().completePasswordReset(trimmedCode, password); }, {},
            [this] { Q_EMIT passwordReset(); });
}

// Leaves the step as it is, so the code fields stay on screen.
void ForgotPasswordViewModel::resendCode()
{
    runStep([this] { return account().resendPasswordResetCode(); },
            QStringLiteral("A new code has been sent. The previous one no longer works."));
}

void ForgotPasswordViewModel::useDifferentEmail()
{
    // Going back is refused during a request, whose success could otherwise reopen the code step.
    if (m_busy)
        return;
    setCodeSent(false);
    setErrorText({});
    setNoticeText({});
    m_codeError.clear();
    m_passwordError.clear();
    Q_EMIT fieldErrorsChanged();
}
