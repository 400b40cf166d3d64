/*
 * Lays a chart's pages out in one column in document units and turns zooms, scroll steps and chart
 * moves into positions of a Flickable. relayout() builds the column once the ready document
 * matches the controller's current index; for a document not laid out before it calls
 * onViewerReady(), which picks the starting line and applies the remembered zoom. Later input
 * arrives through scrollStep(), zoomTo() and viewResized(), which share m_layout, m_zoom and
 * m_fitWidth and depend on m_laidOut. The scroll position is held by the Flickable itself, and
 * m_zoom converts between its pixels and document units.
 */
#include "features/home/views/setlist_vertical_pdf_view_state.h"

#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "core/util/service_registry.h"

#include <QTimer>

#include <cmath>

namespace {
constexpr qreal kBandPixels = 64;
constexpr qreal kPageGap = 8;

// Rejects NaN and infinity along with zero and negatives, since a page or view without size turns
// the divisions below into such values.
bool positive(qreal v)
{
    return std::isfinite(v) && v > 0;
}
} // namespace

SetlistVerticalPdfViewState::SetlistVerticalPdfViewState(QObject *parent)
    : ReaderPageViewState(parent), m_zoomSettle(new QTimer(this)), m_scroll(new QPropertyAnimation(this))
{
    // markZooming() restarts this timer, so m_zooming stays true until a full interval has passed
    // without another zoom change.
    m_zoomSettle->setSingleShot(true);
    m_zoomSettle->setInterval(kSharpRedrawDelayMs);
    connect(m_zoomSettle, &QTimer::timeout, this, [this] {
        m_zooming = false;
        Q_EMIT zoomingChanged();
    });
    m_scroll->setPropertyName("contentY");
    m_scroll->setEasingCurve(QEasingCurve::InOutCubic);
}

SetlistVerticalPdfViewState::~SetlistVerticalPdfViewState()
{
    m_scroll->stop();
}

// Pages keep their own units; the bands are pixels divided by the whole-page zoom. Two 600x800
// pages in a 600x400 view with both neighbours give s = min(1, 0.5) = 0.5 and bands of 64 / 0.5 =
// 128 units. The pages start at 128 and 936, the last ends at 1736, and the document is 1864 high.
BandLayout SetlistVerticalPdfViewState::layoutWithBands(const QList<QSizeF> &pages, QSizeF view, bool hasPrevious,
                                                        bool hasNext)
{
    BandLayout out;
    qreal maxW = 0;
    for (const QSizeF &p : pages)
        maxW = std::max(maxW, p.width());
    // Without pages, or with pages of no width, a width of 1 keeps the division below finite.
    if (!(maxW > 0))
        maxW = 1;
    // The smallest zoom at which every page fits the view whole.
    qreal s = view.width() / maxW;
    for (const QSizeF &p : pages) {
        const qreal f = std::min(view.width() / p.width(), view.height() / p.height());
        // Skips a page whose ratio is zero, negative or NaN, so that it cannot set the zoom for
        // the others.
        if (f > 0)
            s = std::min(s, f);
    }
    if (!positive(s))
        s = 1;
    out.header = hasPrevious ? kBandPixels / s : 0;
    out.footer = hasNext ? kBandPixels / s : 0;
    qreal y = out.header;
    for (const QSizeF &p : pages) {
        const qreal left = (maxW - p.width()) / 2;
        out.pages.append(QRectF(left, y, p.width(), p.height()));
        y += p.height() + kPageGap;
    }
    // The loop adds a gap after the last page too; taking it back puts the footer band directly
    // under that page.
    if (!pages.isEmpty())
        y -= kPageGap;
    out.size = QSizeF(maxW, y + out.footer);
    return out;
}

// A 600x400 view on a 600x1864 document with a 600x800 page gives covering = 1 and a whole-page
// zoom of min(1, 0.5) = 0.5, so the bounds are 0.5 and the fit-width zoom of 1.
ZoomBounds SetlistVerticalPdfViewState::fitWidthBounds(QSizeF view, QSizeF document, std::optional<QSizeF> currentPage)
{
    ZoomBounds bounds;
    const qreal covering = document.width() > 0 && document.height() > 0
                               ? std::max(view.width() / document.width(), view.height() / document.height())
                               : 1.0;
    bounds.smallest = covering;
    if (currentPage && currentPage->width() > 0 && currentPage->height() > 0)
        bounds.smallest = std::min(covering, std::min(view.width() / currentPage->width(),
                                                      view.height() / currentPage->height()));
    // Stays in force only when the document or the view has no width to fit.
    bounds.largest = 8;
    if (document.width() > 0 && view.width() > 0) {
        const qreal fitW = view.width() / document.width();
        bounds.largest = fitW;
        bounds.smallest = std::min(bounds.smallest, fitW);
    }
    return bounds;
}

