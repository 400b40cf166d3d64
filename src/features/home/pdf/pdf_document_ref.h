// An open PDF for the reader: made from bytes under a source name, opened on
// the render thread, closed when the last holder lets go. PdfDocumentRefCache is
// the one slot each page view keeps, so rebuilding with the very same bytes
// reuses the open document.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class PdfRenderService;

class PdfDocumentRef : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PdfDocumentRefCache")
    Q_PROPERTY(QString sourceName READ sourceName CONSTANT FINAL)
    Q_PROPERTY(int sequence READ sequence CONSTANT FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY statusChanged FINAL)
    Q_PROPERTY(qreal firstPageAspect READ firstPageAspect NOTIFY statusChanged FINAL)
    // Each page's size in PDF points.
    Q_PROPERTY(QList<QSizeF> pageSizes READ pageSizes NOTIFY statusChanged FINAL)
public:
    enum Status { Opening, Ready, Failed };
    Q_ENUM(Status)

    // Opened by `service` (the root's, which serves the page items that draw
    // it); without one it fails at once.
    PdfDocumentRef(QString sourceName, int sequence, QByteArray bytes, PdfRenderService *service,
                   QObject *parent = nullptr);
    ~PdfDocumentRef() override;

    QString sourceName() const { return m_sourceName; }
    int sequence() const { return m_sequence; }
    const QByteArray &bytes() const { return m_bytes; }
    Status status() const { return m_status; }
    int documentId() const { return m_documentId; }
    int pageCount() const { return int(m_pageSizes.size()); }
    QList<QSizeF> pageSizes() const { return m_pageSizes; }
    // Height over width of the first page; 1.414 without pages.
    qreal firstPageAspect() const;

Q_SIGNALS:
    void statusChanged();

private:
    void open();

    QPointer<PdfRenderService> m_service;
    QString m_sourceName;
    int m_sequence;
    QByteArray m_bytes;
    Status m_status = Opening;
    int m_documentId = 0;
    QList<QSizeF> m_pageSizes;
};

class PdfDocumentRefCache {
public:
    PdfDocumentRefCache() = default;
    ~PdfDocumentRefCache() { clear(); }
    PdfDocumentRefCache(const PdfDocumentRefCache &) = delete;
    PdfDocumentRefCache &operator=(const PdfDocumentRefCache &) = delete;

    // The held reference when the source name matches and `bytes` is the very
    // same buffer it was made from; else a fresh one with a new identity.
    PdfDocumentRef *refFor(PdfRenderService *service, const QString &sourceName, const QByteArray &bytes);
    void clear();
    PdfDocumentRef *current() const { return m_ref; }

private:
    QString m_sourceName;
    QByteArray m_bytes;
    QPointer<PdfDocumentRef> m_ref;
};
