// Draws one page of an open reader document, fitted into the item and centred,
// at the item's size in device pixels (never finer than 300 dpi). A page the
// render service already holds shows in the same frame.
#pragma once

#include "features/home/pdf/pdf_document_ref.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickItem>

class PdfPageItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PdfDocumentRef *document READ document WRITE setDocument NOTIFY documentChanged FINAL)
    Q_PROPERTY(int pageIndex READ pageIndex WRITE setPageIndex NOTIFY pageIndexChanged FINAL)
    // True while the image of the current page and size is on the item.
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged FINAL)
    // An inactive page (far outside the viewport) gives its image back and draws nothing.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    // While frozen (a zoom in progress), a page keeps its image scaled to the
    // new size; the sharp redraw follows when it thaws.
    Q_PROPERTY(bool frozen READ isFrozen WRITE setFrozen NOTIFY frozenChanged FINAL)
    // Draw order of the page's render among the reader's own.
    Q_PROPERTY(bool urgent READ isUrgent WRITE setUrgent NOTIFY urgentChanged FINAL)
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

    // The render target for a box of `logical` size on this item's window.
    static QSize deviceSize(QSizeF logical, qreal devicePixelRatio);

Q_SIGNALS:
    void documentChanged();
    void pageIndexChanged();
    void drawnChanged();
    void activeChanged();
    void frozenChanged();
    void urgentChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void refresh();
    QCoro::Task<> renderLater(quint64 generation, int documentId, int page, QSize target, bool urgent);
    void setImage(const QImage &image, bool drawn);
    void reportFirstPageOnScreen();

    QPointer<PdfDocumentRef> m_document;
    QMetaObject::Connection m_statusConnection;
    int m_pageIndex = 0;
    QImage m_image;
    bool m_imageChanged = false;
    bool m_drawn = false;
    bool m_active = true;
    bool m_rendering = false;
    bool m_frozen = false;
    bool m_urgent = true;
    quint64 m_generation = 0;
    int m_shownDoc = 0;
    int m_shownPage = -1;
    QSize m_shownTarget;
};
