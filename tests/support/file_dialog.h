// The application's file dialog (Qt's widget dialog: the tests ask for no
// desktop dialog) driven as a user drives it, with mouse and key events on its
// own widgets: entries of its folder list clicked (Ctrl held for more than one)
// or double-clicked, text typed into its name field, its buttons pressed.
#pragma once

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

namespace e2e {

class FileDialog {
public:
    // Waits until a file dialog is shown and holds the keyboard; isOpen() is
    // false when none comes.
    static FileDialog waitForOpen(int timeoutMs = 10000);

    bool isOpen() const { return m_dialog && m_dialog->isVisible(); }
    QFileDialog *dialog() const { return m_dialog; }
    // The folder it shows.
    QString folder() const;
    QLineEdit *nameField() const;
    // "Open" or "Save".
    QAbstractButton *acceptButton() const;
    // The names of the kinds of file it offers, as its line shows them.
    QStringList filterLine() const;
    // Whether the kind shown in that line fits it whole.
    bool filterLineFits() const;

    // Clicks the entries of these names in the folder's list, the first
    // alone, the others with Ctrl held; false when one does not show.
    bool select(const QStringList &names) const;
    // Double-clicks the entry (a folder: the dialog goes into it).
    bool open(const QString &name) const;
    // Clicks into the name field, selects its text and types over it.
    void typeName(const QString &text) const;
    // Clicks "Open" or "Save"; false when the dialog is still open after, or
    // the window it stood over does not get the keyboard back.
    bool accept() const;
    // Keeps a picture of the dialog as <name>.png where TAMBREL_E2E_SCREENSHOTS says.
    void screenshot(const QString &name) const;

private:
    FileDialog(QFileDialog *dialog, QWindow *owner) : m_dialog(dialog), m_owner(owner) {}
    // The entry's place in the list's viewport once the folder's list shows it.
    bool entryCentre(const QString &name, QPoint *centre) const;

    QPointer<QFileDialog> m_dialog;
    QPointer<QWindow> m_owner; // the window it stands over
};

} // namespace e2e
