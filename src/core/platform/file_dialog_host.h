// Shows the dialogs that a FilePicker asks for, as Qt's file dialog
// (QFileDialog): the desktop's own dialog where the platform theme offers one
// (the GTK or desktop portal theme on Linux, the system's on Windows), else
// Qt's widget dialog, which picks several files, starts in the folder it is
// given and keeps a suggested name while the user moves between folders.
// Each dialog is modal to the window the user works in and answers through
// FilePicker::complete. It needs a QApplication.
#pragma once

#include "core/platform/file_picker.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QFileDialog;

class FileDialogHost : public QObject {
    Q_OBJECT
public:
    explicit FileDialogHost(FilePicker *picker, QObject *parent = nullptr);
    // Closes a dialog still open; its request is answered as cancelled by
    // the picker when that goes.
    ~FileDialogHost() override;

    // The dialogs now open, oldest first.
    QList<QFileDialog *> openDialogs() const;

private:
    void show(int requestId, FilePicker::Mode mode, const QStringList &nameFilters, const QString &title,
              const QUrl &folder, const QUrl &suggestedFile);

    QPointer<FilePicker> m_picker;
    QList<QPointer<QFileDialog>> m_dialogs;
};
