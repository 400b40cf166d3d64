// The title assembly's edits, intake planning and pending changes.
#include "title_assembly.h"

#include <QSet>

// Builds one slot per part, in part order. The tacet mark is stored twice, as the original and as
// the current value; they start equal, so undoTacet has nothing to restore until an edit.
TitleAssembly::TitleAssembly(const QHash<QString, ExistingAttachment> &existingByPart, PartMatcher matcher,
                             const QList<PartSlot> &partSlots, const QHash<QString, QString> &tacetsByPart,
                             QObject *parent)
    : QObject(parent), m_matcher(std::move(matcher))
{
    m_slots.reserve(partSlots.size());
    for (const PartSlot &part : partSlots) {
        AssemblySlot slot;
        slot.part = part;
        if (const auto it = existingByPart.constFind(part.id); it != existingByPart.constEnd())
            slot.existing = *it;
        if (const auto it = tacetsByPart.constFind(part.id); it != tacetsByPart.constEnd()) {
            slot.tacetOriginal = *it;
            slot.tacet = *it;
        }
        m_slots.append(slot);
    }
}

const AssemblySlot *TitleAssembly::slot(const QString &partId) const
{
    for (const AssemblySlot &s : m_slots) {
        if (s.part.id == partId)
            return &s;
    }
    return nullptr;
}

// Null for an unknown part id, in which case the edits below return without a signal.
AssemblySlot *TitleAssembly::findSlot(const QString &partId)
{
    return const_cast<AssemblySlot *>(std::as_const(*this).slot(partId));
}

QList<PartSlot> TitleAssembly::partSlots() const
{
    QList<PartSlot> parts;
    parts.reserve(m_slots.size());
    for (const AssemblySlot &s : m_slots)
        parts.append(s.part);
    return parts;
}

// Clears the removal and tacet marks, since a staged file takes the place of both. It overwrites a
// file already staged without keeping it, so callers must save that one first or fill only free
// slots. Emitting changed is left to them too.
void TitleAssembly::place(AssemblySlot &slot, const ImportFile &file)
{
    slot.staged = file;
    slot.removeExisting = false;
    slot.tacet.reset();
}

void TitleAssembly::replaceStaged(AssemblySlot &slot, const ImportFile &file)
{
    if (slot.staged)
        m_tray.append(TrayFile{*slot.staged});
    place(slot, file);
}

// Removes the entry as it returns it, so the caller must place the file or mean to drop it, as
// discardFromTray does.
std::optional<TrayFile> TitleAssembly::takeFromTray(const QString &fileId)
{
    for (qsizetype i = 0; i < m_tray.size(); ++i) {
        if (m_tray.at(i).file.id == fileId)
            return m_tray.takeAt(i);
    }
    return std::nullopt;
}

void TitleAssembly::stageForPart(const QString &partId, const ImportFile &file)
{
    AssemblySlot *s = findSlot(partId);
    if (!s)
        return;
    // Staging the file a slot already holds would put it in two places.
    if (s->staged && s->staged->id == file.id)
        return;
    replaceStaged(*s, file);
    Q_EMIT changed();
}

void TitleAssembly::assignFromTray(const QString &fileId, const QString &partId)
{
    // The slot is looked up before the tray is touched: the other way round, an unknown part id
    // would take the file out of the tray and lose it.
    AssemblySlot *s = findSlot(partId);
    if (!s)
        return;
    const std::optional<TrayFile> entry = takeFromTray(fileId);
    if (!entry)
        return;
    replaceStaged(*s, entry->file);
    Q_EMIT changed();
}

void TitleAssembly::move(const QString &fromPartId, const QString &toPartId)
{
    if (fromPartId == toPartId)
        return;
    AssemblySlot *from = findSlot(fromPartId);
    AssemblySlot *to = findSlot(toPartId);
    if (!from || !to || !from->staged)
        return;
    // Copied before place overwrites it. The two slots swap files and nothing goes to the tray; if
    // the target held none, the source ends up empty.
    const std::optional<ImportFile> former = to->staged;
    place(*to, *from->staged);
    from->staged = former;
    Q_EMIT changed();
}

void TitleAssembly::unassign(const QString &partId)
{
    AssemblySlot *s = findSlot(partId);
    if (!s || !s->staged)
        return;
    m_tray.append(TrayFile{*s->staged});
    s->staged.reset();
    Q_EMIT changed();
}

void TitleAssembly::discardFromTray(const QString &fileId)
{
    if (takeFromTray(fileId))
        Q_EMIT changed();
}

void TitleAssembly::markRemoveExisting(const QString &partId)
{
    AssemblySlot *s = findSlot(partId);
    // A staged file rules the mark out, just as place clears it when a file arrives later.
    if (!s || !s->existing || s->staged || s->removeExisting)
        return;
    s->removeExisting = true;
    Q_EMIT changed();
}

void TitleAssembly::undoRemoveExisting(const QString &partId)
{
    AssemblySlot *s = findSlot(partId);
    if (!s || !s->removeExisting)
        return;
    s->removeExisting = false;
    Q_EMIT changed();
}

void TitleAssembly::markTacet(const QString &partId, const QString &note)
{
    AssemblySlot *s = findSlot(partId);
    if (!s || s->staged || s->hasLiveExisting())
        return;
    // A blank note is stored as an empty string, which is still a tacet mark and differs from
    // having none.
    const QString trimmed = note.trimmed();
    if (s->tacet == trimmed)
        return;
    s->tacet = trimmed;
    Q_EMIT changed();
}

