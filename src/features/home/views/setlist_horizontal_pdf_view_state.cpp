/*
 * Works out the spreads from the page count, the window's size and the first page's aspect, and
 * keeps track of the current one. Resizes, chart changes and document swaps meet in relayout,
 * which chooses the spread, signals it and has pages drawn ahead. Keys, taps and drags end in
 * turn, which sets another spread or moves into the neighbouring chart.
 */
#include "features/home/views/setlist_horizontal_pdf_view_state.h"

SetlistHorizontalPdfViewState::SetlistHorizontalPdfViewState(QObject *parent) : ReaderPageViewState(parent) {}

// The aspect is height over width, so a page as high as the window is height / aspect wide. At a
// height of 1000 and an aspect of 1.25 that is 800, and two-up starts at a window width of 1600.
bool SetlistHorizontalPdfViewState::isTwoUp(qreal windowWidth, qreal windowHeight, qreal pageAspect)
{
    return windowWidth > 0 && windowHeight > 0 && pageAspect > 0 && windowWidth >= 2 * windowHeight / pageAspect;
}

// Spreads overlap by a page, as a turn moves by one page: five pages two-up give the four spreads
// (0,1), (1,2), (2,3) and (3,4).
int SetlistHorizontalPdfViewState::spreadCountFor(int pages, bool twoUp)
{
    if (pages <= 0)
        return 0;
    return twoUp && pages > 1 ? pages - 1 : pages;
}

std::pair<int, int> SetlistHorizontalPdfViewState::pagesOfSpread(int spread, int pages, bool twoUp)
{
    if (spread < 0 || spread >= spreadCountFor(pages, twoUp))
        return {-1, -1};
    // A one-page chart fails this test even in two-up and shows its page alone.
    if (twoUp && spread + 2 <= pages)
        return {spread, spread + 1};
    return {spread, -1};
}

// A fast release outweighs the distance: dragged by -100 but let go at 300, it turns back. Below a
// speed of 200 the distance decides, so -40 turns forward and -39 does not turn.
SetlistHorizontalPdfViewState::DragTurn SetlistHorizontalPdfViewState::dragTurn(qreal distance, qreal velocity)
{
    if (velocity != 0 && std::abs(velocity) >= 200)
        return velocity > 0 ? Back : Forward;
    if (distance <= -40)
        return Forward;
    if (distance >= 40)
        return Back;
    return NoTurn;
}

void SetlistHorizontalPdfViewState::followController(ReaderLoadController *controller)
{
    connect(controller, &ReaderLoadController::currentIndexChanged, this, [this] {
        // A chart the view moved to (or was given) is laid out afresh.
        m_laidOut = false;
    });
    // The spread is noted before the swap so that relayout can return to it once the new document
    // is open.
    connect(controller, &ReaderLoadController::documentSwapping, this, [this] { m_restoreSpread = m_currentSpread; });
}

void SetlistHorizontalPdfViewState::setWindowDimension(qreal &member, qreal value)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT layoutChanged();
    relayout();
}

void SetlistHorizontalPdfViewState::setWindowWidth(qreal w)
{
    setWindowDimension(m_windowWidth, w);
}

void SetlistHorizontalPdfViewState::setWindowHeight(qreal h)
{
    setWindowDimension(m_windowHeight, h);
}

void SetlistHorizontalPdfViewState::viewResized()
{
    Q_EMIT layoutChanged();
    relayout();
}

bool SetlistHorizontalPdfViewState::twoUp() const
{
    PdfDocumentRef *doc = readyDocument();
    return isTwoUp(m_windowWidth, m_windowHeight, doc ? doc->firstPageAspect() : 1.414);
}

int SetlistHorizontalPdfViewState::spreadCount() const
{
    return spreadCountFor(readyPageCount(), twoUp());
}

int SetlistHorizontalPdfViewState::leftPage() const
{
    return pagesOfSpread(m_currentSpread, readyPageCount(), twoUp()).first;
}

int SetlistHorizontalPdfViewState::rightPage() const
{
    return pagesOfSpread(m_currentSpread, readyPageCount(), twoUp()).second;
}

