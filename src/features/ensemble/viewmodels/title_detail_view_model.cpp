// The title detail page's load and its ordered save.
#include "features/ensemble/viewmodels/title_detail_view_model.h"

#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/widgets/notice_center.h"
#include "data/account/repositories/account_repository.h"
#include "data/account/repositories/ensemble_content.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/viewmodels/screen_failure.h"
#include "data/account/repositories/account_holder.h"
#include "data/api/api_exception.h"

TitleDetailViewModel::TitleDetailViewModel(QObject *parent) : QObject(parent) {}

TitleDetailViewModel::~TitleDetailViewModel() = default;

void TitleDetailViewModel::setEnsembleId(const QString &id)
{
    // An equal id emits nothing. A new id does not load by itself: load() reads both ids when it
    // asks the server, so they have to be set before start().
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT idsChanged();
}

void TitleDetailViewModel::setTitleId(const QString &id)
{
    if (id == m_titleId)
        return;
    m_titleId = id;
    Q_EMIT idsChanged();
}

QString TitleDetailViewModel::titleName() const
{
    // "Chart" stands in until a first load has succeeded. After a failed reload the former name
    // remains.
    return m_title ? displayText(m_title->name) : QStringLiteral("Chart");
}

void TitleDetailViewModel::start()
{
    runDetached(reload(), lcTitleImport, QStringLiteral("loading the title"));
}

void TitleDetailViewModel::retry()
{
    runDetached(reload(), lcTitleImport, QStringLiteral("loading the title"));
}

QCoro::Task<> TitleDetailViewModel::reload()
{
    // Nothing is carried over, so a successful reload replaces the editor and drops files that
    // were staged but not saved. Only commit() passes files on.
    co_await load(std::nullopt);
}

QCoro::Task<> TitleDetailViewModel::load(std::optional<CarriedFiles> carried)
{
    QPointer self(this);
    // Each load takes the next number and gives up after an await if a newer one has begun: when
    // load 2 starts while load 1 waits, load 1 sees 1 against 2 and returns without touching the
    // page.
    const int generation = ++m_loadGeneration;
    m_screen.set(ScreenKind::Loading);
    Q_EMIT stateChanged();
    try {
        if (!m_repository) {
            AccountRepository *repository = co_await AccountHolder::repositoryOf(this);
            if (!self)
                co_return;
            // Kept for later loads and for commit(), so a retry asks for it again only if it was
            // never obtained.
            m_repository = repository;
        }
        const std::unique_ptr<AccountViewModel> account = AccountViewModel::of(m_repository);
        QList<EnsemblePart> parts = co_await account->listParts(m_ensembleId);
        if (!self || generation != m_loadGeneration)
            co_return;
        TitleWithFiles title = co_await account->getTitle(m_ensembleId, m_titleId);
        if (!self || generation != m_loadGeneration)
            co_return;

        // A file of no part is not this page's; of two files for one part
        // the later one counts.
        QHash<QString, RemoteFile> filesByPart;
        for (const RemoteFile &file : title.files) {
            if (file.partId)
                filesByPart.insert(*file.partId, file);
        }
        PartMatcher matcher(PartMatcher::builtInAliases(), PartMatcher::defaultThreshold);
        QList<std::pair<QString, QString>> pairs;
        for (const EnsemblePart &p : parts)
            pairs.append({p.id(), p.name()});
        // The slots are worked out before the matcher is moved into the assembly below.
        const QList<PartSlot> slotList = partSlotsFrom(matcher, pairs);
        QHash<QString, ExistingAttachment> existing;
        for (auto it = filesByPart.cbegin(); it != filesByPart.cend(); ++it)
            existing.insert(it.key(), ExistingAttachment{it->filename});
        QHash<QString, QString> tacets;
        for (const RemoteTacet &t : title.tacets)
            tacets.insert(t.partId, t.note);

        // There is no await from here to the signal, so the parts, title, files and editor change
        // together. A load that fails earlier leaves all of them as they were.
        m_parts = std::move(parts);
        m_title = title.title;
        m_filesByPart = std::move(filesByPart);
        replaceEditor(new TitleAssembly(existing, std::move(matcher), slotList, tacets, this), carried);
        // Counts the loads that reached the page, whereas m_loadGeneration counts those that were
        // started.
        ++m_generation;
        m_screen.set(ScreenKind::Content);
        Q_EMIT stateChanged();
    } catch (...) {
        // A failure of an overtaken load is dropped too, so it cannot put an error over the newer
        // load's result.
        if (!self || generation != m_loadGeneration)
            co_return;
        // What was loaded before stays in memory; the error view hides it.
        m_screen.fail(std::current_exception());
        Q_EMIT stateChanged();
    }
}

