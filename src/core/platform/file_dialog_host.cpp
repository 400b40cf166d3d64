#include "core/platform/file_dialog_host.h"

#include "core/diagnostics/app_log.h"
#include "core/diagnostics/log_areas.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

FileDialogHost::FileDialogHost(FilePicker *picker, QObject *parent) : QObject(parent), m_picker(picker)
{
    connect(picker, &FilePicker::requested, this, &FileDialogHost::show);
}

FileDialogHost::~FileDialogHost()
{
    for (const QPointer<QFileDialog> &dialog : std::as_const(m_dialogs)) {
        if (dialog) {
            dialog->disconnect(this);
            delete dialog.data();
        }
    }
}

QList<QFileDialog *> FileDialogHost::openDialogs() const
{
    QList<QFileDialog *> open;
    for (const QPointer<QFileDialog> &dialog : m_dialogs) {
        if (dialog && dialog->isVisible())
            open << dialog.data();
    }
    return open;
}

void FileDialogHost::show(int requestId, FilePicker::Mode mode, const QStringList &nameFilters, const QString &title,
                          const QUrl &folder, const QUrl &suggestedFile)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        AppLog::warn(lcFilePicker, u"no file dialog without a QApplication; the pick counts as cancelled"_s);
        m_picker->complete(requestId, {});
        return;
    }
    // The window the user works in, before the dialog takes the focus.
    QWindow *owner = QGuiApplication::focusWindow();

    auto *dialog = new QFileDialog(nullptr, title);
    dialog->setObjectName(u"fileDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The kinds by name: their patterns (every extension in both cases, for
    // desktop dialogs that match case by case) would not fit the line.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(nameFilters);
    switch (mode) {
    case FilePicker::Mode::OpenMany:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case FilePicker::Mode::OpenOne:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FilePicker::Mode::Save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    }
    // Room for the list's columns (name, size, type, date) whole.
    if (QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        dialog->resize(QSize(880, 560).boundedTo(screen->availableSize() * 0.9));
    dialog->setDirectoryUrl(folder);
    if (!suggestedFile.isEmpty())
        dialog->selectFile(QFileInfo(suggestedFile.toLocalFile()).fileName());
    if (owner) {
        dialog->winId(); // its window, to stand over the owner's
        dialog->windowHandle()->setTransientParent(owner);
    }
    dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

    connect(dialog, &QDialog::finished, this,
            [this, requestId, dialog = QPointer(dialog), owner = QPointer(owner)](int result) {
                // The keyboard goes back to the window the dialog stood over
                // (its shortcuts, Escape included, work only while it has it),
                // also where no window manager gives it back.
                if (owner && owner->isVisible())
                    owner->requestActivate();
                if (!dialog || !m_picker)
                    return;
                const QList<QUrl> chosen = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>{};
                m_picker->complete(requestId, chosen, dialog->directoryUrl());
            });
    m_dialogs.removeAll(nullptr);
    m_dialogs.append(dialog);
    dialog->show();
    // The keyboard to the dialog, also where no window manager hands it over.
    dialog->activateWindow();
}
