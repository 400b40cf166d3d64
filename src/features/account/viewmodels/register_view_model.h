// The registration page's state: the three field checks, the picked photo,
// the display name made from the e-mail, and the request that starts the
// registration. The page opens the verification page when `started` arrives.
#pragma once

#include "features/account/viewmodels/account_form_view_model.h"

class RegisterViewModel : public AccountFormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged FINAL)
    Q_PROPERTY(QString nameError READ nameError NOTIFY fieldErrorsChanged FINAL)
    // The picked picture's path; "" while none is picked.
    Q_PROPERTY(QString photoPath READ photoPath NOTIFY photoPathChanged FINAL)

public:
    explicit RegisterViewModel(QObject *parent = nullptr) : AccountFormViewModel(parent) {}

    bool busy() const { return m_busy; }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    QString nameError() const { return m_nameError; }
    QString photoPath() const { return m_photoPath; }

    // The checks of the three fields, each on the trimmed text: the message to
    // show under the field, "" when it passes.
    static QString checkEmail(const QString &email);
    static QString checkPassword(const QString &password);
    static QString checkName(const QString &name);
    // The display name an address suggests: the part before its first "@",
    // split at runs of ".", "_", "-" and "+", each piece with its first
    // character in upper case, joined by single blanks.
    Q_INVOKABLE static QString nameFromEmail(const QString &email);

    // Checks the fields; when they pass, starts the registration with the
    // trimmed texts and the picked photo.
    Q_INVOKABLE void submit(const QString &email, const QString &password, const QString &displayName);
    // Opens the file picker for one picture; a cancelled pick changes nothing.
    Q_INVOKABLE void pickPhoto();

Q_SIGNALS:
    void busyChanged();
    void fieldErrorsChanged();
    void photoPathChanged();
    void started();

private:
    bool m_busy = false;
    QString m_emailError;
    QString m_passwordError;
    QString m_nameError;
    QString m_photoPath;
};
