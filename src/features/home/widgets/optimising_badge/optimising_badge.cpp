/*
 * Resolves the fingerprint of the chart on the reader's screen and turns later switches of its
 * shown version into a short message. A new reader or chart key forgets the old chart at once,
 * then a delayed seed starts a coroutine that stores the fingerprint and the version shown at that
 * time. Status signals are compared with that stored version, and a timer clears the message. A
 * generation counter, raised by each forget, keeps a slow resolution from writing over a newer
 * chart.
 */
#include "features/home/widgets/optimising_badge/optimising_badge.h"

#include "core/diagnostics/app_log.h"
#include "core/util/service_registry.h"
#include "features/home/pdf/reader_follower.h"

OptimisingBadgeState::OptimisingBadgeState(QObject *parent) : QObject(parent), m_flash(new QTimer(this))
{
    m_flash->setSingleShot(true);
    m_flash->setInterval(2000);
    connect(m_flash, &QTimer::timeout, this, [this] {
        m_message.clear();
        Q_EMIT changed();
    });
    // Even without a reader one seed runs; it works on a default-constructed chart source.
    scheduleSeed();
}

void OptimisingBadgeState::classBegin()
{
    m_status = serviceFor<EnhanceStatus>(this);
    if (!m_status)
        return;
    connect(m_status, &EnhanceStatus::shownVersionsChanged, this, &OptimisingBadgeState::onShownChanged);
    connect(m_status, &EnhanceStatus::enhanceBuildingChanged, this, &OptimisingBadgeState::changed);
}

void OptimisingBadgeState::scheduleSeed()
{
    // The properties QML sets in one go lead to one resolution.
    if (m_seedScheduled)
        return;
    m_seedScheduled = true;
    // The zero timer fires once control is back in the event loop. The flag falls before seed()
    // runs, so a change made from then on schedules a new one.
    QTimer::singleShot(0, this, [this] {
        m_seedScheduled = false;
        seed();
    });
}

void OptimisingBadgeState::setReader(ReaderCore *reader)
{
    if (!followReaderCore(m_reader, reader, this, &OptimisingBadgeState::followReader))
        return;
    Q_EMIT readerChanged();
    followReader();
    // Needed when the new reader has the same chart key as the old one: followReader() then
    // returns early without scheduling. If it did schedule, the flag merges both requests.
    scheduleSeed();
}

void OptimisingBadgeState::followReader()
{
    const QString key = m_reader ? m_reader->chartKey() : QString();
    if (m_chartKey == key)
        return;
    m_chartKey = key;
    Q_EMIT chartKeyChanged();
    // Clearing now, not in the delayed seed, stops the old chart's switches from being announced
    // in between.
    forget();
    scheduleSeed();
}

void OptimisingBadgeState::setFlashDuration(int ms)
{
    if (m_flash->interval() == ms)
        return;
    m_flash->setInterval(ms);
    Q_EMIT flashDurationChanged();
}

void OptimisingBadgeState::forget()
{
    ++m_generation; // a resolution still running is dropped
    m_flash->stop();
    m_sha.reset();
    m_lastVersion.reset();
    const bool hadMessage = !m_message.isEmpty();
    m_message.clear();
    if (hadMessage)
        Q_EMIT changed();
}

void OptimisingBadgeState::seed()
{
    forget();
    const EnhanceChartSource source = m_reader ? m_reader->chartSource() : EnhanceChartSource();
    // The generation is read after forget() raised it, so this resolution is the current one until
    // the next forget().
    runDetached(resolve(m_generation, source.sourceSha()), lcOptimise, QStringLiteral("badge"));
}

QCoro::Task<> OptimisingBadgeState::resolve(quint64 generation, SourceShaFn sourceSha)
{
    // The badge may be destroyed while the coroutine is suspended, so members are touched only
    // after this pointer is checked.
    QPointer self(this);
    std::optional<QString> sha;
    try {
        sha = co_await sourceSha();
    } catch (...) {
        // The badge shows no state.
        AppLog::warn(lcOptimise, QStringLiteral("could not read the fingerprint of a chart"), std::current_exception());
        sha.reset();
    }
    // Dropped when the chart changed meanwhile or the badge is gone.
    if (!self || generation != m_generation)
        co_return;
    // An empty fingerprint counts as none, which makes onShownChanged() ignore all signals for
    // this chart.
    m_sha = sha && !sha->isEmpty() ? sha : std::nullopt;
    m_lastVersion = m_sha && m_status ? m_status->shownVersion(*m_sha) : std::nullopt;
}

void OptimisingBadgeState::onShownChanged()
{
    if (!m_sha || !m_status)
        return;
    const std::optional<ShownVersion> now = m_status->shownVersion(*m_sha);
    // The signal names no chart, so an unchanged version ends here.
    if (!now || now == m_lastVersion)
        return;
    const std::optional<ShownVersion> previous = m_lastVersion;
    m_lastVersion = now;
    if (!previous)
        return; // the first sighting of this chart
    m_message = *now == ShownVersion::optimised ? QStringLiteral("Cleaned up") : QStringLiteral("Original");
    Q_EMIT changed();
    // Starting a running timer restarts it, so a second switch gets the full duration.
    m_flash->start();
}

QString OptimisingBadgeState::label() const
{
    // Building wins over a pending message, which shows afterwards only if its timer has not run
    // out.
    if (busy())
        return QStringLiteral("Cleaning up…");
    return m_message;
}

bool OptimisingBadgeState::busy() const
{
    return m_status && m_status->enhanceBuilding();
}