// Half the view only when a second page is there; a page alone gets the full width, in two-up too.
qreal SetlistHorizontalPdfViewState::pageBoxWidth() const
{
    return rightPage() >= 0 ? viewWidth() / 2 : viewWidth();
}

void SetlistHorizontalPdfViewState::documentChanged()
{
    Q_EMIT layoutChanged();
    relayout();
}

void SetlistHorizontalPdfViewState::relayout()
{
    PdfDocumentRef *doc = readyDocument();
    if (!doc) {
        Q_EMIT currentSpreadChanged();
        return;
    }
    const int last = lastSpread();
    int spread = m_currentSpread;
    // The name alone would miss a move between two charts of the same name, which the cleared flag
    // catches.
    if (!m_laidOut || doc->sourceName() != m_laidOutName) {
        m_laidOut = true;
        m_laidOutName = doc->sourceName();
        spread = takeOpenAtEnd() ? last : 0;
    } else if (spread > last) {
        spread = last; // for example a window that became wide enough for two pages
    }
    // A noted spread wins over the start or end chosen above. It is clamped, as the new document
    // may be shorter: 7 becomes 4 when the last spread is 4. The reset makes it count once.
    if (m_restoreSpread) {
        spread = std::clamp(*m_restoreSpread, 0, last);
        m_restoreSpread.reset();
    }
    m_currentSpread = spread;
    Q_EMIT currentSpreadChanged();
    controller()->trimAndPrefetch();
    prefetchNeighbourSpreads();
}

void SetlistHorizontalPdfViewState::prefetchNeighbourSpreads()
{
    PdfDocumentRef *doc = readyDocument();
    if (!doc || viewWidth() <= 0 || viewHeight() <= 0)
        return;
    const int n = doc->pageCount();
    const bool up = twoUp();
    // Past either end of the chart pagesOfSpread gives -1 for both pages, which the inner loop
    // skips. The box follows the neighbouring spread's own page count, not the current one's.
    for (int spread : {m_currentSpread + 1, m_currentSpread - 1}) {
        const auto [first, second] = pagesOfSpread(spread, n, up);
        const QSizeF box(second >= 0 ? viewWidth() / 2 : viewWidth(), viewHeight());
        for (int page : {first, second}) {
            if (page >= 0)
                prefetchPage(doc, page, box);
        }
    }
}

void SetlistHorizontalPdfViewState::setCurrentSpread(int spread)
{
    if (spread == m_currentSpread)
        return;
    m_currentSpread = spread;
    Q_EMIT currentSpreadChanged();
    prefetchNeighbourSpreads();
}

// Does not signal the interaction itself: userTurn does so for keys and taps, dragStarted for
// drags.
void SetlistHorizontalPdfViewState::turn(int step)
{
    turnWithinChart(step, m_currentSpread, lastSpread(), [this](int spread) { setCurrentSpread(spread); });
}

void SetlistHorizontalPdfViewState::userTurn(bool forward)
{
    Q_EMIT readerUserInteractionNotification();
    turn(forward ? 1 : -1);
}

void SetlistHorizontalPdfViewState::dragStarted()
{
    Q_EMIT readerUserInteractionNotification();
    m_dragDistance = 0;
}

void SetlistHorizontalPdfViewState::dragMoved(qreal dx)
{
    // Moves in opposite directions cancel out: -60 and then 30 leave -30, too short to turn by
    // distance.
    m_dragDistance += dx;
}

void SetlistHorizontalPdfViewState::dragEnded(qreal velocity)
{
    // Taken and cleared before the early return, so that no distance is left over for a later
    // drag. A drag that ends before the document is open is not kept for later, unlike a key
    // press.
    const qreal distance = m_dragDistance;
    m_dragDistance = 0;
    if (readyPageCount() == 0)
        return;
    switch (dragTurn(distance, velocity)) {
    case Forward:
        turn(1);
        break;
    case Back:
        turn(-1);
        break;
    case NoTurn:
        break;
    }
}
