#include "features/home/views/setlist_half_page_pdf_view_state.h"

#include "core/pdf/pdf_render_service.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/widgets/turn_keys.h"

SetlistHalfPagePdfViewState::SetlistHalfPagePdfViewState(QObject *parent) : QObject(parent) {}

SetlistHalfPagePdfViewState::TapAction SetlistHalfPagePdfViewState::tapActionAt(qreal fx)
{
    fx = std::clamp(fx, 0.0, 1.0);
    if (fx <= 0.3)
        return TurnBack;
    if (fx >= 0.7)
        return TurnForward;
    return ToggleControls;
}

void SetlistHalfPagePdfViewState::setController(ReaderLoadController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller)
        connect(controller, &ReaderLoadController::statusChanged, this, &SetlistHalfPagePdfViewState::onDocumentChanged);
    Q_EMIT controllerChanged();
    onDocumentChanged();
}

void SetlistHalfPagePdfViewState::setViewWidth(qreal w)
{
    if (m_viewWidth == w)
        return;
    m_viewWidth = w;
    Q_EMIT viewSizeChanged();
}

void SetlistHalfPagePdfViewState::setViewHeight(qreal h)
{
    if (m_viewHeight == h)
        return;
    m_viewHeight = h;
    Q_EMIT viewSizeChanged();
}

void SetlistHalfPagePdfViewState::setDevicePixelRatio(qreal dpr)
{
    if (m_dpr == dpr)
        return;
    m_dpr = dpr;
    Q_EMIT viewSizeChanged();
}

void SetlistHalfPagePdfViewState::prefetchNeighbourPages()
{
    PdfDocumentRef *doc = readyDocument();
    if (!doc || m_viewWidth <= 0 || m_viewHeight <= 0)
        return;
    const QList<QSizeF> sizes = doc->pageSizes();
    const HalfPageLayout here = layout();
    for (int page : {here.top + 1, here.bottom - 1}) {
        if (page < 0 || page >= sizes.size() || !(sizes[page].width() > 0))
            continue;
        const HalfPageGeometry g = HalfPageGeometry::fit(sizes[page].height() / sizes[page].width(),
                                                         m_viewHeight / 2, m_viewWidth);
        if (g.width > 0)
            PdfRenderService::instance()->prefetch(doc->documentId(), page,
                                                   PdfPageItem::deviceSize(QSizeF(g.width, g.height), m_dpr));
    }
}

PdfDocumentRef *SetlistHalfPagePdfViewState::readyDocument() const
{
    PdfDocumentRef *doc = m_controller ? m_controller->document() : nullptr;
    return doc && doc->status() == PdfDocumentRef::Ready ? doc : nullptr;
}

int SetlistHalfPagePdfViewState::pageCount() const
{
    PdfDocumentRef *doc = readyDocument();
    return doc ? doc->pageCount() : 0;
}

void SetlistHalfPagePdfViewState::onDocumentChanged()
{
    PdfDocumentRef *doc = m_controller ? m_controller->document() : nullptr;
    if (doc != m_watched) {
        disconnect(m_docConnection);
        m_watched = doc;
        if (doc)
            m_docConnection = connect(doc, &PdfDocumentRef::statusChanged, this, &SetlistHalfPagePdfViewState::relayout);
    }
    relayout();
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
        position = m_openAtEnd ? last : 0;
        m_openAtEnd = false;
        m_controller->trimAndPrefetch();
    }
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

void SetlistHalfPagePdfViewState::turnForward()
{
    Q_EMIT readerUserInteractionNotification();
    if (!readyDocument())
        return;
    if (m_position < HalfPageLayout::lastPosition(pageCount()))
        setPosition(m_position + 1);
    else
        goToNextFile();
}

void SetlistHalfPagePdfViewState::turnBackward()
{
    Q_EMIT readerUserInteractionNotification();
    if (!readyDocument())
        return;
    if (m_position > 0)
        setPosition(m_position - 1);
    else
        goToPrevFile();
}

void SetlistHalfPagePdfViewState::goToNextFile()
{
    if (!m_controller || !m_controller->hasNext())
        return;
    m_openAtEnd = false;
    m_controller->moveToChart(m_controller->currentIndex() + 1);
}

void SetlistHalfPagePdfViewState::goToPrevFile()
{
    if (!m_controller || !m_controller->hasPrevious())
        return;
    m_openAtEnd = true;
    m_controller->moveToChart(m_controller->currentIndex() - 1);
}

void SetlistHalfPagePdfViewState::showChart(int index)
{
    if (!m_controller)
        return;
    m_openAtEnd = false;
    m_controller->showChart(index);
}

bool SetlistHalfPagePdfViewState::keyPressed(int key, bool autoRepeat)
{
    const TurnKeys::Direction direction = TurnKeys::pageViewDirection(key);
    if (direction == TurnKeys::None)
        return false;
    if (autoRepeat)
        return true;
    if (direction == TurnKeys::Forward)
        turnForward();
    else
        turnBackward();
    return true;
}

bool SetlistHalfPagePdfViewState::keyReleased(int key)
{
    return TurnKeys::pageViewDirection(key) != TurnKeys::None;
}

void SetlistHalfPagePdfViewState::tap(qreal x, qreal)
{
    if (m_viewWidth <= 0 || m_viewHeight <= 0)
        return;
    switch (tapActionAt(x / m_viewWidth)) {
    case TurnBack:
        turnBackward();
        break;
    case TurnForward:
        turnForward();
        break;
    case ToggleControls:
        Q_EMIT readerToggleControlsNotification();
        break;
    }
}

void SetlistHalfPagePdfViewState::dragStarted()
{
    Q_EMIT readerUserInteractionNotification();
}

void SetlistHalfPagePdfViewState::dragEnded(qreal velocity)
{
    if (velocity <= -kFlingSpeed)
        turnForward();
    else if (velocity >= kFlingSpeed)
        turnBackward();
}
