// Every PDF page the application draws goes through here: one render thread
// owns all open documents, a priority queue keeps the reader ahead of
// background work, and finished reader renders stay cached so that a turn to a
// page drawn in advance shows at once.
#pragma once

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>

#include <list>
#include <memory>

// QtPdf is not re-entrant: every PDFium call in the process runs under this lock.
QMutex &pdfiumMutex();

class PdfRenderException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("PdfRenderException"); }
    QString userMessage() const override { return QStringLiteral("This chart could not be shown."); }
};

// A render asked of a document that is closed (or closed while it waited).
class PdfDocumentClosedException : public PdfRenderException {
public:
    using PdfRenderException::PdfRenderException;
    QString typeName() const override { return QStringLiteral("PdfDocumentClosedException"); }
};

// A queued render taken back (PdfRenderService::withdraw) before PDFium drew it.
class PdfRenderWithdrawnException : public PdfRenderException {
public:
    using PdfRenderException::PdfRenderException;
    QString typeName() const override { return QStringLiteral("PdfRenderWithdrawnException"); }
};

// The render service went away (the application closing) under a job that
// draws page after page and awaits between its calls.
class PdfRenderServiceGone : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("PdfRenderServiceGone"); }
};

class PdfRenderService;
// The service a long job holds across its waits, checked before each call;
// PdfRenderServiceGone once it was destroyed.
PdfRenderService &stillServing(const QPointer<PdfRenderService> &service);

enum class RenderPriority {
    Visible = 0,  // the reader waits for it now
    Prefetch = 1, // the reader's neighbouring turns
    Background = 2, // analysis, clean-up, optimised copies
};

enum class RenderFit {
    KeepAspect, // the page fitted into the target box
    Stretch,    // exactly the target size
};

struct PdfDocumentInfo {
    int id = 0;
    QList<QSizeF> pageSizes; // in PDF points
    int pageCount() const { return int(pageSizes.size()); }
};

struct RenderLimits {
    qreal maxDpi = 300.0;
    qint64 maxPixels = 32ll * 1024 * 1024;
};

// The pixel size a page of `pagePoints` is drawn at for `target`: fitted (or
// stretched), never finer than maxDpi and never above maxPixels. Empty when
// either size is empty.
QSize renderPixelSize(QSizeF pagePoints, QSize target, RenderFit fit = RenderFit::KeepAspect,
                      RenderLimits limits = {});

// One full-width strip of a drawn page: rows [rows.top(), rows.bottom()] of
// the page, and `image`, which shares the page's pixels (no copy) and covers
// those rows and up to `margin` neighbouring rows on either side, so that a
// strip drawn scaled blends into the next one as the whole page would.
struct PageStrip {
    QRect rows;      // in the page's pixels
    QImage image;    // rows.top() - top margin .. rows.bottom() + bottom margin
    int topMargin = 0;
};

// A drawn page cut into strips of at most `maxBytes` each (at least one row),
// top to bottom. Strips upload to the screen one by one, where a whole
// fit-width page (21 MiB) held up the frame that uploaded it.
QList<PageStrip> pageStrips(const QImage &page, qint64 maxBytes, int margin = 1);

class PdfRenderService : public QObject {
    Q_OBJECT
public:
    explicit PdfRenderService(QObject *parent = nullptr);
    ~PdfRenderService() override;

    // Opens a document from its bytes on the render thread. The bytes are kept
    // alive as long as the document is open. Throws PdfRenderException.
    QCoro::Task<PdfDocumentInfo> openDocument(QByteArray bytes, RenderPriority priority = RenderPriority::Visible);
    // Closes it and forgets its rendered pages; renders still queued for it
    // fail with PdfDocumentClosedException, and its queued prefetches are dropped.
    void closeDocument(int documentId);

    // Draws one page on white. Visible and prefetch renders are cached by
    // (document, page, target, fit); background renders are not.
    QCoro::Task<QImage> renderPage(int documentId, int pageIndex, QSize target,
                                   RenderPriority priority = RenderPriority::Visible,
                                   RenderFit fit = RenderFit::KeepAspect);
    // Opens, draws one page and closes (for one-off work).
    QCoro::Task<QImage> renderPage(QByteArray bytes, int pageIndex, QSize target,
                                   RenderPriority priority = RenderPriority::Background,
                                   RenderFit fit = RenderFit::KeepAspect);
    // Starts a cached render that nobody awaits. One whose document closes
    // first is dropped quietly; any other failure is logged.
    void prefetch(int documentId, int pageIndex, QSize target);

    // Takes back a render nobody wants any more (a page that wants another
    // size now): out of the queue if PDFium has not started it, and its
    // awaiters fail with PdfRenderWithdrawnException. One under way finishes
    // and is cached as usual.
    void withdraw(int documentId, int pageIndex, QSize target, RenderFit fit = RenderFit::KeepAspect);

    // Moves a queued cached render up to `priority` (a neighbour's page that
    // came into view while it waited); one already running or at that
    // priority or above stays as it is.
    void raise(int documentId, int pageIndex, QSize target, RenderPriority priority = RenderPriority::Visible,
               RenderFit fit = RenderFit::KeepAspect);

    // The cached render, or a null image.
    QImage cachedPage(int documentId, int pageIndex, QSize target, RenderFit fit = RenderFit::KeepAspect) const;
    bool isRendering(int documentId, int pageIndex, QSize target, RenderFit fit = RenderFit::KeepAspect) const;

    void setCacheBudget(qint64 bytes);
    qint64 cacheBytes() const { return m_cacheBytes; }
    void setLimits(RenderLimits limits);

Q_SIGNALS:
    // A cached page became available.
    void pageRendered(int documentId, int pageIndex, QSize target);

private:
    struct Key {
        int doc;
        int page;
        int w;
        int h;
        int fit;
        bool operator==(const Key &o) const = default;
    };
    friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.doc, k.page, k.w, k.h, k.fit); }
    struct Entry {
        QImage image;
        std::list<Key>::iterator lru;
    };
    class Worker;
    static QCoro::Task<> prefetchQuietly(QPointer<PdfRenderService> self, int documentId, int pageIndex, QSize target);

    QCoro::Task<QImage> renderUncached(int documentId, int pageIndex, QSize target, RenderPriority priority,
                                       RenderFit fit);
    void insertCached(const Key &key, const QImage &image);
    void trimCache();

    std::unique_ptr<Worker> m_worker;
    // How the workers that check a document reach the render thread to queue
    // its load: through the gate, which the service closes before the render
    // thread stops. The render thread thus stops, and is destroyed, with the
    // service on its own thread, never later on a worker.
    struct Gate;
    std::shared_ptr<Gate> m_gate;
    // The charts whose structure passed, for the workers that check the next.
    std::shared_ptr<class PdfCheckMemory> m_checked;
    QHash<Key, Entry> m_cache;
    std::list<Key> m_lru; // front = most recent
    QHash<Key, SharedTask<QImage>> m_pending;
    qint64 m_cacheBytes = 0;
    // The pages in view and the neighbours drawn ahead, with room to turn
    // back a few pages, in every reading mode: a larger one only held pages
    // turned past long ago (a long chart took the process's peak up by the
    // whole budget).
    qint64 m_cacheBudget = 96ll * 1024 * 1024;
};
