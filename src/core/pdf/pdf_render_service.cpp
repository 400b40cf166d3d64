#include "core/pdf/pdf_render_service.h"

#include "core/pdf/pdf_structure_check.h"
#include "core/util/workers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QPainter>
#include <QPdfDocument>
#include <QPromise>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

QMutex &pdfiumMutex()
{
    static QMutex mutex;
    return mutex;
}

QSize renderPixelSize(QSizeF pagePoints, QSize target, RenderFit fit, RenderLimits limits)
{
    if (!(pagePoints.width() > 0) || !(pagePoints.height() > 0) || target.width() <= 0 || target.height() <= 0)
        return {};
    const qreal maxScale = limits.maxDpi / 72.0;
    qreal sx = target.width() / pagePoints.width();
    qreal sy = target.height() / pagePoints.height();
    if (fit == RenderFit::KeepAspect)
        sx = sy = std::min(sx, sy);
    sx = std::min(sx, maxScale);
    sy = std::min(sy, maxScale);
    qreal w = std::max(1.0, std::round(pagePoints.width() * sx));
    qreal h = std::max(1.0, std::round(pagePoints.height() * sy));
    if (w * h > qreal(limits.maxPixels)) {
        const qreal f = std::sqrt(qreal(limits.maxPixels) / (w * h));
        w = std::max(1.0, std::floor(w * f));
        h = std::max(1.0, std::floor(h * f));
    }
    return QSize(int(w), int(h));
}

QList<PageStrip> pageStrips(const QImage &page, qint64 maxBytes, int margin)
{
    QList<PageStrip> strips;
    if (page.isNull())
        return strips;
    const qsizetype stride = page.bytesPerLine();
    const int rows = int(std::clamp<qint64>(maxBytes / std::max<qsizetype>(1, stride), 1, page.height()));
    // The strips read the page's own bytes; each keeps the page alive.
    const uchar *bits = page.constBits();
    for (int top = 0; top < page.height(); top += rows) {
        const int bottom = std::min(page.height(), top + rows) - 1;
        const int first = std::max(0, top - margin);
        const int last = std::min(page.height() - 1, bottom + margin);
        auto *owner = new QImage(page);
        QImage view(bits + qsizetype(first) * stride, page.width(), last - first + 1, stride, page.format(),
                    [](void *info) { delete static_cast<QImage *>(info); }, owner);
        strips.append(PageStrip{QRect(0, top, page.width(), bottom - top + 1), std::move(view), top - first});
    }
    return strips;
}

namespace {
// Bytes, device and document in one object: the device reads the bytes for as
// long as the document lives, and members are destroyed in reverse order.
struct OpenDocument {
    explicit OpenDocument(QByteArray data) : bytes(std::move(data)), buffer(&bytes) {}
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument document;
};

// PDFium draws on transparent. The paper goes under the ink in the same
// buffer: a second page-sized image (its allocation and the first touch of
// each of its memory pages) cost a third of a chart's first draw. Qt's own
// premultiplication and "destination over" fill do it in place.
QImage onWhite(QImage rendered, QSize size)
{
    if (rendered.size() != size
        || (rendered.format() != QImage::Format_ARGB32 && rendered.format() != QImage::Format_ARGB32_Premultiplied)) {
        QImage out(size, QImage::Format_RGB32);
        out.fill(Qt::white);
        if (!rendered.isNull()) {
            QPainter painter(&out);
            painter.drawImage(0, 0, rendered);
        }
        return out;
    }
    rendered.convertTo(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&rendered);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(rendered.rect(), Qt::white);
    }
    // Every pixel is opaque now: the same bytes read as RGB32.
    rendered.reinterpretAsFormat(QImage::Format_RGB32);
    return rendered;
}
} // namespace

// The render thread: it alone touches QPdfDocument objects.
class PdfRenderService::Worker : public QThread {
public:
    struct Job {
        std::function<void(Worker &)> run;
        // Fails the job's awaiters with the given reason when it never runs.
        std::function<void(std::exception_ptr)> abandon;
        int documentId = 0; // 0: not tied to one document
        std::optional<Key> render; // the cached render it draws, if it is one
    };

