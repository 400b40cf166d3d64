/*
 * Attaches a QML-made account object to its served source when parsing begins, and forwards each
 * of the frame's requests to the callback stored for it; a request without a callback does
 * nothing.
 */
#include "core/widgets/shell_account.h"

#include "core/util/service_registry.h"

void ShellAccount::classBegin()
{
    if (ShellAccountSource *source = serviceFor<ShellAccountSource>(this))
        source->attach(*this);
}

void ShellAccount::switchToPersonal()
{
    if (m_requests.switchToPersonal)
        m_requests.switchToPersonal();
}

QString ShellAccount::switchToEnsemble(const QString &ensembleId)
{
    return m_requests.switchToEnsemble ? m_requests.switchToEnsemble(ensembleId) : QString();
}

void ShellAccount::joinAfterSignIn()
{
    if (m_requests.joinAfterSignIn)
        m_requests.joinAfterSignIn();
}
