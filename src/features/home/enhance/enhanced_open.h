// Which bytes a reader shows for a chart, and the background work behind the
// cleaned-up copies: a chosen copy that is cached is shown, a missing one is
// built in the background, and a chart that stays on screen is analysed once.
// EnhanceStatus holds the values the readers, the wand button and the badge
// react to; the composition root holds the application's one.
//
// Work that outlives its screen (a build, a verdict) writes only into a
// database that is still open and not deleted: a context that was closed, left
// or wiped meanwhile gets nothing, and no file is created again.
#pragma once

#include "features/home/enhance/chart_optimisation_store.h"
#include "features/home/enhance/enhanced_pdf_cache.h"
#include "core/util/async.h"
#include "core/util/timer_source.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;
class NoticeCenter;
class PdfRenderService;
class SqliteEncryptedDb;

enum class ShownVersion { original, optimised };

using OpenContextDb = std::function<QCoro::Task<std::shared_ptr<SqliteEncryptedDb>>()>;
using SourceShaFn = std::function<QCoro::Task<std::optional<QString>>()>;
using RawBytesFn = std::function<QCoro::Task<std::optional<QByteArray>>()>;

class EnhanceStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Moves on every time a built copy has been stored: readers reload.
    Q_PROPERTY(int enhanceReadyTick READ enhanceReadyTick NOTIFY enhanceReadyTickChanged FINAL)
    // Moves on after a verdict, the options or the choice of a chart were stored.
    Q_PROPERTY(int chartOptimisationTick READ chartOptimisationTick NOTIFY chartOptimisationTickChanged FINAL)
    // True while at least one copy is being built (any chart).
    Q_PROPERTY(bool enhanceBuilding READ enhanceBuilding NOTIFY enhanceBuildingChanged FINAL)
    // Source SHA -> 0 (original) or 1 (optimised); notifies once per real switch.
    Q_PROPERTY(QVariantMap shownVersions READ shownVersionsForQml NOTIFY shownVersionsChanged FINAL)
public:
    // Builds and analyses draw their pages with `renderer`; a build that finds
    // the disk full says so on `notices`. Both outlive it.
    EnhanceStatus(PdfRenderService *renderer, NoticeCenter *notices, QObject *parent = nullptr);
    static EnhanceStatus *create(QQmlEngine *engine, QJSEngine *);

    PdfRenderService *renderer() const { return m_renderer; }
    NoticeCenter *notices() const { return m_notices; }

    int enhanceReadyTick() const { return m_readyTick; }
    int chartOptimisationTick() const { return m_optimisationTick; }
    bool enhanceBuilding() const { return m_buildCount > 0; }
    const QHash<QString, ShownVersion> &shownVersions() const { return m_shown; }
    std::optional<ShownVersion> shownVersion(const QString &sha) const;
    QVariantMap shownVersionsForQml() const;
    // -1 when the chart has not been shown yet.
    Q_INVOKABLE int shownVersionOf(const QString &sha) const;

    // Jobs currently running, by key ("build|<sha>|<hash>", "analyse|<sha>").
    bool isInFlight(const QString &key) const { return m_inFlight.contains(key); }
    QStringList inFlightKeys() const { return m_inFlight.keys(); }
    // Completes when the job under `key` has ended (at once when none runs).
    QCoro::Task<> waitFor(QString key);

    // --- for this module -------------------------------------------------
    void _bumpReady();
    void _bumpOptimisation();
    void _noteShown(const QString &sha, ShownVersion version);
    void _beginBuild();
    void _endBuild();
    void _register(const QString &key, std::shared_ptr<Completion> completion) { m_inFlight.insert(key, completion); }
    void _unregister(const QString &key);
    // A build that failed, or whose copy found no room on the disk, is not
    // tried again in this run for the same chart and options: every reload
    // would otherwise render the whole chart again. Storing the user's choice
    // or options for the chart forgets its failures: it is tried once more.
    void _markFailed(const QString &key) { m_failedBuilds.insert(key); }
    bool _hasFailed(const QString &key) const { return m_failedBuilds.contains(key); }
    void _forgetFailures(const QString &sha);

