// Draws one page of an open reader document, fitted into the item and centred,
// at the item's size in device pixels (never finer than 300 dpi). A page the
// render service already holds shows in the same frame, unless the item is
// tiled: then the page goes to the screen in full-width strips, at most two a
// frame for the whole window while it scrolls or zooms and more while it
// stands still, those in the window first and the pages in view before their
// neighbours; until a new size of the same page is all there, the previous one
// shows under it.
#pragma once

#include "features/home/pdf/pdf_document_ref.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickItem>

class QTimer;

class PdfPageItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PdfDocumentRef *document READ document WRITE setDocument NOTIFY documentChanged FINAL)
    Q_PROPERTY(int pageIndex READ pageIndex WRITE setPageIndex NOTIFY pageIndexChanged FINAL)
    // True while the image of the current page and size is on the item (for a
    // tiled item: once all its strips went to the screen).
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged FINAL)
    // An inactive page (far outside the viewport) gives its image back and
    // draws nothing, once the events of the turn in which it left are done.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    // While frozen (a zoom in progress), a page keeps its image scaled to the
    // new size; once that size has stood for kSizeStoodMs (a pinch moves it
    // every frame, a zoom step once) the page draws it and shows it when it
    // comes, so the sharp page is there when the zoom settles.
    Q_PROPERTY(bool frozen READ isFrozen WRITE setFrozen NOTIFY frozenChanged FINAL)
    // Draw order of the page's render among the reader's own; a page that
    // turns urgent while its render waits moves it up.
    Q_PROPERTY(bool urgent READ isUrgent WRITE setUrgent NOTIFY urgentChanged FINAL)
    // For views that scroll through pages larger than the window (see above).
    Q_PROPERTY(bool tiled READ isTiled WRITE setTiled NOTIFY tiledChanged FINAL)
public:
    explicit PdfPageItem(QQuickItem *parent = nullptr);

    PdfDocumentRef *document() const { return m_document; }
    void setDocument(PdfDocumentRef *document);
    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int index);
    bool drawn() const { return m_drawn; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isFrozen() const { return m_frozen; }
    void setFrozen(bool frozen);
    bool isUrgent() const { return m_urgent; }
    void setUrgent(bool urgent);
    bool isTiled() const { return m_tiled; }
    void setTiled(bool tiled);

    // The largest strip of a tiled page, and how many strips a frame takes up.
    static constexpr qint64 kStripBytes = 1024 * 1024;
    static constexpr int kStripsPerFrame = 2;
    // While no page that has strips to go moves on the screen: a longer
    // frame then holds up no scrolling.
    static constexpr int kStripsPerStillFrame = 8;
    static constexpr int kSizeStoodMs = 50;

    // The render target for a box of `logical` size on this item's window.
    static QSize deviceSize(QSizeF logical, qreal devicePixelRatio);

Q_SIGNALS:
    void documentChanged();
    void pageIndexChanged();
    void drawnChanged();
    void activeChanged();
    void frozenChanged();
    void urgentChanged();
    void tiledChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void refresh();
    // Gives the image back and takes back its render.
    void release();
    // Takes back the render under way for an image this page no longer wants.
    void withdrawRender();
    QCoro::Task<> renderLater(quint64 generation, int documentId, int page, QSize target, bool urgent);
    // `standIn`: the image held so far is the same page (at another size) and
    // may show until the new one is on the screen.
    void setImage(const QImage &image, bool current, bool standIn = false);
    void updateDrawn();
    void stripsShown(quint64 serial);
    void reportFirstPageOnScreen();
    // The root's renderer, taken at the first render: a page whose view is
    // being taken down (its engine gone) still withdraws what it asked for.
    PdfRenderService *renderer();

    QPointer<PdfRenderService> m_renderer;
    QPointer<PdfDocumentRef> m_document;
    QMetaObject::Connection m_statusConnection;
    int m_pageIndex = 0;
    QImage m_image;
    bool m_imageChanged = false;
    bool m_standIn = false;
    quint64 m_imageSerial = 0;    // rises with every image set
    quint64 m_onScreenSerial = 0; // the last image whose strips all went to the screen
    bool m_current = false;       // m_image is the current page at the current size
    bool m_drawn = false;
    bool m_tiled = false;
    QPointer<QObject> m_uploads; // the window's upload budget
    bool m_active = true;
    bool m_releaseQueued = false;
    bool m_rendering = false;
    bool m_frozen = false;
    QTimer *m_sizeStood = nullptr;
    bool m_drawWhileFrozen = false;
    bool m_urgent = true;
    quint64 m_generation = 0;
    int m_shownDoc = 0;
    int m_shownPage = -1;
    QSize m_shownTarget;
};