void TitleDetailViewModel::replaceEditor(TitleAssembly *assembly, const std::optional<CarriedFiles> &carried)
{
    QPointer self(this);
    auto *grid = new TitleAssemblyGridState(
        assembly,
        [self](QList<CommitUpload> uploads, QStringList removals, QList<PendingTacet> tacets) -> QCoro::Task<> {
            // The caller awaits a task in either case, so a view model that is gone yields one
            // that finishes at once.
            if (!self)
                return []() -> QCoro::Task<> { co_return; }();
            return self->commit(std::move(uploads), std::move(removals), std::move(tacets));
        },
        [self](QString partId) {
            if (self)
                self->viewExisting(partId);
        },
        this);
    if (carried) {
        // Goes before the staging, so that files picked later do not reuse the numbers of the
        // files carried over.
        grid->continueNumberingFrom(carried->nextFileNo);
        IntakePlan leftovers;
        for (const PendingUpload &u : carried->staged) {
            // A part deleted since the file was staged has no slot any more. Its file goes to the
            // tray instead of being lost, ahead of the files that were already there.
            if (assembly->slot(u.partId))
                assembly->stageForPart(u.partId, u.file);
            else
                leftovers.leftovers.append(TrayFile{u.file});
        }
        leftovers.leftovers.append(carried->tray);
        assembly->stageIntakeInTray(leftovers);
    }
    TitleAssemblyGridState *oldGrid = m_grid;
    TitleAssembly *oldAssembly = m_assembly;
    // The members point to the new pair before the old one is released. Both old pointers are null
    // on the first load. deleteLater() is needed because a save enters commit() through the old
    // grid's callback and gets here by way of load(), so that grid may still be in use.
    m_grid = grid;
    m_assembly = assembly;
    // The old grid's items let go of it when the page rebuilds.
    if (oldGrid)
        oldGrid->deleteLater();
    if (oldAssembly)
        oldAssembly->deleteLater();
}

QCoro::Task<> TitleDetailViewModel::commit(QList<CommitUpload> uploads, QStringList removals,
                                           QList<PendingTacet> tacets)
{
    // The save goes on when the page is left: everything it needs is held
    // here, and the page's own state is touched only while it still exists.
    QPointer self(this);
    QPointer<AccountRepository> repository = m_repository;
    QPointer<TitleAssembly> assembly = m_assembly;
    QPointer<TitleAssemblyGridState> grid = m_grid;
    const QString ensembleId = m_ensembleId;
    const QString titleId = m_titleId;
    // Counted up front for the notice at the end: 2 uploads, 1 removal and 1 tacet give "Saved 4
    // changes."
    const int changes = int(uploads.size() + removals.size() + tacets.size());
    // Asked anew before each request, since the repository may have gone during the await before
    // it. The exception then ends the save at that step.
    const auto server = [&]() -> AccountRepository & {
        if (!repository)
            throw StateError(QStringLiteral("The account was closed while the chart was being saved"));
        return *repository;
    };

    for (const QString &partId : removals) {
        // A file the server no longer has (another admin removed it) is as
        // removed as this save wants it: the save goes on.
        bool gone = false;
        try {
            co_await server().content().detachFile(ensembleId, titleId, partId);
        } catch (const ApiException &e) {
            // Other failures end the save here, before the uploads and tacets are sent.
            if (!e.isNotFound())
                throw;
            gone = true;
        }
        if (gone)
            AppLog::info(lcTitleImport, QStringLiteral("the file of part %1 was already removed on the server").arg(partId));
        if (self)
            m_filesByPart.remove(partId);
        // Each change is marked as soon as the server has made it, not at the end. If the third of
        // five fails, the first two are already recorded as done and the rest stay pending.
        if (assembly)
            assembly->markCommitted(partId, std::nullopt);
    }
    // Not const, because the bytes are moved into the request rather than copied. The entry holds
    // no usable bytes afterwards.
    for (CommitUpload &upload : uploads) {
        const RemoteFile file = co_await server().content().uploadAndAttach(ensembleId, titleId, upload.partId,
                                                                            std::move(upload.bytes), upload.filename);
        if (self)
            m_filesByPart.insert(upload.partId, file);
        if (assembly)
            assembly->markCommitted(upload.partId, ExistingAttachment{file.filename}, upload.fileId);
    }
    for (const PendingTacet &tacet : tacets) {
        // Whether a note is present decides, not its text: an empty note still sets a tacet, and
        // an absent one clears it.
        if (tacet.note)
            co_await server().content().setTacet(ensembleId, titleId, tacet.partId, *tacet.note);
        else
            co_await server().content().clearTacet(ensembleId, titleId, tacet.partId);
        if (assembly)
            assembly->markTacetCommitted(tacet.partId, tacet.note);
    }
    // By now the server has every change. What follows only refreshes the page.
    if (!self)
        co_return;

    std::optional<CarriedFiles> carried;
    // Files still staged or in the tray, such as those added while the save was running, would
    // vanish with the old assembly. They are copied out before load() replaces it, together with
    // the grid's next file number.
    if (assembly && (!assembly->pendingUploads().isEmpty() || !assembly->tray().isEmpty())) {
        carried = CarriedFiles{assembly->pendingUploads(), assembly->tray(), grid ? grid->nextFileNo() : 0};
    }
    // load() puts its own failure on the screen instead of throwing, so the notice below appears
    // even when the reload failed: the save itself succeeded.
    co_await load(carried);
    if (!self)
        co_return;
    showNotice(this, QStringLiteral("Saved %1 change%2.").arg(changes).arg(changes == 1 ? QString() : QStringLiteral("s")));
}

void TitleDetailViewModel::viewExisting(const QString &partId)
{
    const auto it = m_filesByPart.constFind(partId);
    // A part without a file on the server opens nothing. commit() keeps this map current, so a
    // file removed a moment ago is not offered.
    if (it == m_filesByPart.constEnd())
        return;
    // The fallback covers a file whose part is not among the loaded parts.
    QString name = QStringLiteral("Part");
    for (const EnsemblePart &p : m_parts) {
        if (p.id() == partId) {
            name = p.name();
            break;
        }
    }
    Q_EMIT viewRequested(it->id, displayText(name), it->blobSha);
}
