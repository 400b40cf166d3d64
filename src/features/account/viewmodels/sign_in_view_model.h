// The sign-in page's state: its two field checks, the request and whether it
// runs. The page navigates when `signedIn` arrives.
#pragma once

#include "features/account/viewmodels/account_form_view_model.h"

class SignInViewModel : public AccountFormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged FINAL)

public:
    explicit SignInViewModel(QObject *parent = nullptr) : AccountFormViewModel(parent) {}

    bool busy() const { return m_busy; }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }

    // Checks both fields; when they pass, signs in with both texts trimmed.
    // Does nothing while a sign-in runs.
    Q_INVOKABLE void submit(const QString &email, const QString &password);

Q_SIGNALS:
    void busyChanged();
    void fieldErrorsChanged();
    void signedIn();

private:
    bool m_busy = false;
    QString m_emailError;
    QString m_passwordError;
};
