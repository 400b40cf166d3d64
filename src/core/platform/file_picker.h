// The platform's file picker. Pages await pickFiles()/saveBytes(); the dialog
// itself is shown by the composition root's FileDialogHost, reached through
// requested()/complete(): the desktop's own dialog where the session's
// platform theme offers one, else Qt's widget dialog. Every dialog has a title
// and starts in the user's documents or pictures. Tests build the composition root
// with a fake that answers choose() directly, so everything after the dialog
// (reading the files off the UI thread) runs for real.
#pragma once

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class Completion;

struct PickedFile {
    QString name;     // file name with extension, no folder
    QString path;     // local path it was read from
    QByteArray bytes;
};

class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum class Mode { OpenOne, OpenMany, Save };
    Q_ENUM(Mode)

    struct Request {
        Mode mode = Mode::OpenMany;
        QStringList extensions; // lower case, no dot; empty = any file
        QString suggestedName;  // Save only
        QString title;          // the dialog's title
        QUrl folder;            // where the dialog starts
    };

    // No default constructor: QML would build a second picker with it (Qt 6.4
    // prefers a default constructor to create()), one no dialog host hears.
    explicit FilePicker(QObject *parent);
    ~FilePicker() override;

    // The composition root's picker.
    static FilePicker *create(class QQmlEngine *engine, class QJSEngine *);
    // The picker that serves `object` (made by QML, or handed the root in a
    // test); throws StateError when none does.
    static FilePicker &of(const QObject *object);

    // Files the user chose, read on a worker; empty when the user cancelled.
    QCoro::Task<QList<PickedFile>> pickFiles(QString title, QStringList extensions, bool multiple = true);
    // Only the chosen local paths (empty on cancel), for callers that read
    // each file themselves (one at a time, with a failure per file).
    QCoro::Task<QStringList> pickPaths(QString title, QStringList extensions, bool multiple = true);
    // QML's picture pick (profile and ensemble pictures): the chosen local
    // path, "" when the user cancelled.
    Q_INVOKABLE QCoro::QmlTask pickImagePath(const QString &title);
    static QStringList imageExtensions();
    // Writes `bytes` where the user chose; false when the user cancelled.
    QCoro::Task<bool> saveBytes(QString title, QString suggestedName, QByteArray bytes, QStringList extensions = {});

    // The folder a dialog starts in: the user's pictures for pictures (picked
    // or saved), else the documents; the home folder when that is missing.
    static QUrl startFolder(Mode mode, const QStringList &extensions, const QString &suggestedName = {});

    // Host side (FileDialogHost). `folder` is the folder the dialog
    // showed last: a bare file name typed there is saved into it.
    Q_INVOKABLE void complete(int requestId, const QList<QUrl> &urls, const QUrl &folder = {});
    // The dialog's kinds of file: "<kind> (<patterns>)", then all files.
    static QStringList nameFilters(const QStringList &extensions);

Q_SIGNALS:
    // `suggestedFile`: the suggested name in `folder` (Save only; empty otherwise).
    void requested(int requestId, FilePicker::Mode mode, const QStringList &nameFilters, const QString &title,
                   const QUrl &folder, const QUrl &suggestedFile);

protected:
    // Shows the dialog and returns the chosen locations (empty on cancel).
    virtual QCoro::Task<QList<QUrl>> choose(Request request);

private:
    int m_nextId = 1;
    struct Pending {
        std::shared_ptr<Completion> completion;
        QUrl folder;
    };
    QHash<int, Pending> m_pending;
    QHash<int, QList<QUrl>> m_answers;
};