    ~Worker() override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stopping = true;
            m_wake.wakeAll();
        }
        wait();
        const auto stopped = std::make_exception_ptr(PdfRenderException(QStringLiteral("the render service has stopped")));
        for (auto &[key, job] : m_jobs)
            job.abandon(stopped);
    }

    void post(RenderPriority priority, Job job)
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping) {
            lock.unlock();
            job.abandon(std::make_exception_ptr(PdfRenderException(QStringLiteral("the render service has stopped"))));
            return;
        }
        m_jobs.emplace(std::make_pair(int(priority), m_seq++), std::move(job));
        m_wake.wakeOne();
    }

    // Takes the queued jobs of `priority` for `documentId` out of the queue and
    // fails them with `reason`; a job already running is not touched.
    void drop(RenderPriority priority, int documentId, std::exception_ptr reason)
    {
        dropWhere([&](int jobPriority, const Job &job) {
            return jobPriority == int(priority) && job.documentId == documentId;
        }, reason);
    }

    // Takes the queued render of `key` out of the queue and fails it with
    // `reason`; one already running is not touched.
    bool withdraw(const Key &key, std::exception_ptr reason)
    {
        return dropWhere([&](int, const Job &job) { return job.render == key; }, reason) > 0;
    }

    // Moves the queued render of `key` up to `priority`, keeping its place in
    // the order of asking among the jobs there.
    void raise(const Key &key, RenderPriority priority)
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
            if (it->second.render != key)
                continue;
            if (it->first.first > int(priority)) {
                const quint64 seq = it->first.second;
                Job job = std::move(it->second);
                m_jobs.erase(it);
                m_jobs.emplace(std::make_pair(int(priority), seq), std::move(job));
            }
            return;
        }
    }

    // The jobs are failed outside the lock: their awaiters may post again.
    template <typename Matches>
    int dropWhere(const Matches &matches, std::exception_ptr reason)
    {
        std::vector<Job> dropped;
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_jobs.begin(); it != m_jobs.end();) {
                if (matches(it->first.first, it->second)) {
                    dropped.push_back(std::move(it->second));
                    it = m_jobs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Job &job : dropped)
            job.abandon(reason);
        return int(dropped.size());
    }

    template <typename T>
    QFuture<T> submit(RenderPriority priority, std::function<T(Worker &)> fn, int documentId = 0,
                      std::optional<Key> render = {})
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        submitTo(promise, priority, std::move(fn), documentId, render);
        return future;
    }

    // Queues `fn`, whose result or exception goes to `promise`; callable from any thread.
    template <typename T>
    void submitTo(std::shared_ptr<QPromise<T>> promise, RenderPriority priority, std::function<T(Worker &)> fn,
                  int documentId = 0, std::optional<Key> render = {})
    {
        post(priority, Job{[promise, fn](Worker &w) {
                               try {
                                   promise->addResult(fn(w));
                               } catch (...) {
                                   promise->setException(std::current_exception());
                               }
                               promise->finish();
                           },
                           [promise](std::exception_ptr reason) {
                               promise->setException(reason);
                               promise->finish();
                           },
                           documentId, render});
    }

    // Render-thread side.
    std::unordered_map<int, std::unique_ptr<OpenDocument>> documents;
    RenderLimits limits; // copied under m_mutex by setLimits
    QMutex limitsMutex;

    QImage render(int documentId, int pageIndex, QSize target, RenderFit fit)
    {
        auto it = documents.find(documentId);
        if (it == documents.end())
            throw PdfDocumentClosedException(QStringLiteral("the document is not open"));
        RenderLimits limits;
        {
            QMutexLocker lock(&limitsMutex);
            limits = this->limits;
        }
        QPdfDocument &doc = it->second->document;
        QImage rendered;
        QSize size;
        {
            QMutexLocker lock(&pdfiumMutex());
            if (pageIndex < 0 || pageIndex >= doc.pageCount())
                throw PdfRenderException(QStringLiteral("page %1 is out of range").arg(pageIndex));
            size = renderPixelSize(doc.pagePointSize(pageIndex), target, fit, limits);
            if (size.isEmpty())
                throw PdfRenderException(QStringLiteral("nothing to draw at %1x%2").arg(target.width()).arg(target.height()));
            rendered = doc.render(pageIndex, size);
        }
        return onWhite(std::move(rendered), size);
    }

