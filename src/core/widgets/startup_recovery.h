// State and actions of the start-up recovery page: shown in place of the
// application when the current context's database cannot be opened. It says
// what stood in the way and retries; only where a file is really damaged
// does it offer to wipe all local data, after a typed confirmation, and then
// rebuild the user interface from the restart wrapper above it.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>

class StartupRecoveryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged FINAL)
    Q_PROPERTY(bool wiping READ wiping NOTIFY wipingChanged FINAL)
    Q_PROPERTY(Cause cause READ cause WRITE setCause NOTIFY causeChanged FINAL)
    Q_PROPERTY(int failedAttempts READ failedAttempts WRITE setFailedAttempts NOTIFY causeChanged FINAL)
    Q_PROPERTY(QString causeText READ causeText NOTIFY causeChanged FINAL)
    Q_PROPERTY(bool wipeOffered READ wipeOffered NOTIFY causeChanged FINAL)

public:
    using WipeAction = std::function<QCoro::Task<>()>;

    // Why the opening failed. Only Damaged means the data itself is lost; in
    // every other case it is intact and trying again can succeed.
    enum Cause {
        Other,           // a time-out, a lock held elsewhere, anything not known
        Damaged,         // a file that is not a database, or is malformed
        StoreUnreadable, // the protected store could not be read
        KeyMissing,      // the store answered without the key while files exist
        DiskFull,
        RefusedId,       // an ensemble id that cannot name a local file
    };
    Q_ENUM(Cause)

    // The cause of a failed opening, looking through wrapped errors.
    static Cause causeOf(std::exception_ptr error);

    explicit StartupRecoveryViewModel(QObject *parent = nullptr);

    QString errorText() const { return m_errorText; }
    // Known secrets (the passphrase, tokens) are blanked out before the text
    // reaches the screen.
    void setErrorText(const QString &text);
    bool wiping() const { return m_wiping; }

    Cause cause() const { return m_cause; }
    void setCause(Cause cause);
    // Failed openings in a row, this one included.
    int failedAttempts() const { return m_failedAttempts; }
    void setFailedAttempts(int attempts);
    // The sentence the page shows for the cause.
    QString causeText() const;
    // Damaged files; and a key that stayed missing after trying again (the
    // keyring may really have lost it, and then nothing else leaves the page).
    bool wipeOffered() const;

    // What the wipe runs; the served AppResetService's resetAll unless set (tests).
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
    void causeChanged();
    void retryRequested();

private:
    QCoro::Task<> runWipe();
    void setWiping(bool wiping);

    QString m_errorText;
    bool m_wiping = false;
    Cause m_cause = Other;
    int m_failedAttempts = 1;
    WipeAction m_wipeAction;
};
