#include "features/home/views/reader_page_view_state.h"

#include "core/util/service_registry.h"
#include "core/pdf/pdf_render_service.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/widgets/turn_keys.h"

ReaderPageViewState::ReaderPageViewState(QObject *parent) : QObject(parent) {}

ReaderPageViewState::TapAction ReaderPageViewState::gridTapAction(qreal fx, qreal fy)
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

void ReaderPageViewState::setController(ReaderLoadController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller) {
        connect(controller, &ReaderLoadController::statusChanged, this, &ReaderPageViewState::onDocumentChanged);
        followController(controller);
    }
    Q_EMIT controllerChanged();
    onDocumentChanged();
}

void ReaderPageViewState::setViewDimension(qreal &member, qreal value)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT viewSizeChanged();
    viewResized();
}

void ReaderPageViewState::setViewWidth(qreal w)
{
    setViewDimension(m_viewWidth, w);
}

void ReaderPageViewState::setViewHeight(qreal h)
{
    setViewDimension(m_viewHeight, h);
}

void ReaderPageViewState::setDevicePixelRatio(qreal dpr)
{
    setViewDimension(m_dpr, dpr);
}

PdfDocumentRef *ReaderPageViewState::readyDocument() const
{
    PdfDocumentRef *doc = m_controller ? m_controller->document() : nullptr;
    return doc && doc->status() == PdfDocumentRef::Ready ? doc : nullptr;
}

int ReaderPageViewState::readyPageCount() const
{
    PdfDocumentRef *doc = readyDocument();
    return doc ? doc->pageCount() : 0;
}

void ReaderPageViewState::onDocumentChanged()
{
    PdfDocumentRef *doc = m_controller ? m_controller->document() : nullptr;
    if (doc != m_watched) {
        disconnect(m_docConnection);
        m_watched = doc;
        if (doc)
            m_docConnection = connect(doc, &PdfDocumentRef::statusChanged, this, &ReaderPageViewState::relayout);
    }
    documentChanged();
}

bool ReaderPageViewState::keyPressed(int key, bool autoRepeat)
{
    const TurnKeys::Direction direction = TurnKeys::pageViewDirection(key);
    if (direction == TurnKeys::None)
        return false;
    if (!autoRepeat)
        userTurn(direction == TurnKeys::Forward);
    return true;
}

bool ReaderPageViewState::keyReleased(int key)
{
    return TurnKeys::pageViewDirection(key) != TurnKeys::None;
}

void ReaderPageViewState::tap(qreal x, qreal y)
{
    if (m_viewWidth <= 0 || m_viewHeight <= 0)
        return;
    switch (tapAction(x / m_viewWidth, y / m_viewHeight)) {
    case ToggleControls:
        Q_EMIT readerToggleControlsNotification();
        break;
    case TurnBack:
        userTurn(false);
        break;
    case TurnForward:
        userTurn(true);
        break;
    case NoAction:
        break;
    }
}

bool ReaderPageViewState::hasNeighbour(int step) const
{
    return m_controller && (step > 0 ? m_controller->hasNext() : m_controller->hasPrevious());
}

void ReaderPageViewState::moveToNeighbour(int step)
{
    if (!hasNeighbour(step))
        return;
    m_openAtEnd = step < 0;
    m_controller->moveToChart(m_controller->currentIndex() + step);
}

void ReaderPageViewState::showChart(int index)
{
    if (!m_controller)
        return;
    m_openAtEnd = false;
    m_controller->showChart(index);
}

void ReaderPageViewState::goToNextFile()
{
    if (!hasNeighbour(1))
        return;
    Q_EMIT readerUserInteractionNotification();
    moveToNeighbour(1);
}

void ReaderPageViewState::goToPrevFile()
{
    if (!hasNeighbour(-1))
        return;
    Q_EMIT readerUserInteractionNotification();
    moveToNeighbour(-1);
}

void ReaderPageViewState::prefetchPage(const PdfDocumentRef *doc, int page, QSizeF logical) const
{
    if (PdfRenderService *service = serviceFor<PdfRenderService>(this))
        service->prefetch(doc->documentId(), page, PdfPageItem::deviceSize(logical, m_dpr));
}