protected:
    void run() override
    {
        for (;;) {
            Job job;
            {
                QMutexLocker lock(&m_mutex);
                while (m_jobs.empty() && !m_stopping)
                    m_wake.wait(&m_mutex);
                if (m_stopping)
                    break;
                auto first = m_jobs.begin();
                job = std::move(first->second);
                m_jobs.erase(first);
            }
            job.run(*this);
        }
        QMutexLocker pdfium(&pdfiumMutex());
        documents.clear();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::map<std::pair<int, quint64>, Job> m_jobs;
    quint64 m_seq = 0;
    bool m_stopping = false;
};

namespace {
int nextDocumentId()
{
    static QAtomicInt next;
    return next.fetchAndAddRelaxed(1) + 1;
}
} // namespace

struct PdfRenderService::Gate {
    QMutex mutex;
    Worker *worker = nullptr; // null once the service is going
};

PdfRenderService::PdfRenderService(QObject *parent)
    : QObject(parent), m_worker(std::make_unique<Worker>()), m_gate(std::make_shared<Gate>()),
      m_checked(std::make_shared<PdfCheckMemory>())
{
    m_gate->worker = m_worker.get();
    m_worker->setObjectName(QStringLiteral("pdf-render"));
    m_worker->start();
}

PdfRenderService &stillServing(const QPointer<PdfRenderService> &service)
{
    if (!service)
        throw PdfRenderServiceGone(QStringLiteral("the render service closed while the job ran"));
    return *service;
}

PdfRenderService::~PdfRenderService()
{
    {
        QMutexLocker lock(&m_gate->mutex);
        m_gate->worker = nullptr;
    }
    m_worker.reset();
}

void PdfRenderService::setLimits(RenderLimits limits)
{
    QMutexLocker lock(&m_worker->limitsMutex);
    m_worker->limits = limits;
}