// Doubles from the smallest zoom and ends on the largest exactly: 0.3 to 1 gives 0.3, 0.6, 1. The
// 0.01 margin drops a doubled value that lands almost on the last stop, so 0.5 to 1 gives 0.5, 1
// with no near duplicate.
QList<qreal> SetlistVerticalPdfViewState::zoomStops(qreal a, qreal b)
{
    // Doubling a start of zero would never reach the end, so bounds that are not positive and
    // finite yield a single stop.
    if (!positive(a) || !positive(b))
        return {1.0};
    if (b <= a + 0.01)
        return {b};
    QList<qreal> stops;
    for (qreal stop = a; stop < b - 0.01; stop *= 2)
        stops.append(stop);
    stops.append(b);
    return stops;
}

// The horizontal part must reach 40 and exceed the vertical one: (-60, 20) is SwipeForward, while
// (50, 50) is NoSwipe.
SetlistVerticalPdfViewState::Swipe SetlistVerticalPdfViewState::swipeFor(QPointF d)
{
    if (std::abs(d.x()) >= 40 && std::abs(d.x()) > std::abs(d.y()))
        return d.x() >= 0 ? SwipeBack : SwipeForward;
    return NoSwipe;
}

void SetlistVerticalPdfViewState::followController(ReaderLoadController *controller)
{
    // Another chart (a move, or one the caller gave) gets a fresh viewer.
    connect(controller, &ReaderLoadController::currentIndexChanged, this,
            &SetlistVerticalPdfViewState::resetViewerForNewFile);
    connect(controller, &ReaderLoadController::navigationChanged, this, &SetlistVerticalPdfViewState::relayout);
    // The position has to be taken while the old layout still stands, because the reset below
    // gives it up. It is kept as page and fraction rather than pixels, so onViewerReady() can
    // apply it to new page sizes: a top edge at 528 on a page from 128 to 928 gives 0.5. A top
    // edge in the gap between two pages selects the lower page with fraction 0.
    connect(controller, &ReaderLoadController::documentSwapping, this, [this] {
        if (!m_laidOut || m_layout.pages.isEmpty())
            return;
        // Where the view's top edge is: which page, and how far down it.
        const qreal top = visibleRect().top();
        // The last page is the answer when no page ends below the top edge.
        int page = int(m_layout.pages.size()) - 1;
        for (int i = 0; i < m_layout.pages.size(); ++i) {
            if (m_layout.pages[i].bottom() > top) {
                page = i;
                break;
            }
        }
        const QRectF r = m_layout.pages[page];
        m_restorePage = page;
        m_restoreFraction = r.height() > 0 ? std::clamp((top - r.top()) / r.height(), 0.0, 1.0) : 0.0;
        m_restoreRequested = true;
        resetViewerForNewFile();
        ++m_generation;
    });
}

void SetlistVerticalPdfViewState::setFlickable(QQuickItem *flickable)
{
    if (m_flickable == flickable)
        return;
    // Stopped before the target changes, so a scroll begun on the old item does not carry on in
    // the new one. m_flickable is a QPointer: once the item is destroyed the position reads as 0
    // and setScroll() does nothing.
    m_scroll->stop();
    m_flickable = flickable;
    m_scroll->setTargetObject(flickable);
    Q_EMIT flickableChanged();
}

QVariantList SetlistVerticalPdfViewState::pageRects() const
{
    QVariantList out;
    out.reserve(m_layout.pages.size());
    for (const QRectF &r : m_layout.pages)
        out.append(r);
    return out;
}

// Depends on the page under the view's centre, so in a chart with pages of different sizes it can
// change as the user scrolls.
qreal SetlistVerticalPdfViewState::smallestZoom() const
{
    const int page = currentPage();
    std::optional<QSizeF> size;
    if (page >= 0)
        size = m_layout.pages[page].size();
    return fitWidthBounds(QSizeF(viewWidth(), viewHeight()), m_layout.size, size).smallest;
}

