#include "features/home/pdf/pdf_page_item.h"

#include "core/diagnostics/startup_timing.h"
#include "core/pdf/pdf_render_service.h"
#include "core/util/async.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <atomic>

PdfPageItem::PdfPageItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

QSize PdfPageItem::deviceSize(QSizeF logical, qreal devicePixelRatio)
{
    return QSize(qRound(logical.width() * devicePixelRatio), qRound(logical.height() * devicePixelRatio));
}

void PdfPageItem::setDocument(PdfDocumentRef *document)
{
    if (m_document == document)
        return;
    disconnect(m_statusConnection);
    m_document = document;
    if (document)
        m_statusConnection = connect(document, &PdfDocumentRef::statusChanged, this, &PdfPageItem::refresh);
    Q_EMIT documentChanged();
    refresh();
}

void PdfPageItem::setPageIndex(int index)
{
    if (m_pageIndex == index)
        return;
    m_pageIndex = index;
    Q_EMIT pageIndexChanged();
    refresh();
}

void PdfPageItem::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    refresh();
}

void PdfPageItem::setFrozen(bool frozen)
{
    if (m_frozen == frozen)
        return;
    m_frozen = frozen;
    Q_EMIT frozenChanged();
    if (!frozen)
        refresh();
}

void PdfPageItem::setUrgent(bool urgent)
{
    if (m_urgent == urgent)
        return;
    m_urgent = urgent;
    Q_EMIT urgentChanged();
}

void PdfPageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        refresh();
}

void PdfPageItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        refresh();
}

void PdfPageItem::refresh()
{
    if (!m_document || m_document->status() != PdfDocumentRef::Ready || m_pageIndex < 0
        || m_pageIndex >= m_document->pageCount() || width() <= 0 || height() <= 0 || !m_active) {
        ++m_generation;
        m_shownDoc = 0;
        setImage({}, false);
        return;
    }
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize target = deviceSize(size(), dpr);
    const int doc = m_document->documentId();
    if (doc == m_shownDoc && m_pageIndex == m_shownPage && target == m_shownTarget && (m_drawn || m_rendering))
        return;
    if (m_frozen && doc == m_shownDoc && m_pageIndex == m_shownPage && !m_image.isNull()) {
        // The old image, scaled, until the zoom settles.
        update();
        if (m_drawn) {
            m_drawn = false;
            Q_EMIT drawnChanged();
        }
        return;
    }
    const quint64 generation = ++m_generation;
    PdfRenderService *service = PdfRenderService::instance();
    const QImage cached = service->cachedPage(doc, m_pageIndex, target);
    const bool sameImage = doc == m_shownDoc && m_pageIndex == m_shownPage && !m_image.isNull();
    m_rendering = false;
    m_shownDoc = doc;
    m_shownPage = m_pageIndex;
    m_shownTarget = target;
    if (!cached.isNull()) {
        setImage(cached, true);
        return;
    }
    // Another page must not stand in for this one while it renders; the same
    // page at another size may.
    if (!sameImage)
        setImage({}, false);
    else if (m_drawn) {
        m_drawn = false;
        Q_EMIT drawnChanged();
    }
    m_rendering = true;
    runDetached(renderLater(generation, doc, m_pageIndex, target, m_urgent), QStringLiteral("reader: page render failed"));
}

QCoro::Task<> PdfPageItem::renderLater(quint64 generation, int documentId, int page, QSize target, bool urgent)
{
    QPointer self(this);
    QImage image;
    try {
        image = co_await PdfRenderService::instance()->renderPage(
            documentId, page, target, urgent ? RenderPriority::Visible : RenderPriority::Prefetch);
    } catch (const PdfRenderException &e) {
        // A document closed while its page was queued; the next refresh tells.
        if (self && generation == m_generation) {
            m_rendering = false;
            AppLog::warn(lcReader, QStringLiteral("page %1 could not be drawn").arg(page), std::current_exception());
        }
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    m_rendering = false;
    setImage(image, true);
}

void PdfPageItem::setImage(const QImage &image, bool drawn)
{
    m_image = image;
    m_imageChanged = true;
    update();
    if (m_drawn != drawn) {
        m_drawn = drawn;
        Q_EMIT drawnChanged();
    }
    if (drawn && startup_timing::enabled() && window())
        reportFirstPageOnScreen();
}

namespace {
// Set on the render thread once a drawn page went into the scene; the frame
// swapped after that is the first one that shows a page.
std::atomic<bool> g_pageInScene{false};
} // namespace

void PdfPageItem::reportFirstPageOnScreen()
{
    static bool armed = false;
    if (armed)
        return;
    armed = true;
    connect(window(), &QQuickWindow::frameSwapped, window(), [] {
        if (g_pageInScene.load())
            startup_timing::reached("first page");
    }, Qt::DirectConnection);
}

QSGNode *PdfPageItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGSimpleTextureNode *>(old);
    if (m_image.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
        if (m_drawn && startup_timing::enabled())
            g_pageInScene.store(true);
    }
    // Fitted into the box: a page capped at 300 dpi is scaled up, not shrunk.
    const QSizeF logical = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    node->setRect(QRectF((width() - logical.width()) / 2, (height() - logical.height()) / 2, logical.width(),
                         logical.height()));
    return node;
}
