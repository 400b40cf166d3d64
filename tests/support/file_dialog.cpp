/*
 * Finds the application's visible QFileDialog and works it with simulated mouse and key events.
 * waitForOpen() comes first and returns the object the other methods act on. Those that need a
 * child widget look it up by object name on each call and give up quietly, with an empty, null or
 * false result, when it is not there. select() and open() turn a name into a point to click
 * through entryCentre().
 */
#include "support/file_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace e2e {

FileDialog FileDialog::waitForOpen(int timeoutMs)
{
    QPointer<QFileDialog> found;
    QTest::qWaitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    found = d;
            }
            return found != nullptr;
        },
        timeoutMs);
    if (!found)
        return FileDialog(nullptr, nullptr);
    if (!QTest::qWaitForWindowActive(found.data(), timeoutMs))
        return FileDialog(nullptr, nullptr);
    // The owner is noted while the dialog still exists, because accept() needs it after the dialog
    // has gone. A dialog without one leaves it null, which skips the focus check there.
    return FileDialog(found, found->windowHandle()->transientParent());
}

QString FileDialog::folder() const
{
    return m_dialog ? QDir(m_dialog->directory()).absolutePath() : QString();
}

QLineEdit *FileDialog::nameField() const
{
    // The object names used for these lookups are those Qt gives the parts of its own widget
    // dialog; a native desktop dialog has no such children.
    return m_dialog ? m_dialog->findChild<QLineEdit *>(u"fileNameEdit"_s) : nullptr;
}

QAbstractButton *FileDialog::acceptButton() const
{
    auto *box = m_dialog ? m_dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s) : nullptr;
    if (!box)
        return nullptr;
    // The box holds Save or Open depending on what the dialog is for, so a missing Save leads to
    // Open.
    QAbstractButton *button = box->button(QDialogButtonBox::Save);
    return button ? button : box->button(QDialogButtonBox::Open);
}

QStringList FileDialog::filterLine() const
{
    QStringList shown;
    if (auto *combo = m_dialog ? m_dialog->findChild<QComboBox *>(u"fileTypeCombo"_s) : nullptr) {
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
    }
    return shown;
}

bool FileDialog::filterLineFits() const
{
    auto *combo = m_dialog ? m_dialog->findChild<QComboBox *>(u"fileTypeCombo"_s) : nullptr;
    if (!combo || !combo->isVisible())
        return false;
    // The text beside the box's arrow: the box's width less what its style takes.
    QStyleOptionComboBox option;
    // Copies the real box's size, font metrics and state. The style works out the text area from
    // them, and a default option would give it an empty rectangle.
    option.initFrom(combo);
    const QRect text = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return combo->fontMetrics().horizontalAdvance(combo->currentText()) <= text.width();
}

bool FileDialog::entryCentre(const QString &name, QPoint *centre) const
{
    auto *list = m_dialog ? m_dialog->findChild<QListView *>(u"listView"_s) : nullptr;
    if (!list)
        return false;
    // The folder is read in the background: wait until the entry is listed.
    QModelIndex entry;
    QTest::qWaitFor(
        [&] {
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row) {
                const QModelIndex index = list->model()->index(row, 0, root);
                if (index.data().toString() == name)
                    entry = index;
            }
            return entry.isValid();
        },
        10000);
    if (!entry.isValid())
        return false;
    // Visual rectangles are in viewport coordinates and move with scrolling, so the rectangle is
    // read only after the entry has been scrolled to.
    list->scrollTo(entry);
    const QRect rect = list->visualRect(entry);
    if (!list->viewport()->rect().contains(rect.center()))
        return false;
    *centre = rect.center();
    return true;
}

bool FileDialog::select(const QStringList &names) const
{
    auto *list = m_dialog ? m_dialog->findChild<QListView *>(u"listView"_s) : nullptr;
    if (!list)
        return false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QPoint centre;
        if (!entryCentre(names[i], &centre))
            return false;
        // Where the list allows several entries, a plain click replaces the selection and a Ctrl
        // click toggles one entry. Of three names, the first drops any earlier selection and the
        // other two add to it; a name repeated later in the list would be deselected again.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier, centre);
    }
    return true;
}

bool FileDialog::open(const QString &name) const
{
    auto *list = m_dialog ? m_dialog->findChild<QListView *>(u"listView"_s) : nullptr;
    QPoint centre;
    if (!list || !entryCentre(name, &centre))
        return false;
    // A double click as the mouse sends it: a click, then a press that is
    // the double click, then its release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    return true;
}

void FileDialog::typeName(const QString &text) const
{
    QLineEdit *field = nameField();
    if (!field)
        return;
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
    // With the old name selected, the first typed character replaces it. An empty text types
    // nothing, so the old name stays.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

bool FileDialog::accept() const
{
    QAbstractButton *button = acceptButton();
    if (!button || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // A hidden dialog and a deleted one both count as closed, since the QPointer behind isOpen()
    // turns null on deletion. A dialog that stays up gives false after ten seconds.
    if (!QTest::qWaitFor([this] { return !isOpen(); }, 10000))
        return false;
    // The keyboard goes back to the window the dialog stood over.
    return !m_owner || QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == m_owner; }, 10000);
}

void FileDialog::screenshot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("TAMBREL_E2E_SCREENSHOTS");
    if (folder.isEmpty() || !m_dialog)
        return;
    QDir().mkpath(folder);
    m_dialog->grab().save(QDir(folder).filePath(name + u".png"_s));
}

} // namespace e2e
