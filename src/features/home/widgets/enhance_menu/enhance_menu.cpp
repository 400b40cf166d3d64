/*
 * Holds the state of a clean-up button and of the dialog it opens. EnhanceMenuState follows the
 * reader's chart key and the status tick, loads the chart's SHA and stored ChartOptimisation, and
 * derives the button's look from that result and EnhanceStatus. createDialogState() gives the
 * dialog callbacks with their own copies of the SHA and the access functions, so it keeps acting
 * on the chart it was opened for. Work runs in coroutines that check after waiting whether their
 * object still exists and their result still applies.
 */
#include "features/home/widgets/enhance_menu/enhance_menu.h"

#include "core/db/sqlite_encrypted_db.h"
#include "core/diagnostics/app_log.h"
#include "core/util/service_registry.h"
#include "features/home/pdf/reader_follower.h"

#include <QTimer>

namespace {
// A free coroutine with parameters by value: the copies live in the coroutine's frame, whereas the
// captures of a coroutine lambda would be gone once the lambda object is destroyed.
QCoro::Task<> chooseFor(QPointer<EnhanceStatus> status, OpenContextDb openDb, QString sha, OptimiseChoice choice)
{
    auto db = co_await openDb();
    co_await setChartChoice(status, choice, db, sha);
}

QCoro::Task<> opsFor(QPointer<EnhanceStatus> status, OpenContextDb openDb, QString sha, EnhanceOptions ops)
{
    auto db = co_await openDb();
    co_await setChartOps(status, db, ops, sha);
}

QCoro::Task<std::optional<OptimiseVerdict>> checkFor(QPointer<EnhanceStatus> status, OpenContextDb openDb,
                                                     RawBytesFn rawBytes, QString sha)
{
    const std::optional<QByteArray> bytes = co_await rawBytes();
    // No bytes means no verdict, which the dialog shows as a failed check. The database is opened
    // only after this test.
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    auto db = co_await openDb();
    co_return co_await analyseAndStore(status, *bytes, sha, ChartOptimisationStore(db));
}
} // namespace

// --- the button ------------------------------------------------------------------

EnhanceMenuState::EnhanceMenuState(QObject *parent) : QObject(parent)
{
    // Queued rather than run here, because m_status is not looked up until classBegin().
    scheduleReload(true);
}

void EnhanceMenuState::classBegin()
{
    m_status = serviceFor<EnhanceStatus>(this);
    if (!m_status)
        return;
    connect(m_status, &EnhanceStatus::chartOptimisationTickChanged, this, &EnhanceMenuState::reloadIfNeeded);
    // These two signals need no load: shown() and building() read the status afresh whenever the
    // properties are read again.
    connect(m_status, &EnhanceStatus::shownVersionsChanged, this, &EnhanceMenuState::changed);
    connect(m_status, &EnhanceStatus::enhanceBuildingChanged, this, &EnhanceMenuState::changed);
}

// Merges requests made in the same turn of the event loop into one pass. The fresh flag is applied
// before the early return, so a fresh request still counts when a pass is already waiting.
void EnhanceMenuState::scheduleReload(bool fresh)
{
    if (fresh)
        m_started = false;
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadScheduled = false;
        reloadIfNeeded();
    });
}

void EnhanceMenuState::setReader(ReaderCore *reader)
{
    if (!followReaderCore(m_reader, reader, this, &EnhanceMenuState::followReader))
        return;
    Q_EMIT readerChanged();
    followReader();
    // Fresh even when the key is unchanged, since another reader can bring another chart source
    // under the same key.
    scheduleReload(true);
}

void EnhanceMenuState::followReader()
{
    const QString key = m_reader ? m_reader->chartKey() : QString();
    if (m_chartKey == key)
        return;
    m_chartKey = key;
    Q_EMIT chartKeyChanged();
    scheduleReload(false);
}

void EnhanceMenuState::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    scheduleReload(true);
}

void EnhanceMenuState::reloadIfNeeded()
{
    if (!m_active) {
        // Makes a load that is still running drop its result instead of filling m_loaded while the
        // menu is inactive.
        ++m_generation;
        m_loaded.reset();
        Q_EMIT changed();
        return;
    }
    const int tick = m_status ? m_status->chartOptimisationTick() : 0;
    if (m_started && tick == m_loadTick && m_chartKey == m_loadKey)
        return;
    // A changed tick alone reloads the same chart and keeps m_loaded meanwhile, so the button does
    // not fall back to the original look during the load.
    const bool freshKey = !m_started || m_chartKey != m_loadKey;
    if (freshKey) {
        // A new chart starts from the constant button, and may pulse again.
        m_loaded.reset();
        m_attracted = false;
        ++m_keyGeneration;
    }
    m_started = true;
    m_loadTick = tick;
    m_loadKey = m_chartKey;
    m_source = m_reader ? m_reader->chartSource() : EnhanceChartSource();
    // Told before the load starts: a load whose reads are already done when
    // it awaits them completes inside start(), and its news must come last.
    if (freshKey)
        Q_EMIT loadedKeyGenerationChanged();
    Q_EMIT changed();
    m_loadTask = SharedTask<void>::start(load(++m_generation));
}

