/*
 * Turns a failed database opening into a cause, the sentence shown for it and the decision whether
 * a wipe is offered. causeOf classifies the exception; the cause and attempt count set on the
 * object then drive causeText and wipeOffered. retry only emits a signal, so whoever listens does
 * the opening. wipe checks the state and starts runWipe as a detached coroutine, which raises the
 * wiping flag and ends in a restart or a notice.
 */
#include "core/widgets/startup_recovery.h"

#include "core/db/sqlite_connection.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/exceptions/app_exception.h"
#include "core/secure/secure_store_backend.h"
#include "core/storage/app_reset_service.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/restart_widget.h"

#include <QPointer>

StartupRecoveryViewModel::StartupRecoveryViewModel(QObject *parent) : QObject(parent) {}

void StartupRecoveryViewModel::setErrorText(const QString &text)
{
    // Scrubbed before the comparison, so the stored text is the scrubbed one and two inputs that
    // scrub alike emit no second change.
    const QString shown = crash_reporting::scrub(text);
    if (shown == m_errorText)
        return;
    m_errorText = shown;
    Q_EMIT errorTextChanged();
}

StartupRecoveryViewModel::Cause StartupRecoveryViewModel::causeOf(std::exception_ptr error)
{
    constexpr int kCorrupt = 11; // SQLITE_CORRUPT
    constexpr int kNotADb = 26;  // SQLITE_NOTADB
    // A few levels are enough: the repositories wrap the database's error once.
    for (int depth = 0; error && depth < 8; ++depth) {
        // Each round rethrows the error to learn its type and goes one nested level deeper. With
        // nothing nested this stays null, which ends the loop with Other.
        std::exception_ptr inner;
        try {
            std::rethrow_exception(error);
        } catch (const MissingDatabaseKey &) {
            // A type test: which failure it was picks the recovery, nothing is handled here.
            return KeyMissing;
        } catch (const SecureStorageException &) {
            return StoreUnreadable;
        } catch (const InvalidDatabaseName &) {
            return RefusedId;
        } catch (const SqliteException &e) {
            // The low byte of an extended SQLite code is its primary code: 267 & 0xff is 11, so
            // that variant of corruption also counts as Damaged.
            const int code = e.code() & 0xff;
            if (e.isDiskFull())
                return DiskFull;
            if (code == kNotADb || code == kCorrupt)
                return Damaged;
            return Other;
        } catch (const std::exception &e) {
            try {
                std::rethrow_if_nested(e);
            } catch (...) {
                inner = std::current_exception();
            }
        } catch (...) {
            // Not a std::exception: nothing nested to look into.
        }
        error = inner;
    }
    return Other;
}

void StartupRecoveryViewModel::setCause(Cause cause)
{
    if (cause == m_cause)
        return;
    m_cause = cause;
    Q_EMIT causeChanged();
}

void StartupRecoveryViewModel::setFailedAttempts(int attempts)
{
    if (attempts == m_failedAttempts)
        return;
    m_failedAttempts = attempts;
    // wipeOffered depends on this count too, so the shared signal makes QML read it again.
    Q_EMIT causeChanged();
}

QString StartupRecoveryViewModel::causeText() const
{
    switch (m_cause) {
    case Damaged:
        return QStringLiteral("The app's local storage could not be unlocked. This can happen after reinstalling, "
                              "restoring from a backup, or if the storage was damaged.");
    case StoreUnreadable:
        return QStringLiteral("Tambrel couldn't read its key from the system keyring. Unlock the keyring (or start "
                              "it if it isn't running), then try again. Your data has not been touched.");
    case KeyMissing:
        return QStringLiteral("The system keyring didn't hand over Tambrel's key. If an unlock prompt was "
                              "cancelled, try again and unlock the keyring. Your data has not been touched.");
    case DiskFull:
        return QStringLiteral("The disk is full, so your local data couldn't be opened. Free some space, then try "
                              "again. Your data has not been touched.");
    case RefusedId:
        return QStringLiteral("The server sent an ensemble id that can't be used for a file on this device, so "
                              "nothing was opened for it. Your data has not been touched.");
    case Other:
        break;
    }
    return QStringLiteral("Your local data couldn't be opened just now. Nothing was deleted; try again.");
}

bool StartupRecoveryViewModel::wipeOffered() const
{
    // With KeyMissing the first failure (count 1) offers only a retry; from the second on the wipe
    // is offered as well.
    return m_cause == Damaged || (m_cause == KeyMissing && m_failedAttempts > 1);
}

void StartupRecoveryViewModel::setWiping(bool wiping)
{
    if (wiping == m_wiping)
        return;
    m_wiping = wiping;
    Q_EMIT wipingChanged();
}

bool StartupRecoveryViewModel::isWipeConfirmation(const QString &text)
{
    return text.trimmed().toUpper() == QLatin1String("WIPE");
}

void StartupRecoveryViewModel::retry()
{
    if (m_wiping)
        return;
    Q_EMIT retryRequested();
}

void StartupRecoveryViewModel::wipe()
{
    if (m_wiping || !wipeOffered())
        return;
    runDetached(runWipe(), lcStartupRecovery, QStringLiteral("wipe"));
}

QCoro::Task<> StartupRecoveryViewModel::runWipe()
{
    // This object can be destroyed while the wipe is awaited, so self is tested before any member
    // is used afterwards.
    QPointer self(this);
    setWiping(true);
    // A local copy lives in the coroutine's frame, so the callable and what it captured outlast
    // this object during the wait.
    WipeAction action = m_wipeAction;
    if (!action) {
        if (const AppResetService *served = serviceFor<AppResetService>(this))
            action = [reset = *served] { return reset.resetAll(); };
    }
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a missing action takes the same path as a failed wipe: log,
        // flag cleared, notice.
        if (!action)
            throw StateError(QStringLiteral("Nothing serves the data wipe."));
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Logged before the test of self, so the failure is recorded even when the page is gone.
        AppLog::error(lcStartupRecovery, QStringLiteral("wipe failed"), failure);
        if (!self)
            co_return;
        // Cleared only on failure, which allows another try; after a success the flag stays set,
        // so retry and wipe remain blocked until the restart.
        setWiping(false);
        showNotice(this, QStringLiteral("Wipe failed: ") + userErrorText(failure));
        co_return;
    }
    if (!self)
        co_return;
    // The rebuild destroys this page and with it this object: nothing after it.
    RestartWidget::restart(this);
}
