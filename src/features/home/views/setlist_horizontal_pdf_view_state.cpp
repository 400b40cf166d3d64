#include "features/home/views/setlist_horizontal_pdf_view_state.h"

#include "core/pdf/pdf_render_service.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/widgets/turn_keys.h"

SetlistHorizontalPdfViewState::SetlistHorizontalPdfViewState(QObject *parent) : QObject(parent) {}

bool SetlistHorizontalPdfViewState::isTwoUp(qreal windowWidth, qreal windowHeight, qreal pageAspect)
{
    return windowWidth > 0 && windowHeight > 0 && pageAspect > 0 && windowWidth >= 2 * windowHeight / pageAspect;
}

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
    if (twoUp && spread + 2 <= pages)
        return {spread, spread + 1};
    return {spread, -1};
}

SetlistHorizontalPdfViewState::TapAction SetlistHorizontalPdfViewState::tapActionAt(qreal fx, qreal fy)
{
    fx = std::clamp(fx, 0.0, 1.0);
    fy = std::clamp(fy, 0.0, 1.0);
    if (fy <= 0.1 || fy >= 0.9)
        return ToggleControls;
    if (fx <= 0.25)
        return TurnBack;
    if (fx >= 0.75)
        return TurnForward;
    if (fy >= 0.25 && fy <= 0.75)
        return ToggleControls;
    return NoAction;
}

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

void SetlistHorizontalPdfViewState::setController(ReaderLoadController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller) {
        connect(controller, &ReaderLoadController::statusChanged, this, &SetlistHorizontalPdfViewState::onDocumentChanged);
        connect(controller, &ReaderLoadController::currentIndexChanged, this, [this] {
            // A chart the view moved to (or was given) is laid out afresh.
            m_laidOut = false;
        });
        connect(controller, &ReaderLoadController::documentSwapping, this,
                [this] { m_restoreSpread = m_currentSpread; });
    }
    Q_EMIT controllerChanged();
    onDocumentChanged();
}

#define TAMBREL_LAYOUT_SETTER(name, member)                                                                            \
    void SetlistHorizontalPdfViewState::name(qreal v)                                                                  \
    {                                                                                                                  \
        if (member == v)                                                                                               \
            return;                                                                                                    \
        member = v;                                                                                                    \
        Q_EMIT layoutChanged();                                                                                        \
        relayout();                                                                                                    \
    }
TAMBREL_LAYOUT_SETTER(setWindowWidth, m_windowWidth)
TAMBREL_LAYOUT_SETTER(setWindowHeight, m_windowHeight)
TAMBREL_LAYOUT_SETTER(setViewWidth, m_viewWidth)
TAMBREL_LAYOUT_SETTER(setViewHeight, m_viewHeight)
TAMBREL_LAYOUT_SETTER(setDevicePixelRatio, m_dpr)
#undef TAMBREL_LAYOUT_SETTER

PdfDocumentRef *SetlistHorizontalPdfViewState::readyDocument() const
{
    PdfDocumentRef *doc = m_controller ? m_controller->document() : nullptr;
    return doc && doc->status() == PdfDocumentRef::Ready ? doc : nullptr;
}

int SetlistHorizontalPdfViewState::pageCount() const
{
    PdfDocumentRef *doc = readyDocument();
    return doc ? doc->pageCount() : 0;
}

bool SetlistHorizontalPdfViewState::twoUp() const
{
    PdfDocumentRef *doc = readyDocument();
    return isTwoUp(m_windowWidth, m_windowHeight, doc ? doc->firstPageAspect() : 1.414);
}

int SetlistHorizontalPdfViewState::spreadCount() const
{
    return spreadCountFor(pageCount(), twoUp());
}

int SetlistHorizontalPdfViewState::leftPage() const
{
    return pagesOfSpread(m_currentSpread, pageCount(), twoUp()).first;
}

int SetlistHorizontalPdfViewState::rightPage() const
{
    return pagesOfSpread(m_currentSpread, pageCount(), twoUp()).second;
}

qreal SetlistHorizontalPdfViewState::pageBoxWidth() const
{
    return rightPage() >= 0 ? m_viewWidth / 2 : m_viewWidth;
}

void SetlistHorizontalPdfViewState::onDocumentChanged()
{
    PdfDocumentRef *doc = m_controller ? m_controller->document() : nullptr;
    if (doc != m_watched) {
        disconnect(m_docConnection);
        m_watched = doc;
        if (doc)
            m_docConnection = connect(doc, &PdfDocumentRef::statusChanged, this, &SetlistHorizontalPdfViewState::relayout);
    }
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
    if (!m_laidOut || doc->sourceName() != m_laidOutName) {
        m_laidOut = true;
        m_laidOutName = doc->sourceName();
        spread = m_openAtEnd ? last : std::clamp(m_spreadForNextChart.value_or(0), 0, last);
        m_openAtEnd = false;
        m_spreadForNextChart.reset();
    } else if (spread > last) {
        spread = last; // for example a window that became wide enough for two pages
    }
    if (m_restoreSpread) {
        spread = std::clamp(*m_restoreSpread, 0, last);
        m_restoreSpread.reset();
    }
    m_currentSpread = spread;
    Q_EMIT currentSpreadChanged();
    m_controller->trimAndPrefetch();
    prefetchNeighbourSpreads();
}