// Works from its arguments alone, so it can run on after the menu object is gone. A missing SHA
// and a failed read both end in an empty result.
QCoro::Task<std::optional<std::pair<QString, ChartOptimisation>>> EnhanceMenuState::_load(OpenContextDb openDb,
                                                                                         SourceShaFn sourceSha)
{
    std::optional<std::pair<QString, ChartOptimisation>> result;
    try {
        const std::optional<QString> sha = co_await sourceSha();
        if (sha && !sha->isEmpty()) {
            auto db = co_await openDb();
            result = std::pair{*sha, co_await ChartOptimisationStore(db).load(*sha)};
        }
    } catch (...) {
        // The menu offers the original alone.
        AppLog::warn(lcOptimise, QStringLiteral("could not read the choice for a chart"), std::current_exception());
        result.reset();
    }
    co_return result;
}

QCoro::Task<> EnhanceMenuState::load(quint64 generation)
{
    QPointer self(this);
    auto result = co_await _load(m_source.openDb(), m_source.sourceSha());
    // The self test has to come first, as m_generation belongs to the object. A different
    // generation means that a newer load has started or the menu went inactive.
    if (!self || generation != m_generation)
        co_return;
    m_loaded = result;
    Q_EMIT changed();
}

QCoro::Task<> EnhanceMenuState::loaded()
{
    // Waits on a local copy, because reloadIfNeeded() can replace m_loadTask in the meantime.
    auto task = m_loadTask;
    if (task.isValid())
        co_await task.wait();
}

bool EnhanceMenuState::building() const
{
    return m_status && m_status->enhanceBuilding();
}

// Counts as the original until a load has finished, and also when the status has no entry for the
// SHA.
ShownVersion EnhanceMenuState::shown() const
{
    if (!m_loaded)
        return ShownVersion::original;
    if (!m_status)
        return ShownVersion::original;
    return m_status->shownVersion(m_loaded->first).value_or(ShownVersion::original);
}

bool EnhanceMenuState::suggested() const
{
    // Has to come before the dereference of m_loaded below, which relies on it.
    if (!hasAction() || shown() != ShownVersion::original)
        return false;
    const ChartOptimisation &s = m_loaded->second;
    return s.choice == OptimiseChoice::neverAsked && s.verdict && s.verdict->worthSuggesting();
}

QString EnhanceMenuState::iconName() const
{
    if (showingCleaned())
        return QStringLiteral("auto_fix_normal");
    // The bundled font has no outlined wand ("auto_fix_normal_outlined" would
    // draw as a wide run of blanks around the filled glyph, far off its
    // button): the plain state takes the filled wand in the on-surface colour,
    // the cleaned-up copy the same wand in the primary colour with its badge.
    return suggested() ? QStringLiteral("auto_fix_high") : QStringLiteral("auto_fix_normal");
}

bool EnhanceMenuState::highlighted() const
{
    // A build in progress takes away the highlight of the cleaned-up copy but not that of a
    // suggestion.
    return (showingCleaned() && !building()) || suggested();
}

bool EnhanceMenuState::checkBadge() const
{
    return showingCleaned() && !building();
}

QString EnhanceMenuState::tooltip() const
{
    if (building())
        return QStringLiteral("Cleaning up…");
    return showingCleaned() ? QStringLiteral("Showing the cleaned-up copy") : QStringLiteral("Clean up this chart");
}

// Gives true once per suggestion; m_attracted is cleared again when reloadIfNeeded() starts a
// fresh load.
bool EnhanceMenuState::takeAttract()
{
    if (!suggested() || m_attracted)
        return false;
    m_attracted = true;
    return true;
}

OptimiseDialogState *EnhanceMenuState::createDialogState()
{
    if (!hasAction())
        return nullptr;
    Q_EMIT opening();
    // Everything the callbacks need is copied into locals, so they do not touch this object or
    // follow it to another chart.
    const QString sha = m_loaded->first;
    const OpenContextDb openDb = m_source.openDb();
    const RawBytesFn rawBytes = m_source.rawBytes();
    const QPointer<EnhanceStatus> status = m_status;
    OptimiseDialogState::Callbacks callbacks{
        [status, openDb, sha](OptimiseChoice choice) { return chooseFor(status, openDb, sha, choice); },
        [status, openDb, sha](EnhanceOptions ops) { return opsFor(status, openDb, sha, ops); },
        [status, openDb, rawBytes, sha] { return checkFor(status, openDb, rawBytes, sha); },
    };
    // One dialog exists at a time. deleteLater() keeps the old one alive until control is back in
    // the event loop, for code that may still be running on it.
    if (m_dialog) {
        m_dialog->close();
        m_dialog->deleteLater();
    }
    m_dialog = new OptimiseDialogState(m_loaded->second, shown(), std::move(callbacks), this);
    return m_dialog;
}

