#include "core/widgets/startup_recovery.h"

#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/app_reset_service.h"
#include "core/util/async.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/restart_widget.h"

#include <QPointer>

StartupRecoveryViewModel::StartupRecoveryViewModel(QObject *parent) : QObject(parent) {}

void StartupRecoveryViewModel::setErrorText(const QString &text)
{
    const QString shown = crash_reporting::scrub(text);
    if (shown == m_errorText)
        return;
    m_errorText = shown;
    Q_EMIT errorTextChanged();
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
    if (m_wiping)
        return;
    runDetached(runWipe(), QStringLiteral("startup recovery: wipe"));
}

QCoro::Task<> StartupRecoveryViewModel::runWipe()
{
    QPointer self(this);
    setWiping(true);
    WipeAction action = m_wipeAction ? m_wipeAction : WipeAction(&AppResetService::resetAll);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLog::error(QStringLiteral("startup recovery: wipe failed"), failure);
        if (!self)
            co_return;
        setWiping(false);
        NoticeCenter::instance()->show(QStringLiteral("Wipe failed: ") + currentExceptionText(failure));
        co_return;
    }
    if (!self)
        co_return;
    // The rebuild destroys this page and with it this object: nothing after it.
    RestartWidget::restart(this);
}
