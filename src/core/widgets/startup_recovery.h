// State and actions of the start-up recovery page: shown in place of the
// application when the current context's database cannot be opened. It
// retries, or wipes all local data after a typed confirmation and then
// rebuilds the user interface from the restart wrapper above it.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class StartupRecoveryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged FINAL)
    Q_PROPERTY(bool wiping READ wiping NOTIFY wipingChanged FINAL)

public:
    using WipeAction = std::function<QCoro::Task<>()>;

    explicit StartupRecoveryViewModel(QObject *parent = nullptr);

    QString errorText() const { return m_errorText; }
    // Known secrets (the passphrase, tokens) are blanked out before the text
    // reaches the screen.
    void setErrorText(const QString &text);
    bool wiping() const { return m_wiping; }

    // What the wipe runs; AppResetService::resetAll unless set (tests).
    void setWipeAction(WipeAction action) { m_wipeAction = std::move(action); }

    // The confirmation matches once trimmed and upper-cased it reads "WIPE".
    Q_INVOKABLE static bool isWipeConfirmation(const QString &text);

    // "Try again": ignored while a wipe runs.
    Q_INVOKABLE void retry();
    // Runs the wipe (the page has the confirmation). On success restarts the
    // user interface; on failure logs it and posts "Wipe failed: <error>".
    Q_INVOKABLE void wipe();

Q_SIGNALS:
    void errorTextChanged();
    void wipingChanged();
    void retryRequested();

private:
    QCoro::Task<> runWipe();
    void setWiping(bool wiping);

    QString m_errorText;
    bool m_wiping = false;
    WipeAction m_wipeAction;
};