Q_SIGNALS:
    void enhanceReadyTickChanged();
    void chartOptimisationTickChanged();
    void enhanceBuildingChanged();
    void shownVersionsChanged();

private:
    PdfRenderService *m_renderer;
    NoticeCenter *m_notices;
    int m_readyTick = 0;
    int m_optimisationTick = 0;
    int m_buildCount = 0; // builds running now
    QHash<QString, ShownVersion> m_shown;
    QHash<QString, std::shared_ptr<Completion>> m_inFlight;
    QSet<QString> m_failedBuilds;
};

// The bytes to show for a chart: its cleaned-up copy when the user chose it
// and it is cached, otherwise `bytes` (starting the missing copy's build).
// None when no bytes were given. Errors of `sourceSha` reach the caller.
// Without a status (a release build whose root did not serve the caller) the
// bytes are shown as given.
// Each function below takes the EnhanceStatus of the caller's root, and
// leaves it alone once it is gone.
QCoro::Task<std::optional<QByteArray>> maybeEnhanceBytes(EnhanceStatus *status, OpenContextDb openDb,
                                                         std::optional<QByteArray> bytes, SourceShaFn sourceSha);

// Runs the advisor on the chart and stores its verdict; none when the
// analysis failed, or when the store's database was closed or deleted while it
// ran (nothing is stored then).
QCoro::Task<std::optional<OptimiseVerdict>> analyseAndStore(EnhanceStatus *status, QByteArray pdf,
                                                            QString sourceSha, ChartOptimisationStore store);

// The user's options (the copy built with the old ones is dropped) and choice.
QCoro::Task<> setChartOps(EnhanceStatus *status, std::shared_ptr<SqliteEncryptedDb> db, EnhanceOptions ops,
                          QString sourceSha);
QCoro::Task<> setChartChoice(EnhanceStatus *status, OptimiseChoice choice, std::shared_ptr<SqliteEncryptedDb> db,
                             QString sourceSha);

// Calls `callback` on every later change of chartOptimisationTick, never for
// the value current now, until the returned function is called or `context`
// is destroyed.
// Nothing is called without a status.
std::function<void()> subscribeChartOptimisation(EnhanceStatus *status, QObject *context,
                                                 std::function<void()> callback);

// The advisor for the chart on screen once it has stayed there for the
// debounce time (3 s): charts the user only passes through are not analysed,
// and analyses run one at a time in the order the charts settled. The status
// is the one that serves its parent (none: nothing is analysed).
class SettledChartAnalysis : public QObject {
    Q_OBJECT
public:
    explicit SettledChartAnalysis(QObject *parent = nullptr);
    ~SettledChartAnalysis() override;

    void chartShown(OpenContextDb openDb, qint64 chartId, RawBytesFn rawBytes, SourceShaFn sourceSha);
    void noChart();

    std::optional<qint64> chartId() const { return m_chartId; }
    bool isPending() const { return m_countdown && m_countdown->isActive(); }
    // Takes effect from the next chart shown.
    void setDebounce(std::chrono::milliseconds debounce) { m_debounce = debounce; }
    // The tail of the queue of analyses, for waiting in tests.
    QCoro::Task<> idle() const;

private:
    QCoro::Task<> _analyseIfWanted(OpenContextDb openDb, qint64 chartId, RawBytesFn rawBytes, SourceShaFn sourceSha);
    static QCoro::Task<> queuedStep(QPointer<SettledChartAnalysis> self, QPointer<EnhanceStatus> status,
                                    SharedTask<void> previous, qint64 chartId, QByteArray bytes, QString sha,
                                    ChartOptimisationStore store);

    // The countdown runs on the registry's `TimerSource` (a test's hand-driven
    // clock), else on real timers.
    std::chrono::milliseconds m_debounce = std::chrono::seconds(3);
    std::unique_ptr<PendingTimer> m_countdown;
    std::optional<qint64> m_chartId;
    SharedTask<void> m_chain;
};
