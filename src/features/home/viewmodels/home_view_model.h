// The state holder of the personal reader (route "/"): what to show when the
// screen opens, switching between charts and setlists, the chart picker's
// filtered list and the reading mode. It hands the reader the bytes of each
// chart through the optimised-copy substitution and tells the settled-chart
// analysis which chart is on screen. What the page view and the overlay read
// of the reader is in its ReaderCore (`reader`), over this view model's
// sequence: one chart or an open setlist. Made by the home page from the
// repositories of the account scope above it; lives as long as that page.
#pragma once

#include "data/music/models/music_file.h"
#include "data/music/models/setlist.h"
#include "features/home/models/pdf_view_variant.h"
#include "features/home/pdf/reader_core.h"
#include "features/home/viewmodels/home_view_state.h"
#include "core/models/item_sort.h"
#include "core/util/async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class MusicRepository;
class SetlistRepository;
class NameFilterProxyModel;
class SettledChartAnalysis;

class HomeViewModel : public QObject, private ChartSequenceSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home page through HomeViewModels")
    Q_PROPERTY(HomeViewState state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(int stateKind READ stateKind NOTIFY stateChanged FINAL)
    Q_PROPERTY(QList<MusicFileMeta> libraryFiles READ libraryFiles NOTIFY libraryFilesChanged FINAL)
    Q_PROPERTY(QList<Setlist> setlists READ setlists NOTIFY setlistsChanged FINAL)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged FINAL)
    Q_PROPERTY(QList<MusicFileMeta> filteredLibraryFiles READ filteredLibraryFiles NOTIFY filteredLibraryFilesChanged FINAL)
    Q_PROPERTY(int librarySort READ librarySortValue WRITE setLibrarySortValue NOTIFY librarySortChanged FINAL)
    // The reader: its loader, reading mode and position (the chart of an open
    // setlist it stands at, 0 for a single chart).
    Q_PROPERTY(ReaderCore *reader READ reader CONSTANT FINAL)
    Q_PROPERTY(qint64 currentFileId READ currentFileIdOrMinusOne NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool hasCurrentFile READ hasCurrentFile NOTIFY stateChanged FINAL)
public:
    // The chart picker sorts by the orders every list uses.
    using HomeLibrarySort = ItemSort;

    HomeViewModel(MusicRepository *musicRepository, SetlistRepository *setlistRepository, QObject *parent = nullptr);
    ~HomeViewModel() override;

    MusicRepository *musicRepository() const { return m_music; }
    SetlistRepository *setlistRepository() const { return m_setlists; }

    const HomeViewState &state() const { return m_state; }
    int stateKind() const { return m_state.kind(); }
    // The repository's own list; the picker searches and sorts it through a
    // proxy, and nothing here keeps a copy.
    const MusicFileList &libraryFiles() const;
    const SetlistList &setlists() const { return m_setlistList; }
    QString searchQuery() const;
    MusicFileList filteredLibraryFiles() const;
    HomeLibrarySort librarySort() const;
    int librarySortValue() const { return int(librarySort()); }
    ReaderCore *reader() const { return m_reader; }
    ReaderPosition *position() const { return m_reader->position(); }
    std::optional<qint64> currentFileId() const { return m_state.currentFileId(position()->index()); }
    qint64 currentFileIdOrMinusOne() const { return currentFileId().value_or(-1); }
    bool hasCurrentFile() const { return currentFileId().has_value(); }

    // The reopening rule; publishes HomeError on any failure.
    QCoro::Task<> load();
    // Opens a setlist at its remembered chart. Failures propagate.
    QCoro::Task<> openSetlistAndIndex(qint64 setlistId);
    // Opens one library chart. Failures propagate.
    QCoro::Task<> openLibraryFileById(qint64 fileId);
    // The drawer's Home entry: back to the welcome page when no chart of the
    // user's own is left; never changes a shown chart.
    QCoro::Task<> reselected();

    // The reader's byte loader for an open setlist: none unless the state
    // still shows a setlist with that index.
    QCoro::Task<std::optional<QByteArray>> loadFileBytesByIndex(int index);
    // The loader for a single chart, built from the state that is shown.
    QCoro::Task<std::optional<QByteArray>> bytesForShownChart(HomeViewState shown);
    // Both loaders serve the cleaned-up copy when the user chose it and it is
    // cached (and may start building it); otherwise the imported bytes.
    QCoro::Task<std::optional<QString>> currentSourceSha();
    QCoro::Task<std::optional<QByteArray>> currentRawBytes();

    // For QML: start the operations above without waiting (failures are logged).
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void startOpenSetlistAndIndex(qint64 setlistId);
    Q_INVOKABLE void startOpenLibraryFileById(qint64 fileId);
    Q_INVOKABLE void startReselected();

    // The picker's move in an open setlist; the reader's own moves come in
    // through the position.
    Q_INVOKABLE void jumpToPdf(int index);
    Q_INVOKABLE void setSearchQuery(const QString &text);
    void setLibrarySort(HomeLibrarySort sort);
    void setLibrarySortValue(int sort);

    // The reading mode (read as reader()->variant()), shared with the ensemble
    // reader through the protected store.
    void setVariant(PdfViewVariant variant);
    Q_INVOKABLE void setVariant(int variant);
    // Completes once the stored reading mode was read (tests wait for it).
    QCoro::Task<> waitForPdfVariantPreference();

    // Analyses the chart that stays on screen; fed on every change of state.
    SettledChartAnalysis *chartAnalysis() const { return m_chartAnalysis; }

Q_SIGNALS:
    void stateChanged();
    void libraryFilesChanged();
    void setlistsChanged();
    void searchQueryChanged();
    void filteredLibraryFilesChanged();
    void librarySortChanged();

private:
    quint64 nextGeneration() { return ++m_generation; }
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    // `index`: where the reader stands in the new state. The same setlist
    // still open keeps its page view, which jumps; anything else starts one.
    void publish(HomeViewState state, int index = 0);
    // The state changed: the reader's view follows, then every listener.
    void stateDidChange();
    void renewView();

    // The reader's sequence.
    int chartCount() const override;
    QStringList chartNames() const override;
    QString overlayTitle() const override;
    bool pinned() const override;
    QString chartKey() const override;
    EnhanceChartSource chartSource() override;
    QString viewKey() const override { return m_viewKey; }
    void onReaderMoved(int index);
    void remember(int index);
    QCoro::Task<> loadAll(quint64 generation);
    QCoro::Task<> _loadSetlist(qint64 setlistId, quint64 generation);
    QCoro::Task<> _loadSingleFile(MusicFileMeta meta, quint64 generation);
    QCoro::Task<> _refreshNavData();
    bool _hasOwnMusic() const;
    void _announceCurrentChart();
    static QCoro::Task<> _initPdfVariantPreference(QPointer<HomeViewModel> self, std::shared_ptr<Completion> done);
    void jumpTo(int index);
    bool inSetlist(int index) const;

    QPointer<MusicRepository> m_music;
    QPointer<SetlistRepository> m_setlists;
    HomeViewState m_state;
    ReaderCore *m_reader;
    // The key of the page view the reader's loader serves ("lib-<id>",
    // "setlist-<id>"; "" for none).
    QString m_viewKey;
    SetlistList m_setlistList;
    NameFilterProxyModel *m_filtered;
    SettledChartAnalysis *m_chartAnalysis;
    // Every user-started opening takes a number; only the newest may publish,
    // so a slow pick never replaces a later one.
    quint64 m_generation = 0;
    std::shared_ptr<Completion> m_pdfVariantRead;
};
