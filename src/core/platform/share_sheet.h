// The platform's share interface for one file with a text. The picture and
// the text go to the clipboard and a notice says so: Linux has no share
// window, and the Windows one (shareThroughSystem) is not wired yet.
//
// The file handed over is a temporary one (a join code picture holds a live
// code), so the share layer owns it: it is written with owner-only access,
// deleted once the platform has taken its content, and, where the platform
// reads it later, deleted at exit at the latest.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

class NoticeCenter;

class ShareSheet : public QObject {
    Q_OBJECT
public:
    // Built by the composition root, which owns it for as long as the
    // application runs (so the kept files go when it ends). The clipboard's
    // notice goes to `notices`.
    ShareSheet(NoticeCenter *notices, QObject *parent);
    // Deletes every temporary file that is still kept.
    ~ShareSheet() override;

    // The share sheet that serves `object` (made by QML, or handed the root in
    // a test); throws StateError when none does.
    static ShareSheet &of(const QObject *object);

    // The notice shown on Linux once the clipboard holds the shared content.
    static QString clipboardNotice();

    // Writes `bytes` as `fileName` in the system's temporary folder
    // (replacing a file of that name), hands it with `text` to the platform
    // and removes it again. Failures reach the caller; the file never stays.
    QCoro::Task<> shareTemporaryFile(QString fileName, QByteArray bytes, QString mimeType, QString text);

    // The temporary files still kept for a platform that reads them later.
    const QSet<QString> &keptFiles() const { return m_kept; }

protected:
    // Hands the written file over; true when the platform has taken its
    // content by the time it returns (the file can go at once).
    virtual QCoro::Task<bool> handOver(QString path, QString mimeType, QString text);

private:
    void discard(const QString &path);

    NoticeCenter *m_notices;
    QSet<QString> m_kept;
};
