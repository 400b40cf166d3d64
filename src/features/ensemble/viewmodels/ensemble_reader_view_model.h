// State of the member's ensemble reader (EnsembleReaderBody.qml): the sequence
// of titles it reads (all charts by name, or one setlist's running order) from
// the ensemble's offline cache, the chart it stands at, the remembered part
// slot and reading mode, the file shown for each title or the notice that
// takes its place, and the pickers of its bottom bar. What the page view and
// the overlay read of the reader is in its ReaderCore (`reader`), over this
// view model's sequence of titles. It remembers where it
// stands in the ensemble's cache and starts there again; it reloads after
// every completed sync, keeping the title on screen.
#pragma once

#include "core/util/async.h"
#include "core/util/subscription.h"
#include "data/api/setlists_api.h"
#include "data/api/titles_api.h"
#include "features/ensemble/models/ensemble_reader_state.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/viewmodels/screen_failure.h"
#include "features/home/shared_reader.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class EnsembleReaderViewModel : public QObject, private ChartSequenceSource {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleIdChanged FINAL)
    Q_PROPERTY(QString ensembleName READ ensembleName WRITE setEnsembleName NOTIFY ensembleNameChanged FINAL)
    // Loading: the spinner; Error: the error view; Content: the reader (or
    // the notice that the source has no charts).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY changed FINAL)
    Q_PROPERTY(bool hasCharts READ hasCharts NOTIFY changed FINAL)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed FINAL)
    // The reader: its loader, reading mode, position and what the overlay and
    // the page view read of the sequence ("ens-<generation>" as its view key:
    // a new generation starts the page view afresh).
    Q_PROPERTY(ReaderCore *reader READ reader CONSTANT FINAL)
    Q_PROPERTY(QString sourceKind READ sourceKind NOTIFY changed FINAL)
    Q_PROPERTY(QString sourceId READ sourceId NOTIFY changed FINAL)
    // The bottom bar.
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString chartLabel READ chartLabel NOTIFY changed FINAL)
    Q_PROPERTY(bool partFieldShown READ partFieldShown NOTIFY changed FINAL)
    Q_PROPERTY(QString partLabel READ partLabel NOTIFY changed FINAL)
    Q_PROPERTY(QStringList sourceOptions READ sourceOptions NOTIFY changed FINAL)
    Q_PROPERTY(QStringList sourceIcons READ sourceIcons NOTIFY changed FINAL)
    Q_PROPERTY(int sourceSelectedIndex READ sourceSelectedIndex NOTIFY changed FINAL)
    Q_PROPERTY(QStringList partOptions READ partOptions NOTIFY changed FINAL)
    Q_PROPERTY(int partSelectedIndex READ partSelectedIndex NOTIFY changed FINAL)
public:
    explicit EnsembleReaderViewModel(QObject *parent = nullptr);
    ~EnsembleReaderViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    QString ensembleName() const { return m_ensembleName; }
    void setEnsembleName(const QString &name);

    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    bool hasCharts() const { return !m_sequence.isEmpty(); }
    bool isAdmin() const { return m_reads && m_reads->isCurrentEnsembleAdmin(); }
    QString sourceKind() const { return m_sourceKind; }
    QString sourceId() const { return m_sourceId; }
    const QStringList &sequence() const { return m_sequence; }
    ReaderCore *reader() const { return m_reader; }
    ReaderPosition *position() const { return m_reader->position(); }
    int generation() const { return m_generation; }
    std::optional<QString> selectedPart() const { return m_selectedPart; }
    QString sourceLabel() const;
    QString chartLabel() const;
    bool partFieldShown() const;
    QString partLabel() const;
    QStringList sourceOptions() const;
    QStringList sourceIcons() const;
    int sourceSelectedIndex() const;
    QStringList partOptions() const;
    int partSelectedIndex() const;

    // Starts loading from the stored position (not awaited; once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    // The pickers' choices (rows of sourceOptions, names and partOptions).
    Q_INVOKABLE void chooseSource(int row);
    Q_INVOKABLE void jump(int index);
    Q_INVOKABLE void choosePart(int row);
    Q_INVOKABLE void setVariant(int variant);

    // For tests and the controls: the bytes the page view gets for chart `index`.
    QCoro::Task<std::optional<QByteArray>> loadBytes(int index);
    // The whole first load (or the load running now).
    QCoro::Task<> started();
    // Completes when no load is running (a sync reload included).
    QCoro::Task<> idle();
    // The optimisation controls' view of the chart on screen: the blob SHA of
    // the file shown for the current title, and that file's bytes as stored
    // (never the cleaned-up copy). The title's files are read first when they
    // are not yet; nothing when there is no such file.
    QCoro::Task<std::optional<QString>> currentSourceSha();
    QCoro::Task<std::optional<QByteArray>> currentRawBytes();

