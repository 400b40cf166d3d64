/*
 * Loads an ensemble's usage and then its plan, and turns both into the text and rows that the page
 * binds to. reload() alone writes the results; the getters read them and give empty values until a
 * first load has succeeded. A failed reload changes the state to an error but leaves the earlier
 * figures in place. Setting the ensemble id starts no load, so start() has to follow it.
 */
#include "features/account/viewmodels/ensemble_plan_view_model.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/util/service_registry.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/viewmodels/screen_failure.h"

#include <algorithm>
#include <QLocale>

namespace plan_format {

QString bytes(qint64 count)
{
    if (count < 0)
        return QStringLiteral("\u221e");
    // Units step by 1024: 1610612736 bytes are 1536 MB, which prints as "1.5 GB".
    const double mb = double(count) / 1048576.0;
    // The unit and the decimals are chosen before rounding, so values just under a border print
    // rounded up: 1023.7 gives "1024 MB" and 9.96 gives "10.0 MB".
    if (mb >= 1024)
        return QString::number(mb / 1024, 'f', 1) + QStringLiteral(" GB");
    if (mb < 10)
        return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(mb, 'f', 0) + QStringLiteral(" MB");
}

QString limit(qint64 count)
{
    return count < 0 ? QStringLiteral("\u221e") : QString::number(count);
}

} // namespace plan_format

EnsemblePlanViewModel::EnsemblePlanViewModel(QObject *parent) : EnsemblePlanViewModel(nullptr, parent) {}

// QML calls this before it assigns any property, so the account is already there when the bindings
// run. An account handed to the constructor is kept.
void EnsemblePlanViewModel::classBegin()
{
    if (!m_account)
        m_account = AccountViewModel::forScreen(this);
}

EnsemblePlanViewModel::EnsemblePlanViewModel(std::shared_ptr<AccountViewModel> account, QObject *parent)
    : QObject(parent), m_account(std::move(account))
{
}

void EnsemblePlanViewModel::setEnsembleId(const QString &id)
{
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT ensembleIdChanged();
}

void EnsemblePlanViewModel::start()
{
    runDetached(reload(), lcAccountHub, QStringLiteral("loading the plan"));
}

QCoro::Task<> EnsemblePlanViewModel::reload()
{
    QPointer self(this);
    // Each load takes the next number and compares it after every await. If start() runs twice,
    // the first load holds 1 while the member says 2, so the first one ends without touching the
    // state.
    const int generation = ++m_generation;
    m_screen.set(ScreenKind::Loading);
    Q_EMIT stateChanged();
    try {
        if (!m_account)
            throw AppException(QStringLiteral("No server connection"));
        // The plan is asked for only once the usage has come.
        EnsembleUsage usage = co_await m_account->getUsage(m_ensembleId);
        // The self check comes first because the member can't be read once the object is gone.
        if (!self || generation != m_generation)
            co_return;
        SubscriptionInfo plan = co_await m_account->getSubscription(m_ensembleId);
        if (!self || generation != m_generation)
            co_return;
        // Both results are stored only after the second await, so usage and plan on the page come
        // from the same load.
        m_usage = usage;
        m_plan = std::move(plan);
        m_screen.set(ScreenKind::Content);
    } catch (...) {
        // A superseded load's failure is dropped too; otherwise it would cover the newer load's
        // state.
        if (!self || generation != m_generation)
            co_return;
        m_screen.fail(std::current_exception());
    }
    Q_EMIT stateChanged();
}

QString EnsemblePlanViewModel::currentPlanName() const
{
    return m_plan ? displayText(m_plan->current.displayName) : QString();
}

// The bar is clamped while the figures are not: 3 of 4 gives 0.75, and 5 of 4 gives a full bar
// beside "5 / 4". A limit of 0 also yields -1, though its text shows the 0.
QVariantMap EnsemblePlanViewModel::usageRow(const QString &label, qint64 used, qint64 limit, bool bytes)
{
    const QString figures = bytes ? plan_format::bytes(used) + QStringLiteral(" / ") + plan_format::bytes(limit)
                                  : QString::number(used) + QStringLiteral(" / ") + plan_format::limit(limit);
    // Without a positive limit the bar has no value and runs endlessly.
    const double progress = limit > 0 ? std::clamp(double(used) / double(limit), 0.0, 1.0) : -1.0;
    return {{QStringLiteral("label"), label}, {QStringLiteral("figures"), figures}, {QStringLiteral("progress"), progress}};
}

QVariantList EnsemblePlanViewModel::usageRows() const
{
    if (!m_usage)
        return {};
    const EnsembleUsage &u = *m_usage;
    return {usageRow(QStringLiteral("Storage"), u.storageUsedBytes, u.storageLimitBytes, true),
            usageRow(QStringLiteral("Members"), u.memberCount, u.memberLimit),
            usageRow(QStringLiteral("Guests"), u.guestCount, u.guestLimit)};
}

QString EnsemblePlanViewModel::tierLimits(const TierInfo &t)
{
    return QStringLiteral("Storage ") + plan_format::bytes(t.maxStorageBytes) + QStringLiteral(" \u00b7 Members ") +
           plan_format::limit(t.maxMembers) + QStringLiteral(" \u00b7 Guests ") + plan_format::limit(t.maxGuests) +
           QStringLiteral(" \u00b7 Devices/member ") + plan_format::limit(t.maxDevicesPerMember);
}

QVariantList EnsemblePlanViewModel::tiers() const
{
    QVariantList out;
    if (!m_plan)
        return out;
    // The current tier is recognised by its key, not by its display name.
    for (const TierInfo &t : m_plan->availableTiers)
        out << QVariantMap{{QStringLiteral("key"), t.key},
                           {QStringLiteral("name"), displayText(t.displayName)},
                           {QStringLiteral("limits"), tierLimits(t)},
                           {QStringLiteral("current"), t.key == m_plan->tier}};
    return out;
}