// Half the spare width: a 600-unit document at zoom 0.5 in a 600-pixel view starts at 150. It is 0
// once the document fills the view.
qreal SetlistVerticalPdfViewState::contentOffsetX() const
{
    return std::max(0.0, (viewWidth() - documentWidth() * m_zoom) / 2);
}

qreal SetlistVerticalPdfViewState::contentX() const
{
    return m_flickable ? m_flickable->property("contentX").toReal() : 0;
}

qreal SetlistVerticalPdfViewState::contentY() const
{
    return m_flickable ? m_flickable->property("contentY").toReal() : 0;
}

// Never negative, so the clamps from 0 to this value keep their bounds in order even for a chart
// shorter than the view.
qreal SetlistVerticalPdfViewState::maxContentY(qreal zoom) const
{
    return std::max(0.0, documentHeight() * zoom - viewHeight());
}

void SetlistVerticalPdfViewState::setScroll(qreal x, qreal y)
{
    if (!m_flickable)
        return;
    m_flickable->setProperty("contentX", x);
    m_flickable->setProperty("contentY", y);
}

QRectF SetlistVerticalPdfViewState::visibleRect() const
{
    if (!(m_zoom > 0))
        return {};
    // Subtracting the offset makes x = 0 the document's left edge, so the left side is negative
    // when the pages are narrower than the view.
    return QRectF((contentX() - contentOffsetX()) / m_zoom, contentY() / m_zoom, viewWidth() / m_zoom,
                  viewHeight() / m_zoom);
}

// The page under the view's centre. A centre in a gap counts for the page below it, one in the
// header band for the first page and one past the end for the last; without pages the result is
// -1.
int SetlistVerticalPdfViewState::currentPage() const
{
    if (m_layout.pages.isEmpty())
        return -1;
    const qreal centre = visibleRect().center().y();
    for (int i = 0; i < m_layout.pages.size(); ++i) {
        if (m_layout.pages[i].bottom() >= centre)
            return i;
    }
    return int(m_layout.pages.size()) - 1;
}

qreal SetlistVerticalPdfViewState::zoomFraction() const
{
    const AppSettings *settings = serviceFor<AppSettings>(this);
    return settings ? settings->verticalZoom() : 1.0;
}

// Forgetting sequence and source makes the next relayout() treat any document as fresh, even the
// one just shown. m_layout keeps its old rectangles until then, and m_laidOut is what marks them
// as out of use.
void SetlistVerticalPdfViewState::resetViewerForNewFile()
{
    m_scroll->stop();
    m_fitWidth.reset();
    m_laidOutSequence = -1;
    m_laidOutSource.clear();
    if (m_laidOut) {
        m_laidOut = false;
        Q_EMIT layoutChanged();
    }
}

void SetlistVerticalPdfViewState::relayout()
{
    PdfDocumentRef *doc = readyDocument();
    // The chart just left stays published until the next one is shown.
    const bool current =
        doc && doc->sourceName() == controller()->sourcePrefix() + QString::number(controller()->currentIndex());
    // A view that has no size yet also ends here; viewResized() calls relayout() again while
    // nothing is laid out.
    if (!current || viewWidth() <= 0 || viewHeight() <= 0) {
        if (m_laidOut) {
            m_laidOut = false;
            Q_EMIT layoutChanged();
        }
        return;
    }
    m_layout = layoutWithBands(doc->pageSizes(), QSizeF(viewWidth(), viewHeight()), controller()->hasPrevious(),
                               controller()->hasNext());
    // Compared before the fields below are overwritten. A pass for the same document, say when a
    // neighbour and its band appear, leaves zoom and scroll position alone.
    const bool fresh = doc->sequence() != m_laidOutSequence || doc->sourceName() != m_laidOutSource;
    m_laidOut = true;
    m_laidOutSequence = doc->sequence();
    m_laidOutSource = doc->sourceName();
    Q_EMIT layoutChanged();
    if (fresh)
        onViewerReady();
    // Comes after the starting position is set, so a turn begins from there and not from the
    // previous chart's scroll position.
    turnsCanRun();
}

