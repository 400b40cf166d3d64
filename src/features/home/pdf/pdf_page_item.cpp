#include "features/home/pdf/pdf_page_item.h"

#include "core/diagnostics/startup_timing.h"
#include "core/pdf/pdf_render_service.h"
#include "core/util/async.h"
#include "features/home/pdf/page_tiles.h"

#include <QQuickWindow>
#include <QSGRectangleNode>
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
    if (change == ItemSceneChange)
        m_uploadBudget = TileUploadBudget::of(value.window);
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
            AppLog::warn(QStringLiteral("reader: page %1 could not be drawn").arg(page), std::current_exception());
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

namespace {
// One image of a page and the strips of it that went up so far.
class PageLayer : public QSGNode {
public:
    PageLayer(const QImage &image, int doc, int page)
        : image(image), key(image.cacheKey()), size(image.size()), doc(doc), page(page),
          strips(page_tiles::strips(image.size(), image.bytesPerLine())), nodes(strips.size(), nullptr),
          pending(int(strips.size()))
    {
    }
    bool complete() const { return pending == 0; }
    bool shows(int d, int p) const { return doc == d && page == p; }
    void uploaded(qsizetype i, QSGSimpleTextureNode *node)
    {
        nodes[i] = node;
        appendChildNode(node);
        if (--pending == 0)
            image = QImage(); // the strips keep what they still need
    }

    QImage image; // while strips are still to go up
    qint64 key;
    QSize size;
    int doc;
    int page;
    QList<QRect> strips;
    QList<QSGSimpleTextureNode *> nodes; // null until the strip went up
    int pending;
};

// White while the strips of a new page come, or the same page's last image
// (a zoom's sharp redraw), under the new strips until they are all up.
class PageNode : public QSGNode {
public:
    void drop(PageLayer *&layer)
    {
        if (!layer)
            return;
        removeChildNode(layer);
        delete layer;
        layer = nullptr;
    }
    void dropSheet()
    {
        if (!sheet)
            return;
        removeChildNode(sheet);
        delete sheet;
        sheet = nullptr;
    }

    QSGRectangleNode *sheet = nullptr;
    PageLayer *previous = nullptr;
    PageLayer *current = nullptr;
};

// Where `size` of image lies in a box: fitted and centred. A page capped at
// 300 dpi is scaled up, not shrunk.
QRectF fitted(QSize image, QSizeF box)
{
    const QSizeF logical = QSizeF(image).scaled(box, Qt::KeepAspectRatio);
    return QRectF((box.width() - logical.width()) / 2, (box.height() - logical.height()) / 2, logical.width(),
                  logical.height());
}

QRectF stripRect(const QRectF &page, QSize image, const QRect &strip)
{
    const qreal sx = page.width() / image.width();
    const qreal sy = page.height() / image.height();
    // Both edges from the same formula, so neighbouring strips meet exactly.
    const qreal top = page.y() + strip.y() * sy;
    const qreal bottom = page.y() + (strip.y() + strip.height()) * sy;
    return QRectF(page.x() + strip.x() * sx, top, strip.width() * sx, bottom - top);
}
} // namespace

QSGNode *PdfPageItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *root = static_cast<PageNode *>(old);
    if (m_image.isNull()) {
        delete root;
        return nullptr;
    }
    if (!root) {
        root = new PageNode;
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        m_imageChanged = false;
        PageLayer *&current = root->current;
        if (!current || current->key != m_image.cacheKey()) {
            if (current && current->complete() && current->shows(m_shownDoc, m_shownPage)) {
                root->drop(root->previous);
                root->previous = current;
                current = nullptr;
            }
            root->drop(current);
            if (root->previous && !root->previous->shows(m_shownDoc, m_shownPage))
                root->drop(root->previous);
            current = new PageLayer(m_image, m_shownDoc, m_shownPage);
            root->appendChildNode(current);
        }
    }
    PageLayer *current = root->current;
    const QSizeF box = size();
    const QRectF page = fitted(current->size, box);

    // The strips in the window first, then the others, as far as this frame's
    // allowance goes.
    if (!current->complete()) {
        const QRectF windowRect(0, 0, window()->width(), window()->height());
        for (const bool inViewPass : {true, false}) {
            for (qsizetype i = 0; i < current->strips.size(); ++i) {
                if (current->nodes[i])
                    continue;
                const QRect &strip = current->strips[i];
                const bool inView = mapRectToScene(stripRect(page, current->size, strip)).intersects(windowRect);
                if (inView != inViewPass)
                    continue;
                if (m_uploadBudget && !m_uploadBudget->take(qint64(strip.height()) * current->image.bytesPerLine(), inView)) {
                    if (inView)
                        m_uploadBudget->inViewWaiting();
                    continue;
                }
                auto *node = new QSGSimpleTextureNode;
                node->setOwnsTexture(true);
                node->setFiltering(QSGTexture::Linear);
                node->setTexture(window()->createTextureFromImage(page_tiles::stripOf(current->image, strip)));
                current->uploaded(i, node);
            }
        }
    }
    if (current->complete()) {
        root->drop(root->previous);
        root->dropSheet();
        if (m_drawn && startup_timing::enabled())
            g_pageInScene.store(true);
    } else {
        if (!root->previous && !root->sheet) {
            root->sheet = window()->createRectangleNode();
            root->sheet->setColor(Qt::white);
            root->prependChildNode(root->sheet);
        }
        // The rest in the frames that follow.
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    }

    if (root->sheet)
        root->sheet->setRect(page);
    for (PageLayer *layer : {root->previous, root->current}) {
        if (!layer)
            continue;
        const QRectF at = fitted(layer->size, box);
        for (qsizetype i = 0; i < layer->strips.size(); ++i) {
            if (layer->nodes[i])
                layer->nodes[i]->setRect(stripRect(at, layer->size, layer->strips[i]));
        }
    }
    return root;
}
