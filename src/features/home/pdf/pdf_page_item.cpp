#include "features/home/pdf/pdf_page_item.h"

#include "core/util/service_registry.h"
#include "core/diagnostics/startup_timing.h"
#include "core/pdf/pdf_render_service.h"
#include "core/util/async.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QSGTransformNode>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {
// How many strips the tiled pages of one window take up in the current frame.
// Read and written on the window's render thread only (its frame starts with
// beforeSynchronizing, every item syncs after it); made on the window's own
// thread as its child.
class StripUploadBudget : public QObject {
public:
    static StripUploadBudget *of(QQuickWindow *window)
    {
        for (QObject *child : window->children()) {
            if (auto *budget = dynamic_cast<StripUploadBudget *>(child))
                return budget;
        }
        return new StripUploadBudget(window);
    }

    // Whether one more strip may go up in this frame. The pages in view go
    // first: their neighbours wait for a frame in which none of them waited.
    // `still`: the page stands where it stood at its last frame; the larger
    // budget is for frames in which no page moved.
    bool take(bool urgent, bool still)
    {
        const int limit = still && !m_moved ? PdfPageItem::kStripsPerStillFrame : PdfPageItem::kStripsPerFrame;
        if (m_used >= limit || (!urgent && m_urgentWaitedBefore))
            return false;
        ++m_used;
        return true;
    }
    void waiting(bool urgent) { m_urgentWaiting = m_urgentWaiting || urgent; }
    // A page with strips to go is somewhere else on the screen than at its
    // last frame: the view scrolls or zooms.
    void moved() { m_moved = true; }

private:
    explicit StripUploadBudget(QQuickWindow *window) : QObject(window)
    {
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] {
            m_urgentWaitedBefore = m_urgentWaiting;
            m_urgentWaiting = false;
            m_moved = false;
            m_used = 0;
        }, Qt::DirectConnection);
    }

    int m_used = 0;
    bool m_urgentWaiting = false;
    bool m_urgentWaitedBefore = false;
    bool m_moved = false;
};

// The textures of one image of the page, strip by strip as they went up.
struct StripLayer {
    QSGNode *root = nullptr; // a child of the page's node
    QSize imageSize;
    QList<std::pair<QRect, QSGSimpleTextureNode *>> strips;

    void clear()
    {
        while (QSGNode *child = root->firstChild()) {
            root->removeChildNode(child);
            delete child;
        }
        strips.clear();
    }
    // Fitted into the box and centred: a page capped at 300 dpi is scaled up,
    // not shrunk.
    void place(QSizeF box) const
    {
        if (imageSize.isEmpty())
            return;
        const QSizeF fitted = QSizeF(imageSize).scaled(box, Qt::KeepAspectRatio);
        const qreal sx = fitted.width() / imageSize.width();
        const qreal sy = fitted.height() / imageSize.height();
        const QPointF origin((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2);
        for (const auto &[rows, node] : strips)
            node->setRect(QRectF(origin.x() + rows.x() * sx, origin.y() + rows.y() * sy, rows.width() * sx,
                                 rows.height() * sy));
    }
};

// A page on the screen: the current image's strips over, until they are all
// up, the previous image of the same page.
class PageNode : public QSGNode {
public:
    // Each layer under a transform node of its own, even with nothing to
    // transform: Qt Quick's software renderer places a node added later by
    // the nearest transform, clip or opacity node above it, never a plain one.
    PageNode()
    {
        previous.root = new QSGTransformNode;
        current.root = new QSGTransformNode;
        appendChildNode(previous.root);
        appendChildNode(current.root);
    }

    StripLayer previous;
    StripLayer current;
    QList<PageStrip> waiting; // of the current image, not yet on the screen
    quint64 serial = 0;
    bool complete = false;
    std::optional<QRectF> lastSceneRect; // the item's, at its last frame

    void start(const QImage &image, quint64 imageSerial, bool standIn, bool tiled)
    {
        if (!standIn) {
            previous.clear();
            current.clear();
        } else if (complete || previous.strips.isEmpty()) {
            // The image on the screen (or what of it went up) stays under the new one.
            previous.clear();
            std::swap(previous.root, current.root);
            std::swap(previous.strips, current.strips);
            previous.imageSize = current.imageSize;
            removeChildNode(previous.root);
            prependChildNode(previous.root);
        } else {
            current.clear();
        }
        current.imageSize = image.size();
        waiting = tiled ? pageStrips(image, PdfPageItem::kStripBytes) : QList<PageStrip>{PageStrip{image.rect(), image, 0}};
        serial = imageSerial;
        complete = false;
    }
};
} // namespace

