/*
 * Holds a join code while it is typed and sends it as a join request. Edits pass through the
 * formatter, and submit() checks the normalised code before starting the request in the
 * background. After a failure the code can be sent again; after a success this object accepts no
 * further submit.
 */
#include "features/account/viewmodels/join_code_sheet_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/util/user_error_text.h"
#include "features/account/models/grouped_code_formatter.h"

JoinCodeSheetViewModel::JoinCodeSheetViewModel(QObject *parent) : QObject(parent) {}

void JoinCodeSheetViewModel::setAccount(AccountViewModel *account)
{
    if (m_account == account)
        return;
    m_account = account;
    Q_EMIT accountChanged();
}

QString JoinCodeSheetViewModel::normalised() const
{
    return GroupedCodeFormatter::normalise(m_text);
}

QString JoinCodeSheetViewModel::counterText() const
{
    const qsizetype n = normalised().size();
    // Shown only for a partial code: three characters give "3 of 8", while none or all eight give
    // no text.
    return n == 0 || n == 8 ? QString() : QStringLiteral("%1 of 8").arg(n);
}

QString JoinCodeSheetViewModel::edit(const QString &newText)
{
    const FormattedCode formatted = GroupedCodeFormatter::formatEditUpdate(m_text, newText);
    if (formatted.text != m_text) {
        m_text = formatted.text;
        Q_EMIT textChanged();
    }
    // Returned even when nothing changed, so the caller can put the formatted text back in place
    // of a rejected edit.
    return m_text;
}

bool JoinCodeSheetViewModel::submit()
{
    const QString code = normalised();
    if (code.size() != 8 || m_busy || m_sent || !m_account)
        return false;
    m_busy = true;
    m_error.clear();
    Q_EMIT stateChanged();
    runDetached(_submit(code), lcJoinCode, QStringLiteral("send"));
    return true;
}

QCoro::Task<> JoinCodeSheetViewModel::_submit(QString code)
{
    QPointer self(this);
    try {
        const MyJoinRequest request = co_await m_account->redeemJoinCode(code);
        if (!self)
            co_return;
        m_sent = true;
        m_sentEnsembleName = displayText(request.ensembleName);
    } catch (...) {
        // Logged before the self check, so a failure is recorded even if the sheet has gone.
        AppLog::warn(lcJoinCode, QStringLiteral("the request failed"), std::current_exception());
        if (!self)
            co_return;
        m_error = userErrorText(std::current_exception());
    }
    m_busy = false;
    Q_EMIT stateChanged();
}
