/*
 * Keeps the reading position in half pages and moves it by key, tap or fling. A turn ends in
 * setPosition within the chart or in a move to the neighbouring one, where relayout picks the
 * first or last position once the new document is open. Both paths signal the position and draw
 * neighbouring pages ahead.
 */
#include "features/home/views/setlist_half_page_pdf_view_state.h"

SetlistHalfPagePdfViewState::SetlistHalfPagePdfViewState(QObject *parent) : ReaderPageViewState(parent) {}

SetlistHalfPagePdfViewState::TapAction SetlistHalfPagePdfViewState::tapAction(qreal fx, qreal) const
{
    fx = std::clamp(fx, 0.0, 1.0);
    if (fx <= 0.3)
        return TurnBack;
    if (fx >= 0.7)
        return TurnForward;
    return ToggleControls;
}

void SetlistHalfPagePdfViewState::prefetchNeighbourPages()
{
    PdfDocumentRef *doc = readyDocument();
    if (!doc || viewWidth() <= 0 || viewHeight() <= 0)
        return;
    const QList<QSizeF> sizes = doc->pageSizes();
    const HalfPageLayout here = layout();
    for (int page : {here.top + 1, here.bottom - 1}) {
        // The pages next to the current ones may lie outside the chart. A width of 0 would break
        // the division below, and the negated test rejects NaN as well.
        if (page < 0 || page >= sizes.size() || !(sizes[page].width() > 0))
            continue;
        const HalfPageGeometry g =
            HalfPageGeometry::fit(sizes[page].height() / sizes[page].width(), viewHeight() / 2, viewWidth());
        if (g.width > 0)
            prefetchPage(doc, page, QSizeF(g.width, g.height));
    }
}

void SetlistHalfPagePdfViewState::relayout()
{
    PdfDocumentRef *doc = readyDocument();
    if (!doc) {
        Q_EMIT positionChanged();
        return;
    }
    const int last = HalfPageLayout::lastPosition(doc->pageCount());
    int position = m_position;
    // New bytes of the same chart keep the position; another chart starts afresh.
    if (doc->sourceName() != m_shownName) {
        m_shownName = doc->sourceName();
        position = takeOpenAtEnd() ? last : 0;
        controller()->trimAndPrefetch();
    }
    // A reload with fewer pages pulls the position in: with 5 kept and a last position of 3 it
    // becomes 3.
    m_position = std::clamp(position, 0, last);
    Q_EMIT positionChanged();
    prefetchNeighbourPages();
}

void SetlistHalfPagePdfViewState::setPosition(int position)
{
    if (position == m_position)
        return;
    m_position = position;
    Q_EMIT positionChanged();
    prefetchNeighbourPages();
}

// A fling comes here directly, so before the document is open it has no effect, while a key or tap
// waits in requestTurn.
void SetlistHalfPagePdfViewState::turn(int step)
{
    Q_EMIT readerUserInteractionNotification();
    turnWithinChart(step, m_position, HalfPageLayout::lastPosition(pageCount()),
                    [this](int position) { setPosition(position); });
}

void SetlistHalfPagePdfViewState::userTurn(bool forward)
{
    turn(forward ? 1 : -1);
}

void SetlistHalfPagePdfViewState::dragStarted()
{
    Q_EMIT readerUserInteractionNotification();
}

void SetlistHalfPagePdfViewState::dragEnded(qreal velocity)
{
    // A speed of -150 turns forward, one of -149 does not turn.
    if (velocity <= -kFlingSpeed)
        turn(1);
    else if (velocity >= kFlingSpeed)
        turn(-1);
}
