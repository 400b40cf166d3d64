/*
 * Keeps one signal hub and relays two changes through it: a counter moving on and a bare
 * notification.
 */
#include "features/home/pdf/reader_reload_signals.h"

#include <QCoreApplication>
#include <QPointer>

ReaderReloadSignals *ReaderReloadSignals::instance()
{
    // The QPointer clears when the application deletes the hub, so no dangling pointer is
    // returned.
    static QPointer<ReaderReloadSignals> signals_;
    if (!signals_)
        signals_ = new ReaderReloadSignals(QCoreApplication::instance());
    return signals_;
}

QMetaObject::Connection ReaderReloadSignals::subscribeChartOptimisation(QObject *context, std::function<void()> callback)
{
    return connect(this, &ReaderReloadSignals::chartOptimisationChanged, context, std::move(callback));
}

void ReaderReloadSignals::notifyEnhanceReady()
{
    ++m_tick;
    Q_EMIT enhanceReadyTickChanged(m_tick);
}

void ReaderReloadSignals::notifyChartOptimisationChanged()
{
    Q_EMIT chartOptimisationChanged();
}
