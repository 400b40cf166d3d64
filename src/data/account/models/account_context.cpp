/*
 * Builds the texts and the hash of an account context. The key and the hash use only the kind and
 * the ensemble id, as equality does, so a renamed ensemble keeps both.
 */
#include "data/account/models/account_context.h"

QString toString(AccountContextKind kind)
{
    return kind == AccountContextKind::local ? QStringLiteral("AccountContextKind.local")
                                             : QStringLiteral("AccountContextKind.ensemble");
}

QString AccountContext::key() const
{
    if (!isEnsemble())
        return QStringLiteral("local");
    return QStringLiteral("ensemble:") + (m_ensemble ? m_ensemble->id() : QString());
}

QString AccountContext::toString() const
{
    if (!isEnsemble())
        return QStringLiteral("Local mode");
    return m_ensemble ? m_ensemble->name() : QStringLiteral("Ensemble");
}

size_t qHash(const AccountContext &context, size_t seed)
{
    const size_t kindHash = ::qHash(int(context.kind()), seed);
    // Name and role stay out: equal contexts may differ in them but must hash alike.
    const size_t idHash = context.ensemble() ? ::qHash(context.ensemble()->id(), seed) : 0;
    return kindHash ^ idHash;
}
