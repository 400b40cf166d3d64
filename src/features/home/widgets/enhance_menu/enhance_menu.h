// The state behind the reader's optimisation button (EnhanceMenu.qml) and its
// "Easier to read" dialog: the stored optimisation state of the chart on the
// reader's screen, reloaded when the reader's chart key or
// chartOptimisationTick changes, what the wand shows, the one pulse per chart
// key, and the dialog's choice, options and check.
#pragma once

#include "features/home/enhance/enhanced_open.h"
#include "features/home/enhance/enhance_chart_source.h"
#include "features/home/pdf/reader_core.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class OptimiseDialogState;

class EnhanceMenuState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The reader whose chart on screen the button works on.
    Q_PROPERTY(ReaderCore *reader READ reader WRITE setReader NOTIFY readerChanged FINAL)
    // The reader's key of that chart ("" without a reader).
    Q_PROPERTY(QString chartKey READ chartKey NOTIFY chartKeyChanged FINAL)
    // False: a button without action that reads no stored state.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)

    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed FINAL)
    Q_PROPERTY(bool building READ building NOTIFY changed FINAL)
    Q_PROPERTY(bool showingCleaned READ showingCleaned NOTIFY changed FINAL)
    Q_PROPERTY(bool suggested READ suggested NOTIFY changed FINAL)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed FINAL)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY changed FINAL)
    Q_PROPERTY(bool checkBadge READ checkBadge NOTIFY changed FINAL)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed FINAL)
    // Changes every time the load for a chart key starts afresh.
    Q_PROPERTY(int loadedKeyGeneration READ loadedKeyGeneration NOTIFY loadedKeyGenerationChanged FINAL)
public:
    explicit EnhanceMenuState(QObject *parent = nullptr);

    // Follows the EnhanceStatus of its engine's root from the start.
    void classBegin() override;
    void componentComplete() override {}

    ReaderCore *reader() const { return m_reader; }
    void setReader(ReaderCore *reader);
    QString chartKey() const { return m_chartKey; }
    bool active() const { return m_active; }
    void setActive(bool active);

    bool hasAction() const { return m_active && m_loaded.has_value(); }
    bool building() const;
    ShownVersion shown() const;
    bool showingCleaned() const { return hasAction() && shown() == ShownVersion::optimised; }
    ChartOptimisation state() const { return hasAction() ? m_loaded->second : ChartOptimisation{}; }
    bool suggested() const;
    QString iconName() const;
    bool highlighted() const;
    bool checkBadge() const;
    QString tooltip() const;
    int loadedKeyGeneration() const { return m_keyGeneration; }

    // True once per chart key, when the wand should pulse for a suggestion.
    Q_INVOKABLE bool takeAttract();
    // A fresh state for the dialog over the loaded chart (the previous one is
    // released); null without an action.
    Q_INVOKABLE OptimiseDialogState *createDialogState();
    // The load of the stored state, awaited in tests.
    QCoro::Task<> loaded();

Q_SIGNALS:
    void readerChanged();
    void chartKeyChanged();
    void activeChanged();
    void changed();
    // Only when a chart key's load starts afresh (the pulse stops then), not
    // with every other change.
    void loadedKeyGenerationChanged();
    // Just before the dialog opens (the reader keeps its bars).
    void opening();

private:
    // Takes the reader's chart key; a new one loads afresh.
    void followReader();
    void reloadIfNeeded();
    // Coalesces the property changes QML makes in one go into one load.
    void scheduleReload(bool fresh);
    QCoro::Task<> load(quint64 generation);
    static QCoro::Task<std::optional<std::pair<QString, ChartOptimisation>>> _load(OpenContextDb openDb, SourceShaFn sourceSha);

    QPointer<ReaderCore> m_reader;
    QString m_chartKey;
    bool m_active = true;
    QPointer<EnhanceStatus> m_status;
    // The chart the last load was started for, as the reader handed it then.
    EnhanceChartSource m_source;

    int m_loadTick = -1;
    QString m_loadKey;
    bool m_started = false;
    bool m_reloadScheduled = false;
    quint64 m_generation = 0;
    int m_keyGeneration = 0;
    std::optional<std::pair<QString, ChartOptimisation>> m_loaded;
    SharedTask<void> m_loadTask;
    QPointer<OptimiseDialogState> m_dialog;
    QString m_attractedKey;
    bool m_attracted = false;
};

// The dialog "Easier to read" for one chart. Choices and options are written
// the moment they change; closing only closes.
class OptimiseDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by EnhanceMenuState.createDialogState")
    Q_PROPERTY(bool showingCleaned READ showingCleaned NOTIFY changed FINAL)
    Q_PROPERTY(bool checking READ checking NOTIFY changed FINAL)
    Q_PROPERTY(bool checkFailed READ checkFailed NOTIFY changed FINAL)
    Q_PROPERTY(bool building READ building NOTIFY changed FINAL)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed FINAL)
    Q_PROPERTY(bool deskew READ deskew NOTIFY changed FINAL)
    Q_PROPERTY(bool whiten READ whiten NOTIFY changed FINAL)
    Q_PROPERTY(bool contrast READ contrast NOTIFY changed FINAL)
    Q_PROPERTY(bool trim READ trim NOTIFY changed FINAL)
    // "building" | "checking" | "failed" | "ready": the form of the cleaned tile.
    Q_PROPERTY(QString cleanedTileForm READ cleanedTileForm NOTIFY changed FINAL)
public:
    struct Callbacks {
        std::function<QCoro::Task<>(OptimiseChoice)> onChoice;
        std::function<QCoro::Task<>(EnhanceOptions)> onOps;
        std::function<QCoro::Task<std::optional<OptimiseVerdict>>()> onCheck;
    };
    // Follows the EnhanceStatus that serves `parent`.
    OptimiseDialogState(ChartOptimisation initial, ShownVersion shown, Callbacks callbacks, QObject *parent = nullptr);

    bool showingCleaned() const { return m_shown == ShownVersion::optimised; }
    bool checking() const { return m_checking; }
    bool checkFailed() const { return m_checkFailed; }
    bool building() const;
    QString sentence() const;
    bool deskew() const { return m_ops.deskew; }
    bool whiten() const { return m_ops.whiten; }
    bool contrast() const { return m_ops.contrast; }
    bool trim() const { return m_ops.trim; }
    QString cleanedTileForm() const;
    std::optional<OptimiseVerdict> verdict() const { return m_verdict; }

    // Runs the check when there is no verdict yet (the dialog calls it on opening).
    Q_INVOKABLE void start();
    Q_INVOKABLE void check();
    // 0: the original, 1: the cleaned-up copy. The version already selected does nothing.
    Q_INVOKABLE void choose(int version);
    // 0 deskew, 1 whiten, 2 contrast, 3 trim.
    Q_INVOKABLE void setOp(int index, bool on);
    // The dialog closed: late check results are dropped.
    Q_INVOKABLE void close() { m_open = false; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> storeChoice(ShownVersion wanted, ShownVersion before);

    QPointer<EnhanceStatus> m_status;
    ShownVersion m_shown;
    std::optional<OptimiseVerdict> m_verdict;
    EnhanceOptions m_ops;
    Callbacks m_callbacks;
    bool m_checking = false;
    bool m_checkFailed = false;
    bool m_open = true;
};