PdfPageItem::PdfPageItem(QQuickItem *parent) : QQuickItem(parent), m_sizeStood(new QTimer(this))
{
    setFlag(ItemHasContents, true);
    m_sizeStood->setSingleShot(true);
    m_sizeStood->setInterval(kSizeStoodMs);
    connect(m_sizeStood, &QTimer::timeout, this, [this] {
        m_drawWhileFrozen = true;
        refresh();
        m_drawWhileFrozen = false;
    });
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
    if (!frozen) {
        m_sizeStood->stop();
        refresh();
    }
}

void PdfPageItem::setUrgent(bool urgent)
{
    if (m_urgent == urgent)
        return;
    m_urgent = urgent;
    Q_EMIT urgentChanged();
    // A neighbour that came into view goes before the neighbours still queued.
    if (urgent && m_rendering) {
        if (PdfRenderService *service = renderer())
            service->raise(m_shownDoc, m_shownPage, m_shownTarget);
    }
}

void PdfPageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
        refresh();
    }
}

void PdfPageItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        m_uploads = value.window ? StripUploadBudget::of(value.window) : nullptr;
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        refresh();
}

void PdfPageItem::setTiled(bool tiled)
{
    if (m_tiled == tiled)
        return;
    m_tiled = tiled;
    Q_EMIT tiledChanged();
    if (!m_image.isNull())
        setImage(m_image, m_current, true);
}

void PdfPageItem::refresh()
{
    if (!m_document || m_document->status() != PdfDocumentRef::Ready || m_pageIndex < 0
        || m_pageIndex >= m_document->pageCount() || width() <= 0 || height() <= 0) {
        release();
        return;
    }
    if (!m_active) {
        // Its render is not wanted any more. The image stays until the events
        // of this turn are done: a zoom moves the pages before the view
        // follows the point under the fingers, and a page in view may be out
        // of reach for that moment only; it then keeps its image to stand in.
        withdrawRender();
        if (m_image.isNull()) {
            release();
        } else if (!m_releaseQueued) {
            m_releaseQueued = true;
            QMetaObject::invokeMethod(this, [this] {
                m_releaseQueued = false;
                if (!m_active)
                    release();
            }, Qt::QueuedConnection);
        }
        return;
    }
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize target = deviceSize(size(), dpr);
    const int doc = m_document->documentId();
    if (doc == m_shownDoc && m_pageIndex == m_shownPage && target == m_shownTarget && (m_current || m_rendering))
        return;
    // A render still queued for another size (a zoom step in between) would
    // hold up the one wanted now.
    withdrawRender();
    const bool sameImage = doc == m_shownDoc && m_pageIndex == m_shownPage && !m_image.isNull();
    if (m_frozen && sameImage && !m_drawWhileFrozen) {
        // The old image, scaled, until this size stands.
        update();
        m_current = false;
        updateDrawn();
        m_sizeStood->start();
        return;
    }
    const quint64 generation = ++m_generation;
    PdfRenderService *service = renderer();
    if (!service)
        return;
    const QImage cached = service->cachedPage(doc, m_pageIndex, target);
    m_rendering = false;
    m_shownDoc = doc;
    m_shownPage = m_pageIndex;
    m_shownTarget = target;
    if (!cached.isNull()) {
        setImage(cached, true, sameImage);
        return;
    }
    // Another page must not stand in for this one while it renders; the same
    // page at another size may.
    if (!sameImage) {
        setImage({}, false);
    } else {
        m_current = false;
        updateDrawn();
    }
    m_rendering = true;
    // Queued once the events of this turn are done: one change of the view
    // (a zoom, then the scroll that keeps the point under the fingers) moves
    // the pages through sizes, places and urgencies that stand for no frame,
    // and the render thread, when idle, would start on the first it is given.
    // The page asks for what it is then, at the urgency it has then.
    const int page = m_pageIndex;
    QMetaObject::invokeMethod(this, [this, generation, doc, page, target] {
        if (generation != m_generation)
            return;
        runDetached(renderLater(generation, doc, page, target, m_urgent), lcReader, QStringLiteral("page render failed"));
    }, Qt::QueuedConnection);
}

PdfRenderService *PdfPageItem::renderer()
{
    if (!m_renderer)
        m_renderer = serviceFor<PdfRenderService>(this);
    return m_renderer;
}

void PdfPageItem::release()
{
    withdrawRender();
    ++m_generation;
    m_shownDoc = 0;
    setImage({}, false);
}

