/*
 * Opens a PDF asynchronously from the constructor, publishes its id, page sizes and status
 * together, and closes it on destruction. The cache holds one such reference and replaces it when
 * the source name or the byte buffer changes. QPointers to the reference and the service let
 * either go away while the opening is awaited.
 */
#include "features/home/pdf/pdf_document_ref.h"
#include "core/diagnostics/startup_timing.h"

#include "core/pdf/pdf_render_service.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"

#include <QQmlEngine>

namespace {
int nextSequence()
{
    static int sequence = 0; // UI thread only
    return ++sequence;
}

QCoro::Task<> openRef(QPointer<PdfDocumentRef> ref, QPointer<PdfRenderService> guard, QByteArray bytes,
                      std::function<void(const PdfDocumentInfo *)> done)
{
    try {
        if (!guard)
            throw StateError(QStringLiteral("no renderer serves this chart"));
        PdfDocumentInfo info = co_await guard->openDocument(bytes);
        startup_timing::reached("chart opened");
        // The reference died during the await, when its id was still 0 and its destructor had
        // nothing to close, so the new document is closed here.
        if (!ref) {
            if (guard)
                guard->closeDocument(info.id);
            co_return;
        }
        done(&info);
    } catch (...) {
        AppLog::warn(lcReader, QStringLiteral("could not open the chart"), std::current_exception());
        if (ref)
            done(nullptr);
    }
}
} // namespace

PdfDocumentRef::PdfDocumentRef(QString sourceName, int sequence, QByteArray bytes, PdfRenderService *service,
                               QObject *parent)
    : QObject(parent), m_service(service), m_sourceName(std::move(sourceName)), m_sequence(sequence), m_bytes(std::move(bytes))
{
    open();
}

PdfDocumentRef::~PdfDocumentRef()
{
    if (m_documentId && m_service)
        m_service->closeDocument(m_documentId);
}

void PdfDocumentRef::open()
{
    QPointer self(this);
    openRef(self, m_service, m_bytes, [self](const PdfDocumentInfo *info) {
        if (info) {
            // Copied because info points into openRef's frame; all fields are set before the
            // signal so that its listeners read a consistent state.
            self->m_documentId = info->id;
            self->m_pageSizes = info->pageSizes;
            self->m_status = Ready;
        } else {
            self->m_status = Failed;
        }
        Q_EMIT self->statusChanged();
    });
}

qreal PdfDocumentRef::firstPageAspect() const
{
    if (m_pageSizes.isEmpty() || !(m_pageSizes.first().width() > 0))
        return 1.414;
    return m_pageSizes.first().height() / m_pageSizes.first().width();
}

PdfDocumentRef *PdfDocumentRefCache::refFor(PdfRenderService *service, const QString &sourceName,
                                            const QByteArray &bytes)
{
    // Identity of the buffer, not equal contents: a swapped-in copy always
    // gets a freshly opened document.
    if (m_ref && m_sourceName == sourceName && m_bytes.constData() == bytes.constData()
        && m_bytes.size() == bytes.size())
        return m_ref;
    clear();
    m_sourceName = sourceName;
    // Keeps the buffer allocated, so that an equal address in a later refFor means the same buffer
    // and not reused memory.
    m_bytes = bytes;
    m_ref = new PdfDocumentRef(sourceName, nextSequence(), bytes, service);
    // The object has no parent, so the QML engine could otherwise take ownership and garbage
    // collect it while the cache still holds it.
    QQmlEngine::setObjectOwnership(m_ref, QQmlEngine::CppOwnership);
    return m_ref;
}

void PdfDocumentRefCache::clear()
{
    if (m_ref)
        m_ref->deleteLater(); // QML may still hold it until its bindings move on
    // The delete is deferred, so without this current() would go on returning the dying object.
    m_ref = nullptr;
    m_sourceName.clear();
    m_bytes.clear();
}
