// The platform's file picker. Pages await pickFiles()/saveBytes(); the dialog
// itself is a QML FileDialog in the window overlay (FilePickerHost), reached
// through requested()/complete(). Tests replace the one instance with a fake
// that answers choose() directly, so everything after the dialog (reading the
// files off the UI thread) runs for real.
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
        QString title;          // the dialog's title; the platform's own when empty
    };

    // No default constructor: QML would build a second picker with it (Qt 6.4
    // prefers a default constructor to create()), one no dialog host hears.
    explicit FilePicker(QObject *parent);
    ~FilePicker() override;

    static FilePicker *instance();
    // Tests install a fake; the previous instance is not deleted.
    static void setInstance(FilePicker *picker);
    static FilePicker *create(class QQmlEngine *, class QJSEngine *);

    // Files the user chose, read on a worker; empty when the user cancelled.
    QCoro::Task<QList<PickedFile>> pickFiles(QStringList extensions, bool multiple = true);
    // Only the chosen local paths (empty on cancel), for callers that read
    // each file themselves (one at a time, with a failure per file).
    QCoro::Task<QStringList> pickPaths(QStringList extensions, bool multiple = true);
    // QML's picture pick (profile and ensemble pictures): the chosen local
    // path, "" when the user cancelled.
    Q_INVOKABLE QCoro::QmlTask pickImagePath();
    static QStringList imageExtensions();
    // Writes `bytes` where the user chose; false when the user cancelled.
    QCoro::Task<bool> saveBytes(QString suggestedName, QByteArray bytes, QStringList extensions = {},
                                QString title = {});

    // Host side (FilePickerHost.qml).
    Q_INVOKABLE void complete(int requestId, const QList<QUrl> &urls);
    Q_INVOKABLE static QStringList nameFilters(const QStringList &extensions);

Q_SIGNALS:
    void requested(int requestId, FilePicker::Mode mode, const QStringList &nameFilters,
                   const QString &suggestedName, const QString &title);

protected:
    // Shows the dialog and returns the chosen locations (empty on cancel).
    virtual QCoro::Task<QList<QUrl>> choose(Request request);

private:
    int m_nextId = 1;
    QHash<int, std::shared_ptr<Completion>> m_pending;
    QHash<int, QList<QUrl>> m_answers;
};
