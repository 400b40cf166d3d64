/*
 * Fetches a chart file's bytes through the account and wraps them in a PdfDocumentRef for the
 * page, or records the failure. Set the file id and the sha before start(), as the setters only
 * notify; retry() drops the current document and runs the same load.
 */
#include "features/ensemble/views/server_pdf_viewer_page.h"

#include "core/pdf/pdf_render_service.h"
#include "core/util/service_registry.h"
#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "features/account/viewmodels/screen_failure.h"

#include <QPointer>

ServerPdfViewerState::ServerPdfViewerState(QObject *parent) : QObject(parent) {}

void ServerPdfViewerState::setFileId(const QString &id)
{
    if (id == m_fileId)
        return;
    m_fileId = id;
    Q_EMIT sourceChanged();
}

void ServerPdfViewerState::setBlobSha(const QString &sha)
{
    if (sha == m_blobSha)
        return;
    m_blobSha = sha;
    Q_EMIT sourceChanged();
}

void ServerPdfViewerState::start()
{
    runDetached(load(), lcEnsembleCharts, QStringLiteral("loading a chart file"));
}

void ServerPdfViewerState::retry()
{
    m_screen.set(ScreenKind::Loading);
    // Deleted later, not here, because the page may still hold the pointer until changed() makes
    // it read null.
    if (m_document) {
        m_document->deleteLater();
        m_document = nullptr;
    }
    Q_EMIT changed();
    start();
}

QCoro::Task<> ServerPdfViewerState::load()
{
    QPointer self(this);
    const quint64 generation = ++m_generation;
    std::exception_ptr failure;
    QByteArray bytes;
    try {
        auto reads = AccountViewModel::forScreen(this);
        if (!reads)
            throw StateError(QStringLiteral("The account is not ready yet"));
        bytes = co_await reads->fileBytes(m_fileId, m_blobSha);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success and failure both pass this one check, so a load overtaken by a retry, or one whose
    // state object is gone, neither shows an error nor builds a document.
    if (!self || generation != self->m_generation)
        co_return;
    if (failure) {
        self->m_screen.fail(failure);
    } else {
        self->m_screen.set(ScreenKind::Content);
        self->m_document = new PdfDocumentRef(QStringLiteral("file-") + self->m_fileId, 0, bytes,
                                              serviceFor<PdfRenderService>(self.data()), self);
        connect(self->m_document, &PdfDocumentRef::statusChanged, self, &ServerPdfViewerState::changed);
    }
    Q_EMIT self->changed();
}
