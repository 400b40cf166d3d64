// The state behind the scroll reader view: the chart's pages in one column with
// bands above and below for the neighbouring charts, the zoom (a remembered
// fraction of the fit-width zoom), the scroll steps of the turn keys and taps,
// and the moves across charts. QML draws the pages inside a Flickable; this
// object reads and moves that Flickable.
#pragma once

#include "features/home/views/reader_page_view_state.h"

#include <QPropertyAnimation>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct BandLayout {
    QList<QRectF> pages; // document units
    QSizeF size;         // the document, bands included
    qreal header = 0;
    qreal footer = 0;
};

struct ZoomBounds {
    qreal smallest = 1;
    qreal largest = 8;
};

class SetlistVerticalPdfViewState : public ReaderPageViewState {
    Q_OBJECT
    QML_ELEMENT
    // The Flickable that scrolls the pages; its contentX/contentY are the scroll position.
    Q_PROPERTY(QQuickItem *flickable READ flickable WRITE setFlickable NOTIFY flickableChanged FINAL)
    Q_PROPERTY(bool laidOut READ isLaidOut NOTIFY layoutChanged FINAL)
    Q_PROPERTY(QVariantList pageRects READ pageRects NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal documentWidth READ documentWidth NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal documentHeight READ documentHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal headerBand READ headerBand NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal footerBand READ footerBand NOTIFY layoutChanged FINAL)
    // Logical pixels per document unit.
    Q_PROPERTY(qreal zoom READ zoom NOTIFY zoomChanged FINAL)
    Q_PROPERTY(qreal fitWidthZoom READ fitWidthZoom NOTIFY zoomChanged FINAL)
    Q_PROPERTY(qreal smallestZoom READ smallestZoom NOTIFY zoomChanged FINAL)
    // Where the pages sit in the Flickable's content when narrower than the view.
    Q_PROPERTY(qreal contentOffsetX READ contentOffsetX NOTIFY zoomChanged FINAL)
    // Rises on every swap of the current chart's bytes.
    Q_PROPERTY(int viewerGeneration READ viewerGeneration NOTIFY layoutChanged FINAL)
    // True from a zoom change until the pages may be drawn sharp again.
    Q_PROPERTY(bool zooming READ zooming NOTIFY zoomingChanged FINAL)
public:
    enum Swipe { NoSwipe, SwipeBack, SwipeForward };
    Q_ENUM(Swipe)

    explicit SetlistVerticalPdfViewState(QObject *parent = nullptr);
    ~SetlistVerticalPdfViewState() override;

    // Pages in one column, centred in the width of the widest, 8 units apart;
    // a 64-pixel band (at the zoom where every page fits the view whole) above
    // the first page when a previous chart exists, below the last when a next one does.
    static BandLayout layoutWithBands(const QList<QSizeF> &pages, QSizeF view, bool hasPrevious, bool hasNext);
    // Never beyond fit width; out to the smaller of fit width and the whole current page.
    static ZoomBounds fitWidthBounds(QSizeF view, QSizeF document, std::optional<QSizeF> currentPage);
    static QList<qreal> zoomStops(qreal smallest, qreal largest);
    static Swipe swipeFor(QPointF delta);

    QQuickItem *flickable() const { return m_flickable; }
    void setFlickable(QQuickItem *flickable);

    bool isLaidOut() const { return m_laidOut; }
    QVariantList pageRects() const;
    const BandLayout &layout() const { return m_layout; }
    qreal documentWidth() const { return m_layout.size.width(); }
    qreal documentHeight() const { return m_layout.size.height(); }
    qreal headerBand() const { return m_layout.header; }
    qreal footerBand() const { return m_layout.footer; }
    qreal zoom() const { return m_zoom; }
    qreal fitWidthZoom() const { return m_fitWidth.value_or(0); }
    qreal smallestZoom() const;
    qreal contentOffsetX() const;
    int viewerGeneration() const { return m_generation; }
    bool zooming() const { return m_zooming; }

    // The part of the document in view, in document units.
    Q_INVOKABLE QRectF visibleRect() const;
    Q_INVOKABLE int currentPage() const;
    qreal zoomFraction() const;

    // The neighbouring chart itself (the band buttons, the turn zones).
    Q_INVOKABLE void goNext() { goToNeighbourChart(1); }
    Q_INVOKABLE void goPrev() { goToNeighbourChart(-1); }
    Q_INVOKABLE void swipe(qreal dx, qreal dy);
    // A pan or zoom gesture began or ended.
    Q_INVOKABLE void interactionStarted();
    Q_INVOKABLE void interactionEnded();
    // The user's zoom: about a point of the view (view coordinates).
    Q_INVOKABLE void zoomTo(qreal zoom, qreal viewX, qreal viewY);
    // One zoom stop in or out (+1 or -1) about a point of the view.
    Q_INVOKABLE void zoomStep(int direction, qreal viewX, qreal viewY);

    // How long the pages keep their scaled images after a zoom change.
    static constexpr int kSharpRedrawDelayMs = 250;
    static constexpr int kStepMs = 420;

Q_SIGNALS:
    void flickableChanged();
    void layoutChanged();
    void zoomChanged();
    void zoomingChanged();

protected:
    void userTurn(bool forward) override;
    bool readyToTurn() const override { return m_laidOut; }
    void relayout() override;
    void followController(ReaderLoadController *controller) override;
    void viewResized() override;

private:
    void resetViewerForNewFile();
    void onViewerReady();
    // Fits the width at the remembered zoom and puts document line `top` at the view's top edge.
    void showFromAtRememberedZoom(qreal top);
    qreal rememberedZoom(qreal fitWidth) const;
    // Within what the user may zoom to: out to the whole current page, in to fit width.
    qreal clampZoom(qreal zoom, qreal fitWidth) const;
    // One step of the turn keys and taps (+1 down, -1 up); at the chart's edge
    // it leads into the neighbouring chart.
    void scrollStep(int direction);
    void goToNeighbourChart(int step);
    void persistZoom();
    void scrollToCenterY(qreal y);
    void moveTo(QPointF documentCentre, qreal zoom);
    void setScroll(qreal contentX, qreal contentY);
    qreal contentX() const;
    qreal contentY() const;
    qreal maxContentY(qreal zoom) const;
    void markZooming();

    QPointer<QQuickItem> m_flickable;

    BandLayout m_layout;
    bool m_laidOut = false;
    QString m_laidOutSource;
    int m_laidOutSequence = -1;
    int m_generation = 0;
    qreal m_zoom = 1;
    std::optional<qreal> m_fitWidth;
    // Where the reader was before new bytes of the same chart replaced the old.
    bool m_restoreRequested = false;
    int m_restorePage = 0;
    qreal m_restoreFraction = 0;
    // Set by a zoom the user made, cleared when it is written.
    bool m_userZoomed = false;
    bool m_zooming = false;
    QTimer *m_zoomSettle;
    QPropertyAnimation *m_scroll;
};