void TitleAssembly::clearTacet(const QString &partId)
{
    AssemblySlot *s = findSlot(partId);
    if (!s || !s->tacet)
        return;
    s->tacet.reset();
    Q_EMIT changed();
}

void TitleAssembly::undoTacet(const QString &partId)
{
    AssemblySlot *s = findSlot(partId);
    if (!s || s->tacet == s->tacetOriginal)
        return;
    s->tacet = s->tacetOriginal;
    Q_EMIT changed();
}

// Records what the server now holds for a part: the attachment, or none after a removal. Pass the
// id of the uploaded file, so that only this file stops being staged; one staged in the meantime
// has another id and stays pending.
void TitleAssembly::markCommitted(const QString &partId, const std::optional<ExistingAttachment> &attachment,
                                  const QString &uploadedFileId)
{
    AssemblySlot *s = findSlot(partId);
    if (!s)
        return;
    const AssemblySlot before = *s;
    s->existing = attachment;
    if (s->staged && !uploadedFileId.isEmpty() && s->staged->id == uploadedFileId)
        s->staged.reset();
    s->removeExisting = false;
    // A part with an attachment is no longer tacet, so the original goes as well; otherwise
    // undoTacet could bring the old mark back.
    if (attachment) {
        s->tacetOriginal.reset();
        s->tacet.reset();
    }
    // Comparing presence is enough here, because this method can only clear the staged file, not
    // exchange it.
    const bool stagedChanged = before.staged.has_value() != s->staged.has_value();
    if (stagedChanged || before.existing != s->existing || before.removeExisting != s->removeExisting
        || before.tacetOriginal != s->tacetOriginal || before.tacet != s->tacet)
        Q_EMIT changed();
}

void TitleAssembly::markTacetCommitted(const QString &partId, const TacetMark &sentNote)
{
    AssemblySlot *s = findSlot(partId);
    if (!s || s->tacetOriginal == sentNote)
        return;
    // Only the original moves to the note that was sent. If the current mark was edited while
    // sending, that edit is kept.
    s->tacetOriginal = sentNote;
    Q_EMIT changed();
}

// Changes nothing itself, so a caller can inspect the plan before acting on it. Each file ends up
// in exactly one of the two lists. With "Trumpet 1" occupied, "Trumpet 1.pdf" is a leftover even
// if "Trumpet 2" is free.
IntakePlan TitleAssembly::planIntake(const QList<ImportFile> &files) const
{
    IntakePlan plan;
    if (files.isEmpty())
        return plan;
    const QList<PartMatch> matches = m_matcher.matchAll(files, partSlots());
    QSet<QString> claimed;
    for (const PartMatch &match : matches) {
        const AssemblySlot *s = match.partId ? slot(*match.partId) : nullptr;
        // The matcher already gave this file its best part; an occupied best
        // part sends the file to the tray rather than to a weaker free part.
        if (!s || s->staged || s->hasLiveExisting() || s->tacet || claimed.contains(*match.partId)) {
            plan.leftovers.append(TrayFile{match.file});
            continue;
        }
        claimed.insert(*match.partId);
        plan.placements.append(IntakePlacement{match.confidence, match.file, *match.partId});
    }
    return plan;
}

void TitleAssembly::addFiles(const QList<ImportFile> &files)
{
    if (files.isEmpty())
        return;
    // The plan is complete before the first slot changes. Its placements name only slots that
    // exist and have no staged file, so findSlot cannot return null here and place overwrites no
    // file. One signal covers the whole batch.
    const IntakePlan plan = planIntake(files);
    for (const IntakePlacement &p : plan.placements)
        place(*findSlot(p.partId), p.file);
    m_tray.append(plan.leftovers);
    Q_EMIT changed();
}

void TitleAssembly::stageIntakeInTray(const IntakePlan &plan)
{
    if (plan.placements.isEmpty() && plan.leftovers.isEmpty())
        return;
    // Ignores the parts the plan chose and puts every file into the tray, the planned ones first,
    // leaving the slots as they are.
    for (const IntakePlacement &p : plan.placements)
        m_tray.append(TrayFile{p.file});
    m_tray.append(plan.leftovers);
    Q_EMIT changed();
}

QList<PendingUpload> TitleAssembly::pendingUploads() const
{
    QList<PendingUpload> uploads;
    for (const AssemblySlot &s : m_slots) {
        if (s.staged)
            uploads.append(PendingUpload{*s.staged, s.part.id});
    }
    return uploads;
}

QStringList TitleAssembly::pendingRemovals() const
{
    QStringList removals;
    for (const AssemblySlot &s : m_slots) {
        // A slot that also has a staged file is listed as an upload only, so pendingCount does not
        // count it as a removal too.
        if (s.removeExisting && s.existing && !s.staged)
            removals.append(s.part.id);
    }
    return removals;
}

QList<PendingTacet> TitleAssembly::pendingTacets() const
{
    QList<PendingTacet> tacets;
    for (const AssemblySlot &s : m_slots) {
        if (s.tacetChanged())
            tacets.append(PendingTacet{s.tacet, s.part.id});
    }
    return tacets;
}

int TitleAssembly::pendingCount() const
{
    // Two uploads, one removal and one changed tacet mark give 4.
    return int(pendingUploads().size() + pendingRemovals().size() + pendingTacets().size());
}

int TitleAssembly::filledCount() const
{
    return int(std::count_if(m_slots.cbegin(), m_slots.cend(), [](const AssemblySlot &s) { return s.isFilled(); }));
}

int TitleAssembly::tacetCount() const
{
    return int(std::count_if(m_slots.cbegin(), m_slots.cend(),
                             [](const AssemblySlot &s) { return s.tacet.has_value(); }));
}
