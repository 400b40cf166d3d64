// What the account pages (sign-in, registration, verification, password reset
// and the deletion dialog) share: the account view model over their root's
// repository once it is there, and one way to run a request so
// that its button is held while it runs and its outcome reaches the page only
// while the page is still shown.
#pragma once

#include "features/account/viewmodels/account_view_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AccountFormViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    QML_UNCREATABLE("the base of the account pages' view models")
    // The account repository is there; until then the page shows a spinner.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    // The page is the one on screen; results that arrive while it is not are
    // dropped (the page binds this to its place in the stack).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged FINAL)
    // The failure of the last request (the failure's own text); "" for none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged FINAL)

public:
    explicit AccountFormViewModel(QObject *parent = nullptr);
    ~AccountFormViewModel() override;

    bool ready() const { return m_account != nullptr; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    QString errorText() const { return m_errorText; }

    // For tests and callers that already hold the repository.
    void setRepository(AccountRepository *repository);

    // Made by QML: takes the view model over its root's account, or awaits it.
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void readyChanged();
    void shownChanged();
    void errorTextChanged();

protected:
    AccountViewModel &account() const { return *m_account; }
    void setErrorText(const QString &text);

    // Runs `request` with `busy` set meanwhile (cleared whatever happens, as
    // long as this object lives). Its outcome is handed on only while the
    // page is shown: `done` after success, `failed` with the failure after a
    // failure (by default it becomes the error text).
    void run(bool &busy, const std::function<void()> &busyChanged, std::function<QCoro::Task<>()> request,
             std::function<void()> done, std::function<void(std::exception_ptr)> failed = {});

private:
    void adopt(std::unique_ptr<AccountViewModel> account);

    std::unique_ptr<AccountViewModel> m_account;
    bool m_shown = true;
    QString m_errorText;
};
