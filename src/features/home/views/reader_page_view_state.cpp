/*
 * Turns keys and taps into page turns and follows the load controller's document for the page
 * views. A press goes through requestTurn, which runs userTurn at once or adds to m_pendingTurns
 * until the chart is ready. Status changes of the controller or the document lay the view out and
 * then queue runPendingTurns, which works the count off. A move to a neighbouring chart sets
 * m_openAtEnd for the next layout to take.
 */
#include "features/home/views/reader_page_view_state.h"

#include "core/util/service_registry.h"
#include "core/pdf/pdf_render_service.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/widgets/turn_keys.h"

ReaderPageViewState::ReaderPageViewState(QObject *parent) : QObject(parent) {}

// The top and bottom bands are tested first, so a corner such as (0.1, 0.05) toggles the bars and
// does not turn. (0.1, 0.2) turns back, while (0.5, 0.2) lies between the top band and the middle
// and does nothing.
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
    // Drops all connections from the old controller to this object, those made in followController
    // included, so it can no longer cause a layout here.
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
    // The same document keeps its one connection; connecting on each call would run the layout
    // several times per status change.
    if (doc != m_watched) {
        disconnect(m_docConnection);
        m_watched = doc;
        if (doc)
            m_docConnection = connect(doc, &PdfDocumentRef::statusChanged, this, [this] {
                relayout();
                turnsCanRun();
            });
    }
    documentChanged();
    turnsCanRun();
}

// While earlier presses wait, a new one joins the count even if the chart is ready by then, so it
// cannot overtake them. Two forward and one back leave a count of 1.
void ReaderPageViewState::requestTurn(bool forward)
{
    const bool waiting = m_controller && m_controller->status() != ReaderLoadController::Unavailable
                         && (m_pendingTurns != 0 || !readyToTurn());
    if (!waiting) {
        userTurn(forward);
        return;
    }
    Q_EMIT readerUserInteractionNotification();
    m_pendingTurns += forward ? 1 : -1;
}

void ReaderPageViewState::turnsCanRun()
{
    // Not from inside the controller's or the document's signal: a turn may
    // show another chart.
    if (m_pendingTurns == 0 || m_pendingQueued)
        return;
    m_pendingQueued = true;
    QMetaObject::invokeMethod(this, &ReaderPageViewState::runPendingTurns, Qt::QueuedConnection);
}

void ReaderPageViewState::runPendingTurns()
{
    // Cleared before a turn runs, so that signals raised by that turn can queue the next run for
    // what is left.
    m_pendingQueued = false;
    if (!m_controller || m_pendingTurns == 0)
        return;
    const auto takeStep = [this] {
        const int step = m_pendingTurns > 0 ? 1 : -1;
        m_pendingTurns -= step;
        return step;
    };
    if (m_controller->status() == ReaderLoadController::Unavailable) {
        // A notice came up: the turns go on past it, as its own keys would.
        const int step = takeStep();
        // One step per run: the status of the chart reached decides how the rest go on. Without a
        // neighbour the rest would lead nowhere and are dropped.
        if (hasNeighbour(step))
            step > 0 ? goToNextFile() : goToPrevFile();
        else
            m_pendingTurns = 0;
        return;
    }
    if (PdfDocumentRef *doc = m_controller->document(); doc && doc->status() == PdfDocumentRef::Failed) {
        m_pendingTurns = 0;
        return;
    }
    // The rest wait for the next chart once one of them leads into it.
    const int index = m_controller->currentIndex();
    // With three forward turns waiting on the last page of a chart, the first moves on, the index
    // changes and the loop leaves two for the next chart. Each pass takes one off the count, so
    // turns that have no effect cannot keep the loop going.
    while (m_pendingTurns != 0 && readyToTurn() && m_controller->currentIndex() == index
           && m_controller->status() == ReaderLoadController::Ready)
        userTurn(takeStep() > 0);
}

bool ReaderPageViewState::keyPressed(int key, bool autoRepeat)
{
    const TurnKeys::Direction direction = TurnKeys::pageViewDirection(key);
    if (direction == TurnKeys::None)
        return false;
    if (!autoRepeat)
        requestTurn(direction == TurnKeys::Forward);
    return true;
}

bool ReaderPageViewState::keyReleased(int key)
{
    return TurnKeys::pageViewDirection(key) != TurnKeys::None;
}

void ReaderPageViewState::tap(qreal x, qreal y)
{
    // Without a size the fractions below would divide by zero.
    if (m_viewWidth <= 0 || m_viewHeight <= 0)
        return;
    switch (tapAction(x / m_viewWidth, y / m_viewHeight)) {
    case ToggleControls:
        Q_EMIT readerToggleControlsNotification();
        break;
    case TurnBack:
        requestTurn(false);
        break;
    case TurnForward:
        requestTurn(true);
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
    // Set before the move, since the layout that takes it may run inside moveToChart.
    m_openAtEnd = step < 0;
    m_controller->moveToChart(m_controller->currentIndex() + step);
}

void ReaderPageViewState::showChart(int index)
{
    if (!m_controller)
        return;
    m_openAtEnd = false;
    m_pendingTurns = 0;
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

// Needs a document, which the views get from readyDocument. Without a render service nothing is
// drawn ahead.
void ReaderPageViewState::prefetchPage(const PdfDocumentRef *doc, int page, QSizeF logical) const
{
    if (PdfRenderService *service = serviceFor<PdfRenderService>(this))
        service->prefetch(doc->documentId(), page, PdfPageItem::deviceSize(logical, m_dpr));
}
