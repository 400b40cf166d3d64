// The password reset page's state: which of its two steps shows, the field
// checks of each, its one running request and the informative line under
// the step. The page closes when `passwordReset` arrives.
#pragma once

#include "features/account/viewmodels/account_form_view_model.h"

class ForgotPasswordViewModel : public AccountFormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    // False: the e-mail step; true: the code step.
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY codeSentChanged FINAL)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeTextChanged FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged FINAL)
    Q_PROPERTY(QString codeError READ codeError NOTIFY fieldErrorsChanged FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged FINAL)

public:
    explicit ForgotPasswordViewModel(QObject *parent = nullptr) : AccountFormViewModel(parent) {}

    bool busy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    QString noticeText() const { return m_noticeText; }
    QString emailError() const { return m_emailError; }
    QString codeError() const { return m_codeError; }
    QString passwordError() const { return m_passwordError; }

    Q_INVOKABLE void sendCode(const QString &email);
    // The new password is sent trimmed, as sign-in sends the password it is
    // later typed as; its check counts the trimmed text.
    Q_INVOKABLE void setNewPassword(const QString &code, const QString &newPassword);
    Q_INVOKABLE void resendCode();
    // Back to the e-mail step without a request; the page empties the code
    // step's fields.
    Q_INVOKABLE void useDifferentEmail();

Q_SIGNALS:
    void busyChanged();
    void codeSentChanged();
    void noticeTextChanged();
    void fieldErrorsChanged();
    void passwordReset();

private:
    void setCodeSent(bool sent);
    void setNoticeText(const QString &text);
    // One request of the page: clears the error and the notice first, shows
    // `notice` after success, then runs `then`.
    void runStep(std::function<QCoro::Task<>()> request, QString notice, std::function<void()> then = {});

    bool m_busy = false;
    bool m_codeSent = false;
    QString m_noticeText;
    QString m_emailError;
    QString m_codeError;
    QString m_passwordError;
};