Q_SIGNALS:
    void ensembleIdChanged();
    void ensembleNameChanged();
    void changed();

private:
    // One run of the load (the reads it makes, and whether a later one took over).
    class LoadRun;
    QCoro::Task<> init(std::optional<EnsembleLastOpened> at);
    QCoro::Task<> load(LoadRun &run, std::optional<EnsembleLastOpened> at);
    QCoro::Task<> readTitles(LoadRun &run);
    QCoro::Task<> readPartAndMode(LoadRun &run);
    QCoro::Task<bool> applySource(QString kind, QString id, int index, bool persist,
                                  std::optional<EnsembleLastOpened> resume);
    QCoro::Task<> persistLastOpened();
    QCoro::Task<> prefetch(int index);
    QCoro::Task<QList<RemoteFile>> filesFor(int index);
    std::optional<ChartUnavailable> tacetFor(int index, const QString &name, const QStringList &candidates) const;
    std::optional<ChartUnavailable> sitsOut(int index, const QString &name) const;
    QStringList myPartNames(const QString &titleId) const;
    QString slotLabel(const RemoteFile &file) const;
    static QString slotOf(const RemoteFile &file);
    // The memoised files of the current title, or none.
    const QList<RemoteFile> *currentFiles() const;
    std::optional<RemoteFile> currentShownFile() const;
    // The file of `files` shown for the remembered part, or none.
    std::optional<RemoteFile> shownFileAmong(const QList<RemoteFile> &files) const;
    // The file shown for chart `index`, once its title's files are read.
    QCoro::Task<std::optional<RemoteFile>> shownFileAt(int index);
    QString titleIdAt(int index) const;
    QString nameAt(int index) const;
    // The page view moved to chart `index` by itself.
    void onReaderMoved(int index);
    void reloadAfterSync();
    void newGeneration();
    void runLoad(std::optional<EnsembleLastOpened> at);
    bool hasError() const { return m_screen.is(ScreenKind::Error); }
    // Every change of what the reader shows: the core's readers hear it too.
    void notify();

    // The reader's sequence.
    int chartCount() const override { return int(m_sequence.size()); }
    QStringList chartNames() const override;
    QString overlayTitle() const override;
    bool pinned() const override { return hasError() || !hasCharts(); }
    QString chartKey() const override;
    // The file shown for the current title, read when asked.
    EnhanceChartSource chartSource() override;
    QString viewKey() const override { return QStringLiteral("ens-") + QString::number(m_generation); }

    QString m_ensembleId;
    QString m_ensembleName;
    std::shared_ptr<AccountViewModel> m_reads;
    Subscription m_synced;
    ReaderCore *m_reader;

    ScreenStatus m_screen;
    QStringList m_partOrder;
    QHash<QString, QString> m_partNames; // in their display form
    QList<RemoteSetlist> m_setlists;
    QList<RemoteTitle> m_titles;
    QHash<QString, QString> m_titleNames; // in their display form
    QSet<QString> m_removed;
    QSet<QString> m_noPart;
    QStringList m_myParts;
    TacetMap m_tacets;
    QString m_sourceKind = QStringLiteral("browse");
    QString m_sourceId;
    QStringList m_sequence;
    std::optional<QString> m_selectedPart;
    QHash<QString, QList<RemoteFile>> m_files;
    int m_generation = 0;

    // Loads are not serialised; the newest one publishes, older ones stop.
    quint64 m_loadGeneration = 0;
    SharedTask<void> m_load;
    bool m_started = false;
    // A sync ended while a load ran: once it is done the reader reloads.
    bool m_syncedWhileLoading = false;
};
