// The e-mail verification page's state: the code check, and the two
// independent requests (completing the registration, sending a new code).
#pragma once

#include "features/account/viewmodels/account_form_view_model.h"

class VerifyEmailViewModel : public AccountFormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool verifying READ verifying NOTIFY verifyingChanged FINAL)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged FINAL)
    Q_PROPERTY(QString codeError READ codeError NOTIFY codeErrorChanged FINAL)

public:
    explicit VerifyEmailViewModel(QObject *parent = nullptr) : AccountFormViewModel(parent) {}

    bool verifying() const { return m_verifying; }
    bool resending() const { return m_resending; }
    QString codeError() const { return m_codeError; }

    // The address the code went to: the registration in progress, "" for none.
    Q_INVOKABLE QString pendingEmail() const;
    // Only digits, at most six of them: what the code field keeps of a text
    // typed or pasted into it.
    Q_INVOKABLE static QString digitsOnly(const QString &text);

    Q_INVOKABLE void verify(const QString &code);
    Q_INVOKABLE void resend();

Q_SIGNALS:
    void verifyingChanged();
    void resendingChanged();
    void codeErrorChanged();
    void verified();
    void resent();

private:
    bool m_verifying = false;
    bool m_resending = false;
    QString m_codeError;
};