// --- the dialog --------------------------------------------------------------------

OptimiseDialogState::OptimiseDialogState(ChartOptimisation initial, ShownVersion shown, Callbacks callbacks,
                                         QObject *parent)
    : QObject(parent), m_status(serviceFor<EnhanceStatus>(parent)), m_shown(shown), m_verdict(initial.verdict),
      m_ops(initial.effectiveOps()), m_callbacks(std::move(callbacks))
{
    if (m_status)
        connect(m_status, &EnhanceStatus::enhanceBuildingChanged, this, &OptimiseDialogState::changed);
}

bool OptimiseDialogState::building() const
{
    return m_status && m_status->enhanceBuilding();
}

QString OptimiseDialogState::sentence() const
{
    // The order decides which text wins, and cleanedTileForm() tests in the same order so that
    // sentence and tile agree.
    if (building())
        return QStringLiteral("Cleaning up…");
    if (m_checking)
        return QStringLiteral("Checking…");
    if (m_checkFailed)
        return QStringLiteral("Couldn't check this chart.");
    if (!m_verdict)
        return {};
    // A born-digital chart prefers the original even if pages were improved; otherwise one
    // improved page is enough for the cleaned-up copy.
    if (m_verdict->bornDigital || m_verdict->pagesImproved < 1)
        return QStringLiteral("Original likely better");
    return QStringLiteral("Cleaned up likely better");
}

QString OptimiseDialogState::cleanedTileForm() const
{
    if (building())
        return QStringLiteral("building");
    if (m_checking)
        return QStringLiteral("checking");
    if (m_checkFailed)
        return QStringLiteral("failed");
    return QStringLiteral("ready");
}

void OptimiseDialogState::start()
{
    // A stored verdict is shown as it is; the analysis runs by itself only when there is none.
    if (!m_verdict)
        check();
}

void OptimiseDialogState::check()
{
    runDetached(runCheck(), lcOptimise, QStringLiteral("check failed"));
}

QCoro::Task<> OptimiseDialogState::runCheck()
{
    QPointer self(this);
    m_checking = true;
    m_checkFailed = false;
    Q_EMIT changed();
    std::optional<OptimiseVerdict> verdict;
    try {
        // Without a callback the verdict stays empty and the check counts as failed.
        if (m_callbacks.onCheck)
            verdict = co_await m_callbacks.onCheck();
    } catch (...) {
        // Shown as a failed check; the analysis logs its own failure.
        verdict.reset();
    }
    // The wait may outlast the dialog. The self test comes first, since m_open can only be read
    // while the object exists.
    if (!self || !m_open)
        co_return;
    m_checking = false;
    // Overwrites the earlier verdict even when this check failed.
    m_verdict = verdict;
    m_checkFailed = !verdict.has_value();
    Q_EMIT changed();
}

// Version 1 is the cleaned-up copy and any other number the original. The tiles switch at once,
// and the previous version goes along to storeChoice() in case storing fails.
void OptimiseDialogState::choose(int version)
{
    const ShownVersion wanted = version == 1 ? ShownVersion::optimised : ShownVersion::original;
    if (wanted == m_shown)
        return;
    const ShownVersion before = m_shown;
    m_shown = wanted;
    Q_EMIT changed();
    if (m_callbacks.onChoice)
        runDetached(storeChoice(wanted, before), lcOptimise, QStringLiteral("could not store the choice"));
}

QCoro::Task<> OptimiseDialogState::storeChoice(ShownVersion wanted, ShownVersion before)
{
    QPointer self(this);
    // Carried out of the catch block so the tiles can be put back before the failure is passed on
    // to runDetached().
    std::exception_ptr failure;
    try {
        co_await m_callbacks.onChoice(wanted == ShownVersion::optimised ? OptimiseChoice::optimised
                                                                        : OptimiseChoice::original);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Not kept (the disk is full): the tiles show what the reader still shows.
    if (self && m_shown == wanted) {
        // Reached only while the failed choice is still the one shown, so a later choice made
        // during the wait is not undone.
        m_shown = before;
        Q_EMIT changed();
    }
    std::rethrow_exception(failure);
}

void OptimiseDialogState::setOp(int index, bool on)
{
    EnhanceOptions ops = m_ops;
    // The order fixes what each index means: 0 deskew, 1 whiten, 2 contrast, 3 trim. The pointers
    // lead into the local copy, so m_ops is untouched until a flag really changes.
    bool *flags[] = {&ops.deskew, &ops.whiten, &ops.contrast, &ops.trim};
    // The range tests must stay ahead of the array access, which they guard. Setting a flag to the
    // value it has emits and stores nothing.
    if (index < 0 || index > 3 || *flags[index] == on)
        return;
    *flags[index] = on;
    m_ops = ops;
    Q_EMIT changed();
    if (m_callbacks.onOps)
        runDetached(m_callbacks.onOps(ops), lcOptimise, QStringLiteral("could not store the options"));
}