void SetlistVerticalPdfViewState::onViewerReady()
{
    // The neighbours come only once this chart is on screen.
    controller()->trimAndPrefetch();
    // Called ahead of the branch, so it happens even when a restored position takes precedence.
    const bool atEnd = takeOpenAtEnd();
    qreal top = 0;
    if (m_restoreRequested) {
        m_restoreRequested = false;
        if (!m_layout.pages.isEmpty()) {
            // The new bytes may hold fewer pages than the old, so the remembered index is clamped.
            const QRectF page = m_layout.pages[std::clamp(m_restorePage, 0, int(m_layout.pages.size()) - 1)];
            top = page.top() + m_restoreFraction * page.height();
        }
    } else if (atEnd && !m_layout.pages.isEmpty()) {
        // Opening at the end shows the last page from its top, not the bottom of the column.
        top = m_layout.pages.last().top();
    }
    showFromAtRememberedZoom(top);
}

void SetlistVerticalPdfViewState::showFromAtRememberedZoom(qreal top)
{
    if (!m_laidOut || !(documentWidth() > 0))
        return;
    const qreal fitW = viewWidth() / documentWidth();
    m_fitWidth = fitW;
    const qreal z = rememberedZoom(fitW);
    // moveTo() takes a centre, so half the view's height in document units is added: 400 pixels at
    // zoom 0.5 add 400 units.
    moveTo(QPointF(documentWidth() / 2, viewHeight() / z / 2 + top), z);
}

qreal SetlistVerticalPdfViewState::rememberedZoom(qreal fitWidth) const
{
    return clampZoom(zoomFraction() * fitWidth, fitWidth);
}

qreal SetlistVerticalPdfViewState::clampZoom(qreal zoom, qreal fitWidth) const
{
    // std::clamp needs its bounds in order, hence the cap on the lower one.
    return std::clamp(zoom, std::min(smallestZoom(), fitWidth), fitWidth);
}

void SetlistVerticalPdfViewState::viewResized()
{
    if (!m_laidOut) {
        relayout();
        return;
    }
    // After the frame that laid out the new size.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (!self || !self->m_laidOut)
            return;
        // Taken in document units, which a change of zoom does not affect, so moveTo() can bring
        // the same line back to the middle.
        const QPointF centre = self->visibleRect().center();
        self->relayout();
        if (!self->m_laidOut || !(self->documentWidth() > 0))
            return;
        const qreal fitW = self->viewWidth() / self->documentWidth();
        // A change of height alone keeps the current zoom. When the width changes, the remembered
        // fraction is applied to the new fit: a fraction of 0.5 goes from zoom 0.5 to 0.75 as the
        // fit-width zoom goes from 1 to 1.5, within the clamp.
        if (self->m_fitWidth && std::abs(*self->m_fitWidth - fitW) < 0.001) {
            self->moveTo(centre, self->m_zoom);
            return;
        }
        self->m_fitWidth = fitW;
        const qreal z = self->rememberedZoom(fitW);
        self->moveTo(centre, z);
    });
}

// Only the centre's y counts: horizontal scroll is set to 0, as the callers pass zooms no larger
// than fit width. zoomChanged goes out before the new contentY is written, so its handlers have
// run by then.
void SetlistVerticalPdfViewState::moveTo(QPointF centre, qreal zoom)
{
    m_scroll->stop();
    if (zoom != m_zoom) {
        m_zoom = zoom;
        markZooming();
        Q_EMIT zoomChanged();
    }
    const qreal y = std::clamp(centre.y() * zoom - viewHeight() / 2, 0.0, maxContentY(zoom));
    setScroll(0, y);
}

void SetlistVerticalPdfViewState::markZooming()
{
    if (!m_zooming) {
        m_zooming = true;
        Q_EMIT zoomingChanged();
    }
    m_zoomSettle->start();
}

void SetlistVerticalPdfViewState::persistZoom()
{
    // Only a zoom the user made is written: a pan, or a zoom the window
    // clamped, leaves the remembered fraction as it was.
    if (!m_userZoomed || !m_fitWidth || !(*m_fitWidth > 0) || !m_laidOut)
        return;
    m_userZoomed = false;
    // Stored relative to fit width so that it carries over to other view widths: zoom 0.75 at a
    // fit of 1.5 is written as 0.5.
    if (AppSettings *settings = serviceFor<AppSettings>(this))
        settings->assignVerticalZoom(std::clamp(m_zoom / *m_fitWidth, 0.05, 1.0));
}

