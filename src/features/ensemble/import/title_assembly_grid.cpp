// The title editor's grid state: cards, tray, intake of files and the save bar.
#include "features/ensemble/import/title_assembly_grid.h"

#include "core/pdf/pdf_render_service.h"
#include "core/diagnostics/app_log.h"
#include "core/platform/file_picker.h"
#include "core/platform/reduced_motion.h"
#include "core/theme/theme.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/util/service_registry.h"
#include "core/util/workers.h"
#include "core/widgets/error_notice.h"
#include "core/widgets/notice_center.h"
#include "features/home/enhance/image_to_pdf.h"
#include "features/home/shared_reader.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

// The result is at most 48 characters: 23 from the front, the ellipsis, and 24 from the end, so
// the extension stays readable. A name of 60 characters loses the 13 in its middle, while one of
// exactly 48 comes back whole.
QString middleEllipsis(const QString &name)
{
    if (name.size() <= 48)
        return name;
    return name.left(23) + QChar(0x2026) + name.right(24);
}

// One list, built on first use, feeds both file dialogs and the drop filter, so picking and
// dropping accept the same files. Entries must be lower case without a dot, because acceptedName()
// lowers the extension before it looks it up.
const QStringList &titleImportExtensions()
{
    static const QStringList extensions{QStringLiteral("pdf"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("bmp"),
                                        QStringLiteral("tif"), QStringLiteral("tiff")};
    return extensions;
}

namespace {

// Judges by the text after the last dot alone: "Flute.PDF" passes, "a.pdf.zip" and a name without
// a dot do not. The content is judged later, in admit().
bool acceptedName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && titleImportExtensions().contains(name.mid(dot + 1).toLower());
}

// Only 1 takes the singular: "1 change", but "0 changes" and "3 changes". The s is simply
// appended, so the word must form its plural that way.
QString plural(int n, const QString &word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : QStringLiteral("s"));
}

// The theme of the root that serves `object`; still when none does (a release
// build's wiring fault).
bool animationsOn(const QObject *object)
{
    const Theme *theme = serviceFor<Theme>(object);
    return theme && theme->animations();
}

} // namespace

// ---------------------------------------------------------------------------
// Cards

void PartCardsModel::setSource(TitleAssembly *assembly, const QString *selectedTrayFileId)
{
    beginResetModel();
    m_assembly = assembly;
    // The address is kept, not the text. data() reads the current selection through it, so a new
    // selection needs only refresh(), and the string must stay in place while the model is in use.
    m_selected = selectedTrayFileId;
    m_rows = assembly ? int(assembly->slotList().size()) : 0;
    endResetModel();
}

// Reports all rows as changed in every role, since one edit can touch two cards, as a move does.
// With no rows there is no last index to name, so nothing is sent. The row count is not looked at
// again here; setSource() fixes it.
void PartCardsModel::refresh()
{
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0), index(m_rows - 1));
}

int PartCardsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant PartCardsModel::data(const QModelIndex &index, int role) const
{
    // m_rows is a count taken in setSource(), so the row is checked against the assembly's own
    // list before it is read.
    if (!m_assembly || !index.isValid() || index.row() >= m_assembly->slotList().size())
        return {};
    const AssemblySlot &s = m_assembly->slotList().at(index.row());
    // The server has a tacet mark and the admin has cleared it, but that is not saved yet.
    const bool clearingServerTacet = !s.tacet && s.tacetOriginal;
    // A staged file hides any tacet state. Otherwise the line stays while the mark is set now or
    // was set on the server, so a cleared mark can still be shown struck through.
    const bool tacetLine = !s.staged && (s.tacet || s.tacetOriginal);
    switch (role) {
    case PartIdRole:
        return s.part.id;
    // Part names, file names and tacet notes come from the server or from
    // files: shown in their display form.
    case NameRole:
        return displayText(s.part.name);
    case FileTextRole: {
        if (tacetLine) {
            // For a cleared mark the server's note is shown, as that is what the save will take
            // away. Dereferencing tacetOriginal holds because tacetLine guarantees one of the two
            // is present.
            const QString note = s.tacet ? *s.tacet : *s.tacetOriginal;
            return note.isEmpty() ? QStringLiteral("Tacet") : QStringLiteral("Tacet · ") + displayText(note);
        }
        if (s.staged)
            return middleEllipsis(displayText(s.staged->name));
        // A file marked for removal is still named here; StruckRole and the pill tell that it is
        // going.
        if (s.existing)
            return middleEllipsis(displayText(s.existing->filename));
        // This prompt depends on the tray selection and not on the slot, which is why
        // setSelectedTrayFileId() must refresh the cards.
        return m_selected && !m_selected->isEmpty() ? QStringLiteral("Tap to place here")
                                                    : QStringLiteral("No file yet");
    }
    case FullNameRole:
        if (tacetLine)
            return QString();
        return displayText(s.staged ? s.staged->name : s.existing ? s.existing->filename : QString());
    // Muted means that the card shows no file that will remain: a tacet line, an empty part, or a
    // server file marked for removal.
    case MutedRole:
        return tacetLine || (!s.staged && !s.hasLiveExisting());
    // A staged file is never struck, even when the server's file under it is marked for removal.
    // On a tacet line only the cleared mark counts.
    case StruckRole:
        return tacetLine ? clearingServerTacet : (!s.staged && s.removeExisting);
    case PillRole:
    // Text and error flag come from one chain, so they cannot disagree. A server note "" edited to
    // "solo" gives "Edited"; the same mark cleared gives "Removed" with the error flag; an
    // untouched card gives an empty pill.
    case PillErrorRole: {
        QString pill;
        bool error = false;
        if (s.staged) {
            pill = s.existing ? QStringLiteral("Replaces") : QStringLiteral("New");
        } else if (s.tacet && !s.tacetOriginal) {
            pill = QStringLiteral("New");
        } else if (s.tacet && s.tacet != s.tacetOriginal) {
            pill = QStringLiteral("Edited");
        } else if (clearingServerTacet || (s.removeExisting && s.existing)) {
            pill = QStringLiteral("Removed");
            error = true;
        }
        return role == PillRole ? QVariant(pill) : QVariant(error);
    }
    // The three roles share one chain so that the icon and tooltip fit the action. Unsaved edits
    // are tested before the menus: a card with a pending change offers its undo first, and a menu
    // comes only when there is nothing to undo.
    case ActionRole:
    case ActionTooltipRole:
    case ActionIconRole: {
        QString action, tooltip, icon;
        if (s.staged) {
            action = QStringLiteral("unassign");
            tooltip = s.existing ? QStringLiteral("Undo replacement") : QStringLiteral("Remove");
            icon = QStringLiteral("close");
        } else if (s.tacetChanged()) {
            action = QStringLiteral("undoTacet");
            // tacetChanged() is true here, so an absent tacet can only mean that the server's mark
            // was cleared; a present one is a new or edited mark.
            tooltip = s.tacet ? QStringLiteral("Undo tacet") : QStringLiteral("Undo clear");
            icon = s.tacet ? QStringLiteral("close") : QStringLiteral("undo");
        } else if (s.removeExisting) {
            action = QStringLiteral("undoRemove");
            tooltip = QStringLiteral("Undo remove");
            icon = QStringLiteral("undo");
        } else if (!s.existing && !s.tacet) {
            action = QStringLiteral("partMenu");
            tooltip = QStringLiteral("Part options");
            icon = QStringLiteral("more_vert");
        } else if (!s.existing) {
            action = QStringLiteral("tacetMenu");
            tooltip = QStringLiteral("Tacet options");
            icon = QStringLiteral("more_vert");
        } else {
            action = QStringLiteral("fileMenu");
            tooltip = QStringLiteral("File options");
            icon = QStringLiteral("more_vert");
        }
        return role == ActionRole ? action : role == ActionTooltipRole ? tooltip : icon;
    }
    // Counts what the part will have after a save. A server file marked for removal or a cleared
    // tacet mark does not count.
    case HoldsRole:
        return s.staged.has_value() || s.hasLiveExisting() || s.tacet.has_value();
    case MissingRole:
        return s.isMissing();
    case StagedFileIdRole:
        return s.staged ? s.staged->id : QString();
    case StagedNameRole:
        return s.staged ? displayText(s.staged->name) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> PartCardsModel::roleNames() const
{
    // Delegates bind to these strings by name, so renaming one here breaks the QML that uses it
    // without a compile error.
    return {{PartIdRole, "partId"},
            {NameRole, "name"},
            {FileTextRole, "fileText"},
            {FullNameRole, "fullName"},
            {MutedRole, "muted"},
            {StruckRole, "struck"},
            {PillRole, "pill"},
            {PillErrorRole, "pillError"},
            {ActionRole, "action"},
            {ActionTooltipRole, "actionTooltip"},
            {ActionIconRole, "actionIcon"},
            {HoldsRole, "holds"},
            {MissingRole, "missing"},
            {StagedFileIdRole, "stagedFileId"},
            {StagedNameRole, "stagedName"}};
}

// ---------------------------------------------------------------------------
// Tray

void TrayFilesModel::sync(const QList<TrayFile> &tray)
{
    // Matches rows to the tray by file id and sends the smallest row changes, so a view can keep
    // the chips that stay. Rows a, b, c against a tray of a, c, d: b is removed, a and c match the
    // start of the tray, and d is inserted at row 2.
    QStringList ids;
    ids.reserve(tray.size());
    for (const TrayFile &t : tray)
        ids.append(t.file.id);
    // Leavers first, from the end, then arrivals at the end; the tray only
    // ever loses files anywhere and gains them at its end.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        // Going backwards, a removal shifts only rows that were already checked, so i stays right.
        if (!ids.contains(m_rows.at(i).first)) {
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    // The remaining rows must equal the start of the tray for a plain append to be correct. The
    // size test comes first because it keeps ids.at(i) within range.
    bool sameOrder = m_rows.size() <= ids.size();
    for (qsizetype i = 0; sameOrder && i < m_rows.size(); ++i)
        sameOrder = m_rows.at(i).first == ids.at(i);
    // Rows b, a against a tray of a, b cannot be mended by removing or appending, so the list is
    // rebuilt in full.
    if (!sameOrder) {
        beginResetModel();
        m_rows.clear();
        for (const TrayFile &t : tray)
            m_rows.append({t.file.id, t.file.name});
        endResetModel();
        return;
    }
    if (m_rows.size() < tray.size()) {
        const int first = int(m_rows.size());
        // The model protocol wants the first and last new row, both inclusive, before the rows are
        // added: 2 rows growing to 5 announce 2 to 4.
        beginInsertRows({}, first, int(tray.size()) - 1);
        for (qsizetype i = first; i < tray.size(); ++i)
            m_rows.append({tray.at(i).file.id, tray.at(i).file.name});
        endInsertRows();
    }
}

int TrayFilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TrayFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const auto &row = m_rows.at(index.row());
    if (role == FileIdRole)
        return row.first;
    if (role == NameRole)
        return displayText(row.second);
    return {};
}

QHash<int, QByteArray> TrayFilesModel::roleNames() const
{
    return {{FileIdRole, "fileId"}, {NameRole, "name"}};
}

// ---------------------------------------------------------------------------
// Grid state

TitleAssemblyGridState::TitleAssemblyGridState(TitleAssembly *assembly, TitleCommit onCommit,
                                               std::function<void(QString)> onViewExisting, QObject *parent)
    : QObject(parent),
      m_assembly(assembly),
      m_onCommit(std::move(onCommit)),
      m_onViewExisting(std::move(onViewExisting)),
      m_cards(new PartCardsModel(this)),
      m_tray(new TrayFilesModel(this)),
      m_animated(!prefersReducedMotion(parent) && animationsOn(parent))
{
    // The cards read m_selected through this pointer, so the member has to be changed in place and
    // never replaced by another string.
    m_cards->setSource(assembly, &m_selected);
    if (assembly) {
        // changed() reports only later edits, so files already in the tray are taken over by hand
        // here.
        m_tray->sync(assembly->tray());
        connect(assembly, &TitleAssembly::changed, this, &TitleAssemblyGridState::assemblyChanged);
    }
}

TitleAssemblyGridState::~TitleAssemblyGridState()
{
    // Placement sequences waiting on a flight wake up, see this state gone
    // and place the rest of their files at once.
    const auto flights = m_flights.values();
    m_flights.clear();
    // The finish waits for the event loop because QPointers to this object turn null only in the
    // QObject destructor, after this body. Finished right here, a sequence would still find the
    // grid alive. The application is the context, since this object will be gone, and the lambda's
    // copy keeps the completions alive until then.
    if (!flights.isEmpty())
        QTimer::singleShot(0, QCoreApplication::instance(), [flights] {
            for (const auto &c : flights)
                c->finish();
        });
}

// The single path from an edit to the view: the methods below change only the assembly, and its
// changed() signal leads back here to update tray, cards and texts.
void TitleAssemblyGridState::assemblyChanged()
{
    if (m_assembly)
        m_tray->sync(m_assembly->tray());
    m_cards->refresh();
    Q_EMIT changed();
}

int TitleAssemblyGridState::partCount() const
{
    return m_assembly ? int(m_assembly->slotList().size()) : 0;
}

int TitleAssemblyGridState::trayCount() const
{
    return m_assembly ? int(m_assembly->tray().size()) : 0;
}

QString TitleAssemblyGridState::progressText() const
{
    if (!m_assembly)
        return {};
    const int total = partCount();
    // A part whose server file is marked for removal counts as missing, unless it has a staged
    // file or a tacet mark.
    const int missing = int(std::count_if(m_assembly->slotList().cbegin(), m_assembly->slotList().cend(),
                                          [](const AssemblySlot &s) { return s.isMissing(); }));
    // Six filled, two tacet and one missing of nine read "6 of 9 parts filled · 2 tacet · 1
    // missing". The last two pieces are left out when their number is zero.
    QStringList parts{QStringLiteral("%1 of %2 parts filled").arg(m_assembly->filledCount()).arg(total)};
    if (m_assembly->tacetCount() > 0)
        parts << QStringLiteral("%1 tacet").arg(m_assembly->tacetCount());
    if (missing > 0)
        parts << QStringLiteral("%1 missing").arg(missing);
    return parts.join(QStringLiteral(" · "));
}

QString TitleAssemblyGridState::missingText() const
{
    if (!m_assembly)
        return {};
    QStringList names;
    for (const AssemblySlot &s : m_assembly->slotList()) {
        if (s.isMissing())
            names << displayText(s.part.name);
    }
    return names.isEmpty() ? QString() : QStringLiteral("Missing: ") + names.join(QStringLiteral(", "));
}

void TitleAssemblyGridState::setMissingOnly(bool on)
{
    if (on == m_missingOnly)
        return;
    m_missingOnly = on;
    Q_EMIT missingOnlyChanged();
}

void TitleAssemblyGridState::setSelectedTrayFileId(const QString &id)
{
    if (id == m_selected)
        return;
    m_selected = id;
    // Empty cards switch between "Tap to place here" and "No file yet" with the selection, which
    // the assembly's changed() knows nothing about.
    m_cards->refresh();
    Q_EMIT selectionChanged();
}

void TitleAssemblyGridState::setDropHovering(bool on)
{
    if (on == m_dropHovering)
        return;
    m_dropHovering = on;
    Q_EMIT hoverChanged();
}

void TitleAssemblyGridState::setDragOverPartId(const QString &id)
{
    if (id == m_dragOverPartId)
        return;
    m_dragOverPartId = id;
    Q_EMIT hoverChanged();
}

int TitleAssemblyGridState::pendingCount() const
{
    return m_assembly ? m_assembly->pendingCount() : 0;
}

int TitleAssemblyGridState::saveDone() const
{
    if (!saving())
        return 0;
    // Progress is what has left the pending count since the save began: of 5 steps with 3 still
    // pending, 2 are done. Edits made during the save can raise the count above the total, and the
    // clamp then shows 0 and not a negative number.
    return std::clamp(m_saveTotal - pendingCount(), 0, m_saveTotal);
}

QString TitleAssemblyGridState::saveText() const
{
    if (saving())
        return QStringLiteral("Saving %1 of %2").arg(saveDone()).arg(m_saveTotal);
    const int pending = pendingCount();
    if (pending > 0)
        return plural(pending, QStringLiteral("change")) + QStringLiteral(" to save.");
    return QStringLiteral("Nothing new to save.");
}

void TitleAssemblyGridState::setAnimated(bool on)
{
    if (on == m_animated)
        return;
    m_animated = on;
    Q_EMIT animatedChanged();
}

void TitleAssemblyGridState::toggleTraySelection(const QString &fileId)
{
    // A second tap on the selected chip clears the selection; a tap on another chip moves it
    // there.
    setSelectedTrayFileId(m_selected == fileId ? QString() : fileId);
}

void TitleAssemblyGridState::dropOnCard(const QString &partId, const QString &fileId, const QString &fromPartId)
{
    if (!m_assembly)
        return;
    // An empty source part means the file comes from the tray. Otherwise the source part alone
    // tells what to move, and fileId is not used.
    if (fromPartId.isEmpty())
        m_assembly->assignFromTray(fileId, partId);
    else
        m_assembly->move(fromPartId, partId);
    setSelectedTrayFileId({});
}

void TitleAssemblyGridState::dropOnTray(const QString &fromPartId)
{
    // A chip dragged from the tray and dropped back has no source part, so nothing moves and only
    // the selection ends.
    if (m_assembly && !fromPartId.isEmpty())
        m_assembly->unassign(fromPartId);
    setSelectedTrayFileId({});
}

void TitleAssemblyGridState::unassign(const QString &partId)
{
    if (m_assembly)
        m_assembly->unassign(partId);
}

void TitleAssemblyGridState::removeFromTray(const QString &fileId)
{
    // The selection is dropped before the file can go, so that it never points to a file that has
    // left the tray.
    if (m_selected == fileId)
        setSelectedTrayFileId({});
    // Files still on their way to a card are not the user's to take yet.
    if (m_assembly && !placing())
        m_assembly->discardFromTray(fileId);
}

void TitleAssemblyGridState::markRemoveExisting(const QString &partId)
{
    if (m_assembly)
        m_assembly->markRemoveExisting(partId);
}

void TitleAssemblyGridState::undoRemoveExisting(const QString &partId)
{
    if (m_assembly)
        m_assembly->undoRemoveExisting(partId);
}

void TitleAssemblyGridState::markTacet(const QString &partId, const QString &note)
{
    if (!m_assembly)
        return;
    // The dialog showed the note in its display form: left as it was, the
    // note stays the server's.
    const AssemblySlot *s = m_assembly->slot(partId);
    // Without this, a note whose display form differs from the stored text would count as an edit
    // just because the dialog was confirmed. The comparison is with the current mark, which may
    // itself be an unsaved edit. For an unknown part s is null and the assembly ignores the call.
    const bool unchanged = s && s->tacet && isUnchangedText(note, *s->tacet);
    m_assembly->markTacet(partId, unchanged ? *s->tacet : note);
}

void TitleAssemblyGridState::clearTacet(const QString &partId)
{
    if (m_assembly)
        m_assembly->clearTacet(partId);
}

void TitleAssemblyGridState::undoTacet(const QString &partId)
{
    if (m_assembly)
        m_assembly->undoTacet(partId);
}

void TitleAssemblyGridState::viewExisting(const QString &partId)
{
    // Calling an empty std::function throws, so a grid built without a viewer ignores the request.
    if (m_onViewExisting)
        m_onViewExisting(partId);
}

void TitleAssemblyGridState::cardTapped(const QString &partId)
{
    if (!m_assembly)
        return;
    const AssemblySlot *s = m_assembly->slot(partId);
    if (!s)
        return;
    // The order of the branches is the rule: a selected tray file is placed first, whatever the
    // card holds. After that come the tacet dialog, the picker for an empty part, the viewer for a
    // server file, and the preview of a staged file.
    if (!m_selected.isEmpty()) {
        // Copied first, because clearing the selection empties m_selected, which is the id needed
        // on the next line.
        const QString fileId = m_selected;
        setSelectedTrayFileId({});
        m_assembly->assignFromTray(fileId, partId);
    } else if (s->tacet && !s->staged) {
        Q_EMIT tacetDialogRequested(partId);
    } else if (!s->staged && !s->existing) {
        pickForPart(partId);
    } else if (!s->staged) {
        viewExisting(partId);
    } else {
        Q_EMIT previewRequested(s->staged->id, displayText(s->part.name));
    }
}

QVariantMap TitleAssemblyGridState::tacetDialogFor(const QString &partId) const
{
    const AssemblySlot *s = m_assembly ? m_assembly->slot(partId) : nullptr;
    if (!s)
        return {};
    // The note goes out in its display form, which markTacet() later compares with the stored one.
    // A part without a mark gives an empty note, so isTacet is needed to tell it from a mark
    // without a note.
    return {{QStringLiteral("name"), displayText(s->part.name)},
            {QStringLiteral("isTacet"), s->tacet.has_value()},
            {QStringLiteral("note"), displayText(s->tacet.value_or(QString()))}};
}

PdfDocumentRef *TitleAssemblyGridState::previewDocument(const QString &fileId)
{
    if (!m_assembly)
        return nullptr;
    // Only files staged on a part can be previewed. An id that is still in the tray or no longer
    // staged gives null.
    for (const AssemblySlot &s : m_assembly->slotList()) {
        if (s.staged && s.staged->id == fileId) {
            // One preview at a time: the one before is no longer shown.
            if (m_preview)
                m_preview->deleteLater();
            // The document is a child of this grid and is deleted with it at the latest. The one
            // before goes through deleteLater(), so a view still bound to it can finish the
            // current event.
            m_preview = new PdfDocumentRef(QStringLiteral("staged-") + fileId, 0, s.staged->bytes,
                                           serviceFor<PdfRenderService>(this), this);
            return m_preview;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Intake

bool TitleAssemblyGridState::acceptsUrls(const QList<QUrl> &urls)
{
    // One acceptable file is enough. In a mixed drop the others are left out by droppedItems()
    // without a notice.
    return !droppedItems(urls).isEmpty();
}

QList<TitleAssemblyGridState::Dropped> TitleAssemblyGridState::droppedItems(const QList<QUrl> &urls)
{
    QList<Dropped> items;
    for (const QUrl &url : urls) {
        // A link dragged from a browser has no local path to read, so it is skipped.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Windows paths name their folders with backslashes.
        const QString name = QFileInfo(path).fileName().split(u'\\').last();
        if (acceptedName(name))
            items.append({name, path});
    }
    return items;
}

QCoro::Task<QList<std::pair<QByteArray, QString>>> TitleAssemblyGridState::readDropped(QList<Dropped> items)
{
    // Reading runs on a worker so that large files don't block the interface. The lambda has its
    // own copy of the items and touches no member. The batch is all or nothing: the first
    // unreadable file throws, and those already read are dropped with it.
    co_return co_await onWorker([items] {
        QList<std::pair<QByteArray, QString>> files;
        for (const Dropped &item : items) {
            QFile file(item.path);
            // The user reads a sentence; the file system's own words go to the log.
            if (!file.open(QIODevice::ReadOnly)) {
                const QString shown = displayText(item.name);
                // The first text is for the log, the second for the user. isFile() chooses between
                // a file that exists but cannot be opened and a path with no regular file, which
                // includes a folder with a name like "x.pdf".
                throw AppException(QStringLiteral("Couldn't read %1: %2").arg(item.name, file.errorString()),
                                   QFileInfo(item.path).isFile()
                                       ? QStringLiteral("%1 couldn't be read, so nothing was added.").arg(shown)
                                       : QStringLiteral("%1 isn't there, so nothing was added.").arg(shown));
            }
            files.append({file.readAll(), item.name});
        }
        return files;
    });
}

void TitleAssemblyGridState::beginImport()
{
    // Imports can overlap, so they are counted. With two at once the count goes 0, 1, 2, 1, 0, and
    // the signal is sent only at the first and the last step. Each call needs one endImport().
    if (m_importing++ == 0)
        Q_EMIT importingChanged();
}

void TitleAssemblyGridState::endImport()
{
    if (--m_importing == 0)
        Q_EMIT importingChanged();
}

QCoro::Task<QList<std::pair<QByteArray, QString>>>
TitleAssemblyGridState::admit(QList<std::pair<QByteArray, QString>> files)
{
    QPointer self(this);
    QList<std::pair<QByteArray, QString>> admitted;
    QStringList refusals;
    for (auto &[bytes, name] : files) {
        // Files are admitted one after the other, so their order is kept. A FormatException costs
        // only its own file and becomes a line of the notice; any other exception ends the whole
        // batch and goes to the caller.
        try {
            // Only the bytes are moved out. The name stays in the coroutine's own list, because
            // the handler below needs it after the wait.
            AdmittedFile file = co_await ImageToPdf::admit(name, std::move(bytes));
            admitted.append({std::move(file.bytes), file.name});
        } catch (const FormatException &e) {
            // One line per file: the file's name cannot break it.
            refusals << displayText(name) + QStringLiteral(": ") + displayText(e.message());
        }
    }
    // The grid may have gone during the waits, and the notice needs it. The admitted files are
    // returned either way, and callers check for themselves.
    if (!refusals.isEmpty() && self)
        showNotice(this, QStringLiteral("Not added:\n") + refusals.join(u'\n'));
    co_return admitted;
}

ImportFile TitleAssemblyGridState::numbered(const std::pair<QByteArray, QString> &admitted)
{
    // The counter moves on with each file, so two files of the same name get different numbers.
    // Call it once per file: a second call would make another file of it.
    return ImportFile::numbered(m_nextFileNo++, admitted.second, admitted.first);
}

QCoro::Task<> TitleAssemblyGridState::intake(QList<std::pair<QByteArray, QString>> files)
{
    QPointer self(this);
    const QList<std::pair<QByteArray, QString>> admitted = co_await admitWhileImporting(std::move(files));
    if (self)
        placeAdmitted(admitted);
}

QCoro::Task<QList<std::pair<QByteArray, QString>>>
TitleAssemblyGridState::admitWhileImporting(QList<std::pair<QByteArray, QString>> files)
{
    QPointer self(this);
    beginImport();
    QList<std::pair<QByteArray, QString>> admitted;
    try {
        admitted = co_await admit(std::move(files));
    } catch (...) {
        // The count is a member, so it is touched only while the grid exists. It must come down on
        // failure too, or the grid would show an import forever; the exception then goes on to the
        // caller, which reports it.
        if (self)
            endImport();
        throw;
    }
    if (self)
        endImport();
    co_return admitted;
}

void TitleAssemblyGridState::placeAdmitted(const QList<std::pair<QByteArray, QString>> &admitted)
{
    if (admitted.isEmpty() || !m_assembly)
        return;
    QList<ImportFile> imported;
    for (const auto &file : admitted)
        imported.append(numbered(file));
    // Planning changes nothing, so the plan can be used for the animation or set aside.
    const IntakePlan plan = m_assembly->planIntake(imported);
    // Without animation, or with nothing to fly, addFiles() plans the same list again from the
    // same state and applies it in one go.
    if (!m_animated || plan.placements.isEmpty()) {
        m_assembly->addFiles(imported);
        return;
    }
    // Every file is in the tray before the first one flies, so a placement that is later skipped
    // leaves its file there and loses nothing. Leftovers simply stay.
    m_assembly->stageIntakeInTray(plan);
    runDetached(animatePlacements(plan.placements), lcTitleImport, QStringLiteral("placing files"));
}

void TitleAssemblyGridState::dropFiles(const QList<QUrl> &urls)
{
    setDropHovering(false);
    runDetached(_dropFiles(droppedItems(urls)), lcTitleImport, QStringLiteral("dropped files"));
}

QCoro::Task<> TitleAssemblyGridState::_dropFiles(QList<Dropped> items)
{
    QPointer self(this);
    try {
        QList<std::pair<QByteArray, QString>> files = co_await readDropped(std::move(items));
        // Checked after every wait, since the grid can be destroyed while the files are being
        // read, and the next call uses its members.
        if (!self)
            co_return;
        co_await intake(std::move(files));
    } catch (...) {
        // Logged before the grid is checked, so a failure is recorded even when nobody is left to
        // see the notice.
        AppLog::warn(lcTitleImport, QStringLiteral("dropped files not added"), std::current_exception());
        if (self)
            showErrorNotice(this, std::current_exception());
    }
}

void TitleAssemblyGridState::dropFilesOnCard(const QString &partId, const QList<QUrl> &urls)
{
    setDragOverPartId({});
    // The coroutine takes the part id and the items by value: it runs on after this call returns,
    // when the caller's references may no longer be valid.
    runDetached(_dropFilesOnCard(partId, droppedItems(urls)), lcTitleImport, QStringLiteral("files dropped on a part"));
}

QCoro::Task<> TitleAssemblyGridState::_dropFilesOnCard(QString partId, QList<Dropped> items)
{
    QPointer self(this);
    try {
        QList<std::pair<QByteArray, QString>> files = co_await readDropped(std::move(items));
        if (!self)
            co_return;
        // The number of files is looked at after admission. If two are dropped and one is refused,
        // the other goes onto this card and is not matched by its name.
        const QList<std::pair<QByteArray, QString>> admitted = co_await admitWhileImporting(std::move(files));
        if (!self)
            co_return;
        // One file goes onto this card, whatever the card holds; several
        // are placed like a drop on the zone.
        if (admitted.size() == 1 && m_assembly)
            m_assembly->stageForPart(partId, numbered(admitted.first()));
        else
            placeAdmitted(admitted);
    } catch (...) {
        AppLog::warn(lcTitleImport, QStringLiteral("dropped files not added"), std::current_exception());
        if (self)
            showErrorNotice(this, std::current_exception());
    }
}

void TitleAssemblyGridState::pick()
{
    runDetached(_pick(), lcTitleImport, QStringLiteral("picked files"));
}

QCoro::Task<> TitleAssemblyGridState::_pick()
{
    QPointer self(this);
    try {
        const QList<PickedFile> picked = co_await FilePicker::of(this).pickFiles(QStringLiteral("Add part files"), titleImportExtensions(), true);
        // An empty list means that nothing was chosen, so it ends quietly without a notice.
        if (!self || picked.isEmpty())
            co_return;
        QList<std::pair<QByteArray, QString>> files;
        for (const PickedFile &p : picked)
            files.append({p.bytes, p.name});
        co_await intake(std::move(files));
    } catch (...) {
        AppLog::warn(lcTitleImport, QStringLiteral("picked files not added"), std::current_exception());
        if (self)
            showErrorNotice(this, std::current_exception());
    }
}

void TitleAssemblyGridState::pickForPart(const QString &partId)
{
    runDetached(_pickForPart(partId), lcTitleImport, QStringLiteral("picked file for a part"));
}

QCoro::Task<> TitleAssemblyGridState::_pickForPart(QString partId)
{
    QPointer self(this);
    try {
        // The last argument limits the dialog to one file, which is why only the first entry is
        // used below.
        const QList<PickedFile> picked = co_await FilePicker::of(this).pickFiles(QStringLiteral("Choose the part's file"), titleImportExtensions(), false);
        if (!self || picked.isEmpty())
            co_return;
        const QList<std::pair<QByteArray, QString>> admitted =
            co_await admitWhileImporting({{picked.first().bytes, picked.first().name}});
        if (!self)
            co_return;
        if (!admitted.isEmpty() && m_assembly)
            m_assembly->stageForPart(partId, numbered(admitted.first()));
    } catch (...) {
        AppLog::warn(lcTitleImport, QStringLiteral("picked file not added"), std::current_exception());
        if (self)
            showErrorNotice(this, std::current_exception());
    }
}

// ---------------------------------------------------------------------------
// Placement

void TitleAssemblyGridState::placeFromTray(const IntakePlacement &placement)
{
    // The admin may have filled the part, marked it tacet or moved the file
    // meanwhile: what the admin did stands.
    TitleAssembly *assembly = m_assembly;
    if (!assembly)
        return;
    const AssemblySlot *s = assembly->slot(placement.partId);
    const bool inTray = std::any_of(assembly->tray().cbegin(), assembly->tray().cend(),
                                    [&](const TrayFile &t) { return t.file.id == placement.file.id; });
    // All three must hold: the part exists, nothing has filled or marked it since the plan, and
    // the file still lies in the tray. If two placements name the same part, the second finds it
    // filled and its file stays in the tray.
    if (s && s->isMissing() && inTray)
        assembly->assignFromTray(placement.file.id, placement.partId);
}

QCoro::Task<> TitleAssemblyGridState::animatePlacements(QList<IntakePlacement> placements)
{
    QPointer self(this);
    // A pointer of its own, because m_assembly cannot be read once the grid is gone, while the
    // assembly may live on and still needs the remaining files.
    QPointer<TitleAssembly> assembly = m_assembly;
    // Without the grid, what is left is placed at once.
    const auto placeRest = [&](qsizetype from) {
        if (!assembly)
            return;
        for (qsizetype i = from; i < placements.size(); ++i) {
            const IntakePlacement &p = placements.at(i);
            // The same test as in placeFromTray(), repeated here because that method belongs to
            // the grid, which no longer exists when this runs.
            const AssemblySlot *s = assembly->slot(p.partId);
            const bool inTray = std::any_of(assembly->tray().cbegin(), assembly->tray().cend(),
                                            [&](const TrayFile &t) { return t.file.id == p.file.id; });
            if (s && s->isMissing() && inTray)
                assembly->assignFromTray(p.file.id, p.partId);
        }
    };
    // Counted, since a second batch can start while the first still flies. Until the count is back
    // at zero, removeFromTray() discards nothing.
    ++m_placing;
    Q_EMIT placingChanged();
    // The tray shows the new chips before the first one leaves.
    co_await QCoro::sleepFor(200ms);
    for (qsizetype i = 0; i < placements.size(); ++i) {
        if (!self) {
            placeRest(i);
            co_return;
        }
        const IntakePlacement p = placements.at(i);
        m_flying = p.file.id;
        Q_EMIT flyingFileIdChanged();
        co_await flyToCard(p);
        if (!self) {
            // Starts at i and not at i + 1: the flight was cut short, so its file is still in the
            // tray.
            placeRest(i);
            co_return;
        }
        m_flying.clear();
        Q_EMIT flyingFileIdChanged();
        // Tested again at landing, because the admin can edit the title during the flight.
        placeFromTray(p);
    }
    --m_placing;
    Q_EMIT placingChanged();
}

QCoro::Task<> TitleAssemblyGridState::flyToCard(IntakePlacement placement)
{
    auto completion = std::make_shared<Completion>();
    // Registered before the signal, as a view may report the end from within its handler. If it
    // did so with no entry present, the sequence would wait until the grid is destroyed. The view
    // has to answer each request with flightFinished() and the same file id.
    m_flights.insert(placement.file.id, completion);
    Q_EMIT flightRequested(placement.file.id, placement.partId, middleEllipsis(displayText(placement.file.name)));
    co_await awaitCompletion(completion);
}

void TitleAssemblyGridState::flightFinished(const QString &fileId)
{
    // take() also removes the entry, so a second report for the same file, or one for an unknown
    // id, finds null and does nothing.
    if (const std::shared_ptr<Completion> c = m_flights.take(fileId))
        c->finish();
}

// ---------------------------------------------------------------------------
// Save

void TitleAssemblyGridState::save()
{
    runDetached(saveNow(), lcTitleImport, QStringLiteral("saving the title"));
}

QCoro::Task<> TitleAssemblyGridState::saveNow()
{
    QPointer self(this);
    // A second save during a running one would send the same steps twice, so it ends here.
    if (saving() || !m_assembly || !m_onCommit)
        co_return;
    QList<CommitUpload> uploads;
    // The lists are a snapshot, and edits made from here on wait for the next save. The file id
    // goes along so that markCommitted() can tell the file that was sent from one staged
    // meanwhile.
    for (const PendingUpload &u : m_assembly->pendingUploads())
        uploads.append({u.file.bytes, u.file.name, u.partId, u.file.id});
    const QStringList removals = m_assembly->pendingRemovals();
    const QList<PendingTacet> tacets = m_assembly->pendingTacets();
    const int total = int(uploads.size() + removals.size() + tacets.size());
    if (total == 0)
        co_return;
    // Set before the first wait, so that a second call already sees the save running. It is also
    // the fixed total that saveDone() measures against.
    m_saveTotal = total;
    Q_EMIT saveChanged();
    Q_EMIT changed();
    // The commit may outlive this grid (the page reloads, or is left): it
    // holds nothing of ours.
    TitleCommit commit = m_onCommit;
    try {
        co_await commit(std::move(uploads), removals, tacets);
    } catch (...) {
        // Steps already applied to the assembly are no longer pending, so a further save after a
        // failure collects only the rest.
        if (self)
            showErrorNotice(this, std::current_exception());
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so a failed save can be tried again.
    m_saveTotal = -1;
    Q_EMIT saveChanged();
    Q_EMIT changed();
}
