/*
 * Drives one cancellable wait, in which a restart cancels the pending timer first and a change of
 * interval leaves a wait already under way as it is.
 */
#include "core/widgets/hold_timer.h"


#include <QPointer>

HoldTimer::HoldTimer(QObject *parent) : QObject(parent) {}

HoldTimer::~HoldTimer() = default;

void HoldTimer::setInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    Q_EMIT intervalChanged();
}

void HoldTimer::start()
{
    const bool was = running();
    if (m_pending)
        m_pending->cancel();
    QPointer self(this);
    m_pending = timersFor(this).start(m_interval, [self] {
        if (!self)
            return;
        Q_EMIT self->runningChanged();
        Q_EMIT self->elapsed();
    });
    // A restart during a wait leaves `running` true, so there is no change to announce.
    if (!was)
        Q_EMIT runningChanged();
}

void HoldTimer::stop()
{
    if (!running())
        return;
    m_pending->cancel();
    Q_EMIT runningChanged();
}