void SetlistVerticalPdfViewState::scrollToCenterY(qreal y)
{
    const qreal target = std::clamp(y * m_zoom - viewHeight() / 2, 0.0, maxContentY(m_zoom));
    m_scroll->stop();
    if (!m_flickable)
        return;
    const Theme *theme = serviceFor<Theme>(this);
    // A duration of 0 makes the animation apply its end value at once.
    m_scroll->setDuration(theme && theme->animations() ? kStepMs : 0);
    m_scroll->setStartValue(contentY());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void SetlistVerticalPdfViewState::scrollStep(int direction)
{
    Q_EMIT readerUserInteractionNotification();
    if (!m_laidOut)
        return;
    const bool animating = m_scroll->state() == QAbstractAnimation::Running;
    // A step taken while the last one still runs goes on from where that one ends.
    const qreal from = animating ? m_scroll->endValue().toReal() : contentY();
    // Within two logical pixels of the chart's edge the step leads into the neighbouring chart.
    const bool atEdge = direction > 0 ? from >= maxContentY(m_zoom) - 2 : from <= 2;
    if (atEdge) {
        if (hasNeighbour(direction))
            goToNeighbourChart(direction);
        return;
    }
    const qreal centre = (from + viewHeight() / 2) / m_zoom;
    // A step covers 0.7 of the view, leaving 30% of the old view visible. At zoom 0.5 in a
    // 400-pixel view a step down from 0 moves the centre from 400 to 960 units, which is contentY
    // 280.
    scrollToCenterY(centre + direction * 0.7 * viewHeight() / m_zoom);
}

void SetlistVerticalPdfViewState::goToNeighbourChart(int step)
{
    Q_EMIT readerUserInteractionNotification();
    if (!hasNeighbour(step))
        return;
    // Done before the move, so m_laidOut is false and steps and zooms are ignored until relayout()
    // shows the next chart.
    resetViewerForNewFile();
    moveToNeighbour(step);
}

void SetlistVerticalPdfViewState::userTurn(bool forward)
{
    scrollStep(forward ? 1 : -1);
}

void SetlistVerticalPdfViewState::swipe(qreal dx, qreal dy)
{
    switch (swipeFor(QPointF(dx, dy))) {
    case SwipeBack:
        scrollStep(-1);
        break;
    case SwipeForward:
        scrollStep(1);
        break;
    case NoSwipe:
        break;
    }
}

void SetlistVerticalPdfViewState::interactionStarted()
{
    m_scroll->stop();
    Q_EMIT readerUserInteractionNotification();
}

void SetlistVerticalPdfViewState::interactionEnded()
{
    persistZoom();
}

void SetlistVerticalPdfViewState::zoomTo(qreal zoom, qreal viewX, qreal viewY)
{
    if (!m_laidOut || !positive(zoom) || !m_fitWidth)
        return;
    const qreal z = clampZoom(zoom, *m_fitWidth);
    // A gesture pushing against a zoom limit stops here, so it neither counts as a user zoom nor
    // restarts the settle timer.
    if (std::abs(z - m_zoom) < 1e-9)
        return;
    m_scroll->stop();
    // The document point under the fingers stays under them.
    const qreal docY = (contentY() + viewY) / m_zoom;
    Q_UNUSED(viewX);
    m_userZoomed = true;
    m_zoom = z;
    markZooming();
    Q_EMIT zoomChanged();
    setScroll(0, std::clamp(docY * z - viewY, 0.0, maxContentY(z)));
}

void SetlistVerticalPdfViewState::zoomStep(int direction, qreal viewX, qreal viewY)
{
    if (!m_laidOut || !m_fitWidth)
        return;
    // A step is handled as a complete gesture: this stops a running scroll, and interactionEnded()
    // below writes the new zoom.
    interactionStarted();
    const QList<qreal> stops = zoomStops(std::min(smallestZoom(), *m_fitWidth), *m_fitWidth);
    std::optional<qreal> next;
    if (direction > 0) {
        for (qreal stop : stops) {
            // The 0.1% margin, here and in the other direction, keeps a zoom already on a stop
            // from choosing that stop again through rounding. With stops 0.3, 0.6 and 1, zoom 0.7
            // steps in to 1 and out to 0.6.
            if (stop > m_zoom * 1.001) {
                next = stop;
                break;
            }
        }
    } else {
        for (auto it = stops.crbegin(); it != stops.crend(); ++it) {
            if (*it < m_zoom * 0.999) {
                next = *it;
                break;
            }
        }
    }
    if (next)
        zoomTo(*next, viewX, viewY);
    interactionEnded();
}