void PdfPageItem::withdrawRender()
{
    if (!m_rendering)
        return;
    m_rendering = false;
    ++m_generation;
    if (PdfRenderService *service = renderer())
        service->withdraw(m_shownDoc, m_shownPage, m_shownTarget);
}

QCoro::Task<> PdfPageItem::renderLater(quint64 generation, int documentId, int page, QSize target, bool urgent)
{
    QPointer self(this);
    QPointer<PdfRenderService> service = renderer();
    QImage image;
    for (;;) {
        try {
            if (!service)
                co_return;
            image = co_await service->renderPage(
                documentId, page, target, urgent ? RenderPriority::Visible : RenderPriority::Prefetch);
            break;
        } catch (const PdfRenderWithdrawnException &) {
            // Another page that wanted the same image took its render back
            // (it shows another page now); this one still wants it.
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
        urgent = m_urgent;
    }
    if (!self || generation != m_generation)
        co_return;
    m_rendering = false;
    startup_timing::reached("page drawn");
    setImage(image, true, !m_image.isNull());
}

void PdfPageItem::setImage(const QImage &image, bool current, bool standIn)
{
    m_image = image;
    m_imageChanged = true;
    m_standIn = standIn && !image.isNull();
    ++m_imageSerial;
    m_current = current && !image.isNull();
    update();
    updateDrawn();
}

void PdfPageItem::updateDrawn()
{
    const bool drawn = m_current && (!m_tiled || m_onScreenSerial == m_imageSerial);
    if (m_drawn == drawn)
        return;
    m_drawn = drawn;
    Q_EMIT drawnChanged();
    if (drawn && startup_timing::enabled() && window())
        reportFirstPageOnScreen();
}

void PdfPageItem::stripsShown(quint64 serial)
{
    m_onScreenSerial = serial;
    updateDrawn();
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
    auto *node = static_cast<PageNode *>(old);
    if (m_image.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new PageNode;
        m_imageChanged = true;
        m_standIn = false;
    }
    if (m_imageChanged) {
        node->start(m_image, m_imageSerial, m_standIn, m_tiled);
        m_imageChanged = false;
    }
    auto *budget = static_cast<StripUploadBudget *>(m_uploads.data());
    // A page new on the screen is not known to stand yet.
    const QRectF onScene = mapRectToScene(boundingRect());
    const bool still = node->lastSceneRect && *node->lastSceneRect == onScene;
    if (!still && node->lastSceneRect && !node->waiting.isEmpty() && budget)
        budget->moved();
    node->lastSceneRect = onScene;
    if (!node->waiting.isEmpty() && m_tiled && budget) {
        // The strips in the window first, then the nearest to it.
        const QRectF window(0, 0, this->window()->width(), this->window()->height());
        const QSizeF fitted = QSizeF(node->current.imageSize).scaled(size(), Qt::KeepAspectRatio);
        const qreal sy = fitted.height() / std::max(1, node->current.imageSize.height());
        const qreal originY = (height() - fitted.height()) / 2;
        const auto distance = [&](const PageStrip &strip) {
            const QRectF r = mapRectToScene(
                QRectF(0, originY + strip.rows.top() * sy, width(), strip.rows.height() * sy));
            return r.bottom() < window.top() ? window.top() - r.bottom()
                   : r.top() > window.bottom() ? r.top() - window.bottom()
                                               : 0.0;
        };
        std::stable_sort(node->waiting.begin(), node->waiting.end(),
                         [&](const PageStrip &a, const PageStrip &b) { return distance(a) < distance(b); });
    }
    while (!node->waiting.isEmpty() && (!m_tiled || !budget || budget->take(m_urgent, still))) {
        const PageStrip strip = node->waiting.takeFirst();
        auto *texture = new QSGSimpleTextureNode;
        texture->setOwnsTexture(true);
        texture->setFiltering(QSGTexture::Linear);
        texture->setTexture(window()->createTextureFromImage(strip.image));
        texture->setSourceRect(QRectF(0, strip.topMargin, strip.rows.width(), strip.rows.height()));
        node->current.root->appendChildNode(texture);
        node->current.strips.append({strip.rows, texture});
    }
    node->current.place(size());
    if (!node->waiting.isEmpty()) {
        if (budget)
            budget->waiting(m_urgent);
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    } else if (!node->complete) {
        node->complete = true;
        node->previous.clear();
        if (m_tiled) {
            const quint64 serial = node->serial;
            QMetaObject::invokeMethod(this, [this, serial] { stripsShown(serial); }, Qt::QueuedConnection);
        }
        if (m_current && startup_timing::enabled())
            g_pageInScene.store(true);
    }
    node->previous.place(size());
    return node;
}