QCoro::Task<PdfDocumentInfo> PdfRenderService::openDocument(QByteArray bytes, RenderPriority priority)
{
    const int id = nextDocumentId();
    // `checked`: the pages' sizes as the structure check read them.
    auto load = [id, bytes](Worker &w, const QList<QSizeF> &checked) {
        auto open = std::make_unique<OpenDocument>(bytes);
        PdfDocumentInfo info;
        info.id = id;
        {
            QMutexLocker lock(&pdfiumMutex());
            open->buffer.open(QIODevice::ReadOnly);
            open->document.load(&open->buffer);
            if (open->document.status() != QPdfDocument::Status::Ready)
                throw PdfRefusedException(PdfRefusedException::Reason::Damaged,
                                          QStringLiteral("This PDF is damaged and cannot be opened."),
                                          QStringLiteral("PDFium error %1").arg(int(open->document.error())));
            const int n = open->document.pageCount();
            if (n > PdfLimits().maxPages) // PDFium may count otherwise than the page tree reads
                throw PdfStructureCheck::tooManyPages(PdfLimits().maxPages, QStringLiteral("PDFium counts %1 pages").arg(n));
            // PDFium's own answer first checks every object a page uses (about
            // 1.5 million instructions a page of an engraving, several whole
            // renders for a long chart) before the first page could be drawn;
            // each page now pays that when it is first drawn. The sizes the
            // check read stand when PDFium sees as many pages and agrees on the
            // first two, which its open has read already.
            const auto agrees = [&](int i) {
                const QSizeF mine = checked[i];
                const QSizeF theirs = open->document.pagePointSize(i);
                return std::abs(mine.width() - theirs.width()) < 0.01 && std::abs(mine.height() - theirs.height()) < 0.01;
            };
            if (checked.size() == n && (n < 1 || agrees(0)) && (n < 2 || agrees(1))) {
                info.pageSizes = checked;
            } else {
                info.pageSizes.reserve(n);
                for (int i = 0; i < n; ++i)
                    info.pageSizes.append(open->document.pagePointSize(i));
            }
        }
        w.documents.emplace(id, std::move(open));
        return info;
    };
    auto promise = std::make_shared<QPromise<PdfDocumentInfo>>();
    promise->start();
    QFuture<PdfDocumentInfo> opened = promise->future();
    // PDFium meets only bytes whose structure qpdf has read. The check runs on
    // a worker, so the render thread keeps drawing for the reader meanwhile, and
    // that worker queues the load itself: a detour through the user-interface
    // thread (busy building the window while a start reopens a chart) held up
    // the first page.
    workerPool()->start([bytes, priority, gate = m_gate, memory = m_checked, promise, load] {
        const auto fail = [&promise](std::exception_ptr reason) {
            promise->setException(reason);
            promise->finish();
        };
        // Bytes that passed before (the same chart opened again) skip the walk.
        std::optional<PdfStructure> structure = memory->remembered(bytes);
        const bool known = structure.has_value();
        QElapsedTimer clock;
        clock.start();
        try {
            if (!known)
                structure = PdfStructureCheck::check(bytes);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        const qint64 checkNs = clock.nsecsElapsed();
        {
            QMutexLocker lock(&gate->mutex);
            if (gate->worker) {
                gate->worker->submitTo(promise, priority,
                                       std::function<PdfDocumentInfo(Worker &)>(
                                           [load, checked = structure->pageSizes](Worker &w) { return load(w, checked); }));
            } else {
                fail(std::make_exception_ptr(PdfRenderException(QStringLiteral("the render service has stopped"))));
                return;
            }
        }
        // While PDFium loads them on the render thread.
        if (!known)
            memory->remember(bytes, *structure, checkNs);
    });
    co_return co_await opened;
}

void PdfRenderService::closeDocument(int documentId)
{
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it.key().doc == documentId) {
            m_cacheBytes -= it->image.sizeInBytes();
            m_lru.erase(it->lru);
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
    // Neighbouring pages of a document that is gone are not wanted any more.
    m_worker->drop(RenderPriority::Prefetch, documentId,
                   std::make_exception_ptr(PdfDocumentClosedException(QStringLiteral("the document was closed"))));
    // Ahead of any render queued after it, so those fail rather than draw.
    m_worker->post(RenderPriority::Visible, Worker::Job{[documentId](Worker &w) {
                                                            QMutexLocker lock(&pdfiumMutex());
                                                            w.documents.erase(documentId);
                                                        },
                                                        [](std::exception_ptr) {}});
}


QCoro::Task<QImage> PdfRenderService::renderUncached(int documentId, int pageIndex, QSize target,
                                                     RenderPriority priority, RenderFit fit)
{
    std::function<QImage(Worker &)> fn = [=](Worker &w) { return w.render(documentId, pageIndex, target, fit); };
    // Only the cached ones may be withdrawn (by the key they are pending under).
    std::optional<Key> key;
    if (priority != RenderPriority::Background)
        key = Key{documentId, pageIndex, target.width(), target.height(), int(fit)};
    co_return co_await m_worker->submit<QImage>(priority, std::move(fn), documentId, key);
}

QCoro::Task<QImage> PdfRenderService::renderPage(int documentId, int pageIndex, QSize target,
                                                 RenderPriority priority, RenderFit fit)
{
    if (priority == RenderPriority::Background)
        co_return co_await renderUncached(documentId, pageIndex, target, priority, fit);
    const Key key{documentId, pageIndex, target.width(), target.height(), int(fit)};
    if (auto hit = m_cache.find(key); hit != m_cache.end()) {
        m_lru.splice(m_lru.begin(), m_lru, hit->lru);
        QImage cached = hit->image; // co_return would move out of the cache
        co_return cached;
    }
    SharedTask<QImage> shared = m_pending.value(key);
    if (!shared.isValid()) {
        shared = SharedTask<QImage>::start(renderUncached(documentId, pageIndex, target, priority, fit));
        m_pending.insert(key, shared);
        QPointer self(this);
        // The connection lives on the task's own completion object: holding
        // the task in it would keep the task, and its image, alive for ever.
        std::weak_ptr<Completion> completion = shared.completion();
        auto done = [self, key, completion] {
            const std::shared_ptr<Completion> finished = completion.lock();
            if (!self || !finished)
                return;
            if (self->m_pending.value(key).completion() == finished)
                self->m_pending.remove(key);
        };
        if (shared.isDone())
            done();
        else
            connect(shared.completion().get(), &Completion::finished, this, done);
    }
    QPointer self(this);
    QImage image = co_await shared.wait();
    if (self && !image.isNull() && !m_cache.contains(key)) {
        insertCached(key, image);
        Q_EMIT pageRendered(documentId, pageIndex, target);
    }
    co_return image;
}

QCoro::Task<QImage> PdfRenderService::renderPage(QByteArray bytes, int pageIndex, QSize target,
                                                 RenderPriority priority, RenderFit fit)
{
    QPointer self(this);
    PdfDocumentInfo info = co_await openDocument(std::move(bytes), priority);
    if (!self)
        throw PdfRenderException(QStringLiteral("the render service has stopped"));
    std::exception_ptr error;
    QImage image;
    try {
        image = co_await renderUncached(info.id, pageIndex, target, priority, fit);
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        closeDocument(info.id);
    if (error)
        std::rethrow_exception(error);
    co_return image;
}

void PdfRenderService::prefetch(int documentId, int pageIndex, QSize target)
{
    const Key key{documentId, pageIndex, target.width(), target.height(), int(RenderFit::KeepAspect)};
    if (m_cache.contains(key) || m_pending.contains(key))
        return;
    runDetached(prefetchQuietly(QPointer(this), documentId, pageIndex, target), lcPdf, QStringLiteral("prefetch failed"));
}

QCoro::Task<> PdfRenderService::prefetchQuietly(QPointer<PdfRenderService> self, int documentId, int pageIndex,
                                                QSize target)
{
    if (!self)
        co_return;
    try {
        co_await self->renderPage(documentId, pageIndex, target, RenderPriority::Prefetch);
    } catch (const PdfDocumentClosedException &) {
        // The reader moved on and closed the document: nothing was lost.
    } catch (const PdfRenderWithdrawnException &) {
        // A page that shared it wants another size now.
    }
}

void PdfRenderService::withdraw(int documentId, int pageIndex, QSize target, RenderFit fit)
{
    const Key key{documentId, pageIndex, target.width(), target.height(), int(fit)};
    if (!m_pending.contains(key))
        return;
    // Its awaiters hear of the withdrawal only once the event loop runs: a
    // page that asks for the same image before then starts a render of its
    // own rather than join the one taken back.
    if (m_worker->withdraw(key, std::make_exception_ptr(PdfRenderWithdrawnException(
                                    QStringLiteral("page %1 at %2x%3 is not wanted any more")
                                        .arg(pageIndex).arg(target.width()).arg(target.height())))))
        m_pending.remove(key);
}

void PdfRenderService::raise(int documentId, int pageIndex, QSize target, RenderPriority priority, RenderFit fit)
{
    const Key key{documentId, pageIndex, target.width(), target.height(), int(fit)};
    if (m_pending.contains(key))
        m_worker->raise(key, priority);
}

QImage PdfRenderService::cachedPage(int documentId, int pageIndex, QSize target, RenderFit fit) const
{
    auto hit = m_cache.constFind(Key{documentId, pageIndex, target.width(), target.height(), int(fit)});
    if (hit == m_cache.constEnd())
        return {};
    auto *self = const_cast<PdfRenderService *>(this);
    self->m_lru.splice(self->m_lru.begin(), self->m_lru, hit->lru);
    return hit->image;
}

bool PdfRenderService::isRendering(int documentId, int pageIndex, QSize target, RenderFit fit) const
{
    return m_pending.contains(Key{documentId, pageIndex, target.width(), target.height(), int(fit)});
}

void PdfRenderService::setCacheBudget(qint64 bytes)
{
    m_cacheBudget = bytes;
    trimCache();
}

void PdfRenderService::insertCached(const Key &key, const QImage &image)
{
    m_lru.push_front(key);
    m_cache.insert(key, Entry{image, m_lru.begin()});
    m_cacheBytes += image.sizeInBytes();
    trimCache();
}

void PdfRenderService::trimCache()
{
    // The newest entry always stays, even when it alone is over the budget.
    while (m_cacheBytes > m_cacheBudget && m_lru.size() > 1) {
        const Key oldest = m_lru.back();
        m_lru.pop_back();
        auto it = m_cache.find(oldest);
        m_cacheBytes -= it->image.sizeInBytes();
        m_cache.erase(it);
    }
}
