// The load state every reader page view shares: one loader call per chart, the
// bytes of the current chart and its neighbours, prefetch, retry, reloading when
// an optimised copy changes, and the one open document on screen. The page
// views add only their own layout and gestures.
#pragma once

#include "features/home/pdf/chart_loader.h"
#include "features/home/pdf/pdf_document_ref.h"
#include "features/home/pdf/reader_position.h"
#include "features/home/enhance/enhanced_open.h"
#include "features/home/widgets/chart_unavailable/chart_unavailable.h"
#include "core/util/async.h"
#include "core/util/subscription.h"

#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>

class ReaderLoadController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ChartLoader *loader READ loader WRITE setLoader NOTIFY loaderChanged FINAL)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged FINAL)
    // The reader's position: the controller shows the chart it stands at,
    // moves it on a turn and follows its jumps. Without one it keeps its own,
    // starting at initialIndex (which then also jumps it later on).
    Q_PROPERTY(ReaderPosition *position READ position WRITE setPosition NOTIFY positionChanged FINAL)
    Q_PROPERTY(int initialIndex READ initialIndex WRITE setInitialIndex NOTIFY initialIndexChanged FINAL)
    // What identifies chart i (for example its file id); cached bytes of an
    // index whose key changed are dropped. Empty: charts are told apart by index.
    Q_PROPERTY(QStringList chartKeys READ chartKeys WRITE setChartKeys NOTIFY chartKeysChanged FINAL)
    Q_PROPERTY(QString sourcePrefix READ sourcePrefix WRITE setSourcePrefix NOTIFY sourcePrefixChanged FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(PdfDocumentRef *document READ document NOTIFY statusChanged FINAL)
    Q_PROPERTY(ChartNotice notice READ notice NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool retryAvailable READ retryAvailable NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool retrying READ retrying NOTIFY retryingChanged FINAL)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY navigationChanged FINAL)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY navigationChanged FINAL)
public:
    enum Status { Loading, Ready, Unavailable };
    Q_ENUM(Status)

    explicit ReaderLoadController(QObject *parent = nullptr);
    ~ReaderLoadController() override;

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Clamps the index, loads the current chart and starts following
    // EnhanceStatus (a stored copy, a changed choice or options reload the
    // chart). QML starts it when the component is complete.
    void start();

    ChartLoader *loader() const { return m_loader; }
    void setLoader(ChartLoader *loader);
    int count() const { return m_count; }
    void setCount(int count);
    ReaderPosition *position() const { return m_position; }
    void setPosition(ReaderPosition *position);
    int initialIndex() const { return m_initialIndex; }
    void setInitialIndex(int index);
    QStringList chartKeys() const { return m_chartKeys; }
    void setChartKeys(const QStringList &keys);
    QString sourcePrefix() const { return m_sourcePrefix; }
    void setSourcePrefix(const QString &prefix);

    int currentIndex() const { return m_position ? m_position->index() : 0; }
    Status status() const { return m_status; }
    PdfDocumentRef *document() const { return m_status == Ready ? m_refs.current() : nullptr; }
    ChartNotice notice() const { return m_notice; }
    bool retryAvailable() const { return m_retryAvailable; }
    bool retrying() const { return m_retrying; }
    bool hasPrevious() const { return currentIndex() >= 1; }
    bool hasNext() const { return currentIndex() + 1 < m_count; }

    // A move the user made: shows chart `index`, trims, prefetches and tells
    // indexMoved(). False when `index` is outside the sequence.
    Q_INVOKABLE bool moveToChart(int index);
    // A move the caller made (a jump from the picker): jumps the position to
    // chart `index` (clamped), which shows it, trims and prefetches.
    Q_INVOKABLE void showChart(int index);
    Q_INVOKABLE void retry();
    // Drops the bytes outside the current chart and its neighbours, then loads
    // the neighbours ahead; views call it each time they lay out a document.
    Q_INVOKABLE void trimAndPrefetch();

    QList<int> cachedIndexes() const;
    QList<int> pendingIndexes() const;

Q_SIGNALS:
    void loaderChanged();
    void positionChanged();
    void countChanged();
    void initialIndexChanged();
    void chartKeysChanged();
    void sourcePrefixChanged();
    void currentIndexChanged();
    void navigationChanged();
    void statusChanged();
    void retryingChanged();
    // The user moved to another chart (onIndexChanged of the callers).
    void indexMoved(int index);
    // The document on screen is about to be replaced by a different copy of the
    // same chart; views keep their place across it.
    void documentSwapping();

private:
    using Bytes = std::optional<QByteArray>;
    struct Pending {
        SharedTask<Bytes> task;
        quint64 id = 0;
        QString key;
    };
    struct Cached {
        Bytes bytes;
        QString key;
    };

    QString keyOf(int index) const;
    SharedTask<Bytes> ensureLoaded(int index);
    QCoro::Task<Bytes> loadAndStore(int index, quint64 id, QString key);
    void trimCache();
    void prefetchNeighbors();
    void dropMismatchedEntries();
    void show();
    QCoro::Task<> showWhenLoaded(SharedTask<Bytes> load, quint64 generation, int index);
    void publish(Status status, const Bytes &bytes, std::exception_ptr error, int index);
    QCoro::Task<> retryLoad(int index);
    void onEnhanceReadyTick();
    void onChartOptimisationChanged();
    QCoro::Task<> maybeSwapCurrentFile();
    void onJumped();
    bool ownsPosition() const { return m_position == m_ownPosition; }

    QPointer<ChartLoader> m_loader;
    int m_count = 1;
    int m_initialIndex = 0;
    QStringList m_chartKeys;
    QString m_sourcePrefix = QStringLiteral("setlist-");
    QMetaObject::Connection m_tickConnection;
    Subscription m_optimisationChanges;
    QPointer<EnhanceStatus> m_enhance;

    bool m_started = false;
    ReaderPosition *m_ownPosition;
    QPointer<ReaderPosition> m_position;
    QMetaObject::Connection m_positionConnection;
    QHash<int, Cached> m_cache;
    QHash<int, Pending> m_pending;
    quint64 m_nextLoadId = 0;
    quint64 m_showGeneration = 0;
    quint64 m_swapGeneration = 0;
    int m_lastTick = 0;

    Status m_status = Loading;
    ChartNotice m_notice;
    bool m_retryAvailable = false;
    bool m_retrying = false;
    PdfDocumentRefCache m_refs;
};