void SetlistHorizontalPdfViewState::prefetchNeighbourSpreads()
{
    PdfDocumentRef *doc = readyDocument();
    if (!doc || m_viewWidth <= 0 || m_viewHeight <= 0)
        return;
    const int n = doc->pageCount();
    const bool up = twoUp();
    for (int spread : {m_currentSpread + 1, m_currentSpread - 1}) {
        const auto [first, second] = pagesOfSpread(spread, n, up);
        const qreal boxWidth = second >= 0 ? m_viewWidth / 2 : m_viewWidth;
        const QSize target = PdfPageItem::deviceSize(QSizeF(boxWidth, m_viewHeight), m_dpr);
        for (int page : {first, second}) {
            if (page >= 0)
                PdfRenderService::instance()->prefetch(doc->documentId(), page, target);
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

void SetlistHorizontalPdfViewState::moveToNextChart()
{
    if (!m_controller || !m_controller->hasNext())
        return;
    m_spreadForNextChart = 0;
    m_openAtEnd = false;
    m_controller->moveToChart(m_controller->currentIndex() + 1);
}

void SetlistHorizontalPdfViewState::moveToPreviousChart()
{
    if (!m_controller || !m_controller->hasPrevious())
        return;
    m_spreadForNextChart.reset();
    m_openAtEnd = true;
    m_controller->moveToChart(m_controller->currentIndex() - 1);
}

void SetlistHorizontalPdfViewState::turnForward()
{
    if (!readyDocument())
        return; // nothing laid out yet
    if (m_currentSpread < lastSpread())
        setCurrentSpread(m_currentSpread + 1);
    else
        moveToNextChart();
}

void SetlistHorizontalPdfViewState::turnBack()
{
    if (!readyDocument())
        return;
    if (m_currentSpread > 0)
        setCurrentSpread(m_currentSpread - 1);
    else
        moveToPreviousChart();
}

bool SetlistHorizontalPdfViewState::keyPressed(int key, bool autoRepeat)
{
    const TurnKeys::Direction direction = TurnKeys::pageViewDirection(key);
    if (direction == TurnKeys::None)
        return false;
    if (autoRepeat)
        return true;
    Q_EMIT readerUserInteractionNotification();
    if (direction == TurnKeys::Forward)
        turnForward();
    else
        turnBack();
    return true;
}

bool SetlistHorizontalPdfViewState::keyReleased(int key)
{
    return TurnKeys::pageViewDirection(key) != TurnKeys::None;
}

void SetlistHorizontalPdfViewState::tap(qreal x, qreal y)
{
    if (m_viewWidth <= 0 || m_viewHeight <= 0)
        return;
    switch (tapActionAt(x / m_viewWidth, y / m_viewHeight)) {
    case ToggleControls:
        Q_EMIT readerToggleControlsNotification();
        break;
    case TurnBack:
        Q_EMIT readerUserInteractionNotification();
        turnBack();
        break;
    case TurnForward:
        Q_EMIT readerUserInteractionNotification();
        turnForward();
        break;
    case NoAction:
        break;
    }
}

void SetlistHorizontalPdfViewState::dragStarted()
{
    Q_EMIT readerUserInteractionNotification();
    m_dragDistance = 0;
}

void SetlistHorizontalPdfViewState::dragMoved(qreal dx)
{
    m_dragDistance += dx;
}

void SetlistHorizontalPdfViewState::dragEnded(qreal velocity)
{
    const qreal distance = m_dragDistance;
    m_dragDistance = 0;
    if (pageCount() == 0)
        return;
    switch (dragTurn(distance, velocity)) {
    case Forward:
        if (m_currentSpread >= lastSpread())
            moveToNextChart();
        else
            setCurrentSpread(m_currentSpread + 1);
        break;
    case Back:
        if (m_currentSpread <= 0)
            moveToPreviousChart();
        else
            setCurrentSpread(m_currentSpread - 1);
        break;
    case NoTurn:
        break;
    }
}

void SetlistHorizontalPdfViewState::goToNextFileOnly()
{
    if (!m_controller || !m_controller->hasNext())
        return;
    Q_EMIT readerUserInteractionNotification();
    moveToNextChart();
}

void SetlistHorizontalPdfViewState::goToPrevFileOnly()
{
    if (!m_controller || !m_controller->hasPrevious())
        return;
    Q_EMIT readerUserInteractionNotification();
    moveToPreviousChart();
}
