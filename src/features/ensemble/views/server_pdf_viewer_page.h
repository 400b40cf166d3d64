// State of the server PDF viewer (ServerPdfViewerPage.qml): one file of an
// ensemble title, its bytes from the current ensemble's cache or downloaded
// (and then kept there when the cache lists the file), opened for the page.
#pragma once

#include "features/account/viewmodels/screen_failure.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/home/shared_reader.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ServerPdfViewerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fileId READ fileId WRITE setFileId NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString blobSha READ blobSha WRITE setBlobSha NOTIFY sourceChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY changed FINAL)
    // Null until the bytes are there (the spinner meanwhile).
    Q_PROPERTY(PdfDocumentRef *document READ document NOTIFY changed FINAL)
public:
    explicit ServerPdfViewerState(QObject *parent = nullptr);

    QString fileId() const { return m_fileId; }
    void setFileId(const QString &id);
    QString blobSha() const { return m_blobSha; }
    void setBlobSha(const QString &sha);
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    PdfDocumentRef *document() const { return m_document; }
    QByteArray bytes() const { return m_document ? m_document->bytes() : QByteArray(); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    QCoro::Task<> load();

Q_SIGNALS:
    void sourceChanged();
    void changed();

private:
    QString m_fileId;
    QString m_blobSha;
    ScreenStatus m_screen;
    PdfDocumentRef *m_document = nullptr;
    quint64 m_generation = 0;
};
