/*
 * Loads a list of charts, shows it through a filtering and sorting proxy, and runs the open,
 * rename, delete, import and setlist flows as coroutines. The public tasks throw on failure; the
 * invokable entry points start private wrappers detached, which call those tasks and turn the
 * outcome into signals. The object can be destroyed while a task is suspended, so members are
 * touched afterwards only once a QPointer shows it still lives. Two generation counters let a
 * newer refresh or import silence an older one that is still running.
 */
#include "features/library/viewmodels/library_view_model.h"

#include "core/db/sqlite_connection.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/pdf/pdf_structure_check.h"
#include "core/platform/file_picker.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/util/work_fence.h"
#include "core/util/workers.h"
#include "data/music/models/music_file_list_model.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/enhance/image_to_pdf.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

LibraryViewModel::LibraryViewModel(QObject *parent) : LibraryViewModel(nullptr, nullptr, parent) {}

LibraryViewModel::LibraryViewModel(MusicRepository *music, SetlistRepository *setlists, QObject *parent)
    : QObject(parent), m_setlists(setlists), m_filtered(new NameFilterProxyModel(this))
{
    setObjectName(QStringLiteral("LibraryViewState"));
    m_filtered->setObjectName(QStringLiteral("FilteredCharts"));
    m_filtered->setRoles("name", "createdAt");
    m_filtered->setSort(ItemSort::addedNewest);
    // The search text and the sort order live in the proxy alone, so its change signals are passed
    // on as this object's own.
    connect(m_filtered, &NameFilterProxyModel::queryChanged, this, &LibraryViewModel::searchQueryChanged);
    connect(m_filtered, &NameFilterProxyModel::sortChanged, this, &LibraryViewModel::sortChanged);
    // Goes through the setter because the proxy needs its source model; the setlist repository has
    // no such link and is set directly above.
    setMusicRepository(music);
}

void LibraryViewModel::setMusicRepository(MusicRepository *repo)
{
    if (m_music == repo)
        return;
    m_music = repo;
    // Only the source is swapped. The page state stays as it was until a refresh or a finished
    // write sets it.
    m_filtered->setSourceModel(repo ? repo->filesModel() : nullptr);
    Q_EMIT repositoriesChanged();
}

MusicFileList LibraryViewModel::files() const
{
    return m_state == ScreenKind::Content && m_music ? m_music->files() : MusicFileList{};
}

MusicFileList LibraryViewModel::filteredFiles() const
{
    MusicFileList out;
    if (m_state != ScreenKind::Content)
        return out;
    // Walks the proxy's rows, so the result has the shown order and leaves out what the search
    // hides.
    for (int row = 0; row < m_filtered->rowCount(); ++row)
        out << m_filtered->index(row, 0).data(MusicFileListModel::MetaRole).value<MusicFileMeta>();
    return out;
}

void LibraryViewModel::setSetlistRepository(SetlistRepository *repo)
{
    if (m_setlists == repo)
        return;
    m_setlists = repo;
    Q_EMIT repositoriesChanged();
}

const QStringList &LibraryViewModel::importExtensions()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList ext{QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                 QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("bmp"),
                                 QStringLiteral("tif"), QStringLiteral("tiff")};
    return ext;
}

MusicRepository &LibraryViewModel::music() const
{
    // Throwing here lets each flow treat a closed library like any other failure, in the catch
    // block it already has.
    if (!m_music)
        throw StateError(QStringLiteral("The library is not open."));
    return *m_music;
}

void LibraryViewModel::setState(ScreenKind::Kind kind, QString error)
{
    m_state = kind;
    // A call without an error text clears the previous one, so a message does not outlive its
    // Error state.
    m_error = std::move(error);
    Q_EMIT stateChanged();
}

QCoro::Task<> LibraryViewModel::refresh()
{
    QPointer self(this);
    // Each call takes a new number. If a second refresh starts while the first is suspended, the
    // first resumes with 1 against a counter of 2 and leaves the state alone.
    const quint64 generation = ++m_refreshGeneration;
    setState(ScreenKind::Loading);
    try {
        // Fetched inside the try block, so that a closed library ends in the Error state.
        MusicRepository &repo = music();
        co_await repo.refresh();
        if (!self || generation != m_refreshGeneration)
            co_return; // a newer refresh owns the state now
        publishStored();
    } catch (...) {
        if (!self || generation != m_refreshGeneration)
            co_return;
        // The failure ends up in the state and is not thrown on; deleteSelected therefore looks at
        // the state after its refresh.
        setState(ScreenKind::Error, userErrorText(std::current_exception()));
    }
}

// Raising the generation also makes a refresh still under way drop its result, which would
// otherwise overwrite this state later.
void LibraryViewModel::showStored()
{
    // A write of the repository has just read the list again: the same
    // passage as a refresh, without a second read.
    ++m_refreshGeneration;
    setState(ScreenKind::Loading);
    publishStored();
}

void LibraryViewModel::publishStored()
{
    // Without a repository the page counts as Empty, not as failed.
    setState(m_music && !m_music->files().isEmpty() ? ScreenKind::Content : ScreenKind::Empty);
}

void LibraryViewModel::setQuery(const QString &text)
{
    m_filtered->setQuery(text);
}

void LibraryViewModel::setSort(ItemSort sort)
{
    m_filtered->setSort(sort);
}

void LibraryViewModel::toggleSelection(qint64 id)
{
    m_selected.toggle(id);
    Q_EMIT selectedIdsChanged();
}

void LibraryViewModel::clearSelection()
{
    if (m_selected.clear())
        Q_EMIT selectedIdsChanged();
}

QCoro::Task<QByteArray> LibraryViewModel::openAndGetBytes(MusicFileMeta file)
{
    // The repository is borrowed and may be destroyed during the first await, so it is watched and
    // tested again before the read.
    QPointer<MusicRepository> repo = &music();
    // Runs before the read: if marking fails, the exception leaves here and no content is fetched.
    co_await repo->markOpened(file.id());
    if (!repo)
        throw StateError(QStringLiteral("The library was closed."));
    co_return co_await repo->getContent(file.id());
}

QCoro::Task<> LibraryViewModel::renameFile(qint64 id, QString name)
{
    QPointer self(this);
    // A failure leaves through this line to the caller, so the list is republished only after a
    // rename that worked.
    co_await music().rename(id, name);
    if (self)
        showStored();
}

QCoro::Task<> LibraryViewModel::deleteFile(qint64 id)
{
    QPointer self(this);
    co_await music().remove(id);
    if (!self)
        co_return;
    showStored();
    // Reached only after a successful deletion; a chart that could not be deleted stays selected.
    if (m_selected.remove(id))
        Q_EMIT selectedIdsChanged();
}

QCoro::Task<> LibraryViewModel::deleteSelected()
{
    QPointer self(this);
    if (m_selected.isEmpty())
        co_return;
    // A copy, because the selection can be toggled while the deletion is suspended.
    const QList<qint64> ids = m_selected.ids();
    // Carried out of the catch block, since C++ allows no co_await inside a handler and the
    // recovery below has to wait for a refresh.
    std::exception_ptr error;
    try {
        co_await music().removeAll(ids);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!error) {
        showStored();
        clearSelection();
        co_return;
    }
    // The deletions before the failing one stand: show what is really
    // stored, and keep selected only the charts that still exist.
    co_await refresh();
    if (!self)
        co_return;
    // In any other state the refresh failed or was overtaken, so the stored list is unknown and
    // the selection is left as it is.
    if (m_state == ScreenKind::Content || m_state == ScreenKind::Empty) {
        const MusicFileList stored = files();
        QList<qint64> left;
        for (qint64 id : ids) {
            if (std::any_of(stored.cbegin(), stored.cend(), [id](const MusicFileMeta &f) { return f.id() == id; }))
                left << id;
        }
        // With 3, 5 and 8 selected and a failure at 5 after 3 was deleted, 5 and 8 stay selected.
        // In the Empty state files() has nothing, so the selection becomes empty.
        m_selected.assign(left);
        Q_EMIT selectedIdsChanged();
    }
    // Thrown on only now, so the caller reports the failure with list and selection already
    // matching the store.
    std::rethrow_exception(error);
}

namespace {
// A picked file that could not be read; its message names the file and the cause.
class ReadFailure : public AppException {
public:
    using AppException::AppException;
};

// The bytes of one picked file, read on a worker (large charts stay off the UI thread).
QCoro::Task<QByteArray> readPicked(QString path)
{
    co_return co_await onWorker([path] {
        QFile f(path);
        // Refused before it is read: a file beyond the limit is never held whole.
        PdfStructureCheck::checkSize(QFileInfo(path).size());
        if (!f.open(QIODevice::ReadOnly))
            throw ReadFailure(QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
        QByteArray bytes = f.readAll();
        // readAll returns whatever it got even when reading breaks off, so only this test tells a
        // cut-off file from a whole one.
        if (f.error() != QFileDevice::NoError)
            throw ReadFailure(QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
        return bytes;
    });
}
} // namespace

void LibraryViewModel::setProgress(quint64 import, int done, int total, const QString &fileName)
{
    if (import != m_importGeneration)
        return; // a newer import shows its own progress
    m_progress = {done, total, fileName};
    Q_EMIT importProgressChanged();
}

QCoro::Task<PdfImportResult> LibraryViewModel::pickAndAddPdfs()
{
    QPointer self(this);
    PdfImportResult result;
    // A failing picker reaches the caller.
    const QStringList paths = co_await FilePicker::of(this).pickPaths(QStringLiteral("Import charts"), importExtensions(), true);
    // A dialog closed without a choice gives an empty result, not an error.
    if (!self || paths.isEmpty())
        co_return result;
    // A wipe that runs now must not see a chart stored after its deletion. The
    // wipe is the root's, as is its fence: a release build whose root did not
    // serve the page (a wiring fault) has no wipe to wait for either.
    std::optional<WorkFence::Pass> pass;
    const WorkFence *fence = serviceFor<WorkFence>(this);
    // The pass lives in the coroutine's frame and is therefore held until the whole import has
    // ended.
    if (fence)
        pass = fence->enter(QStringLiteral("library import"));
    // Refused by the fence: each picked file is listed as rejected, so the user sees a reason for
    // all of them.
    if (fence && !pass) {
        for (const QString &path : paths)
            result.rejected.append({QFileInfo(path).fileName(), QStringLiteral("Local data is being wiped")});
        co_return result;
    }
    // Taken after the dialog and the fence, so a cancelled or refused import does not silence the
    // progress of one still running.
    const quint64 import = ++m_importGeneration;
    // From here until the end picked files are being added: the page shows
    // its progress line for that time only, never while a dialog is open.
    if (m_importing++ == 0)
        Q_EMIT importingChanged();
    // Runs on each way out, early returns included. Imports can overlap, so m_importing counts
    // them: going 0, 1, 2, 1, 0, it signals only at the first step up and the last step down.
    const auto adding = qScopeGuard([self] {
        if (self && --self->m_importing == 0)
            Q_EMIT self->importingChanged();
    });
    const int total = int(paths.size());
    for (int i = 0; i < total; ++i) {
        const QString path = paths[i];
        const QString name = QFileInfo(path).fileName();
        // i counts the files finished so far: three files show 0, 1 and 2 of 3 in the loop, and
        // the call after it shows 3 of 3 without a name.
        setProgress(import, i, total, name);
        // Filled by the handlers below, so one bad file is noted and the loop goes on to the next.
        std::optional<RejectedFile> rejected;
        try {
            // The bytes are handed on, never kept here: the last reference to a
            // large chart then drops on the database thread, and freeing it
            // costs the UI thread nothing.
            QByteArray bytes = co_await readPicked(path);
            // With the page gone the remaining files are skipped; charts stored before this point
            // stay in the library.
            if (!self)
                co_return result;
            AdmittedFile admitted = co_await ImageToPdf::admit(name, std::move(bytes));
            if (!self)
                co_return result;
            // The name returned by admit is stored, while rejections show the name of the picked
            // file.
            const qint64 id = co_await music().addPdf(std::move(admitted.bytes), admitted.name);
            result.addedIds.append(id);
        } catch (const FormatException &e) {
            // This type and the next two bring a message fit for the user, so it becomes the
            // reason unchanged; anything else goes to the last handler.
            rejected = RejectedFile{name, e.message()};
        } catch (const PdfRefusedException &e) {
            rejected = RejectedFile{name, e.message()};
        } catch (const ReadFailure &e) {
            rejected = RejectedFile{name, e.message()};
        } catch (...) {
            // A database or decoder failure: the notice says what happened to
            // the chart, the log keeps the library's own words.
            AppLog::warn(lcImport, QStringLiteral("could not add %1").arg(name), std::current_exception());
            const std::exception_ptr failure = std::current_exception();
            rejected = RejectedFile{name, isDiskFull(failure)
                                              ? QStringLiteral("The disk is full, so this chart could not be added to "
                                                               "the library. Free some space and try again.")
                                          : isReadOnly(failure)
                                              ? QStringLiteral("The library's file on this device is read-only, so "
                                                               "this chart could not be added.")
                                              : QStringLiteral("This chart could not be added to the library.")};
        }
        // Tested here as well, because the last await, whether it returned or threw, may have
        // outlived the page.
        if (!self)
            co_return result;
        if (rejected)
            result.rejected.append(*rejected);
    }
    setProgress(import, total, total, {});
    // Each stored chart has been read back already.
    if (!result.addedIds.isEmpty())
        showStored();
    co_return result;
}

QCoro::Task<> LibraryViewModel::addFilesToSetlists(QList<qint64> fileIds, QList<qint64> setlistIds)
{
    // Tested before the repository, so adding nothing succeeds even when no setlists are open.
    if (fileIds.isEmpty())
        co_return;
    if (!m_setlists)
        throw StateError(QStringLiteral("The setlists are not open."));
    co_await m_setlists->addFiles(std::move(setlistIds), std::move(fileIds));
}

// ---- Flows started from QML -------------------------------------------------

void LibraryViewModel::reportFailure(const QString &what, std::exception_ptr error)
{
    AppLog::warn(lcLibrary, QStringLiteral("") + what + QStringLiteral(" failed"), error);
    // The log above gets the action and the exception, the page only the user text.
    Q_EMIT failed(userErrorText(error));
}

void LibraryViewModel::startRefresh()
{
    runDetached(refresh(), lcLibrary, QStringLiteral("refresh"));
}

void LibraryViewModel::open(qint64 id)
{
    runDetached(_open(id), lcLibrary, QStringLiteral("open"));
}

QCoro::Task<> LibraryViewModel::_open(qint64 id)
{
    QPointer self(this);
    try {
        // An id of 0 after the search means the chart was not found.
        MusicFileMeta meta;
        // files() is empty outside Content, so an open in another state ends in the exception
        // below.
        for (const auto &f : files())
            if (f.id() == id)
                meta = f;
        if (meta.id() == 0)
            throw RepositoryException(QStringLiteral("This chart is no longer in the library."));
        // The bytes are dropped. The call records the opening and proves that the content can be
        // read before opened is sent.
        co_await openAndGetBytes(meta);
        if (self)
            Q_EMIT opened(id);
    } catch (...) {
        if (self)
            reportFailure(QStringLiteral("open"), std::current_exception());
    }
}

void LibraryViewModel::rename(qint64 id, const QString &currentName, const QString &typed)
{
    // Trimmed before the comparison: typing " Waltz " over "Waltz" is no change and causes no
    // write. A difference in case alone is one.
    const QString name = typed.trimmed();
    if (name.isEmpty() || name == currentName)
        return;
    runDetached(_rename(id, name), lcLibrary, QStringLiteral("rename"));
}

QCoro::Task<> LibraryViewModel::_rename(qint64 id, QString name)
{
    QPointer self(this);
    try {
        co_await renameFile(id, name);
    } catch (...) {
        if (self)
            reportFailure(QStringLiteral("rename"), std::current_exception());
    }
}

void LibraryViewModel::remove(qint64 id)
{
    runDetached(_remove(id), lcLibrary, QStringLiteral("delete"));
}

QCoro::Task<> LibraryViewModel::_remove(qint64 id)
{
    QPointer self(this);
    // Kept outside the handler because the refresh at the end has to be awaited, which a catch
    // block does not permit.
    std::exception_ptr error;
    try {
        co_await deleteFile(id);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !error)
        co_return;
    reportFailure(QStringLiteral("delete"), error);
    // Whatever the failure left behind is what the list should show.
    co_await refresh();
}

void LibraryViewModel::removeSelected()
{
    runDetached(_removeSelected(), lcLibrary, QStringLiteral("delete selection"));
}

QCoro::Task<> LibraryViewModel::_removeSelected()
{
    QPointer self(this);
    try {
        co_await deleteSelected();
        // An empty selection arrives here too, since deleteSelected then returns without an error.
        if (self)
            Q_EMIT removedSelection();
    } catch (...) {
        // No refresh is needed here: deleteSelected has done its own before throwing the error on.
        if (self)
            reportFailure(QStringLiteral("delete selection"), std::current_exception());
    }
}

void LibraryViewModel::importFiles()
{
    runDetached(_import(), lcLibrary, QStringLiteral("import"));
}

QCoro::Task<> LibraryViewModel::_import()
{
    QPointer self(this);
    QVariantList added, rejected;
    try {
        // Files that fail one by one come back in the result; an exception from here means the
        // flow as a whole broke off.
        const PdfImportResult result = co_await pickAndAddPdfs();
        for (qint64 id : result.addedIds)
            added << id;
        for (const auto &r : result.rejected)
            rejected << QVariantMap{{QStringLiteral("fileName"), r.shownFileName()},
                                    {QStringLiteral("reason"), r.shownReason()}};
    } catch (...) {
        AppLog::warn(lcLibrary, QStringLiteral("file picker failed"), std::current_exception());
        // Shaped like a rejected file, so the page handles this failure through the same signal as
        // the others.
        rejected << QVariantMap{{QStringLiteral("fileName"), QStringLiteral("File picker")},
                                {QStringLiteral("reason"), userErrorText(std::current_exception())}};
    }
    if (!self)
        co_return;
    // Sent after a cancelled dialog too, with both lists empty.
    Q_EMIT importFinished(added, rejected);
}

void LibraryViewModel::addToSetlists(const QVariantList &fileIds, const QVariantList &setlistIds)
{
    QList<qint64> files, setlists;
    for (const auto &v : fileIds)
        files << v.toLongLong();
    for (const auto &v : setlistIds)
        setlists << v.toLongLong();
    runDetached(_addToSetlists(files, setlists), lcLibrary, QStringLiteral("add to setlists"));
}

QCoro::Task<> LibraryViewModel::_addToSetlists(QList<qint64> fileIds, QList<qint64> setlistIds)
{
    QPointer self(this);
    try {
        // Both lists are passed as copies, because the size of setlistIds is still needed for the
        // signal after the call.
        co_await addFilesToSetlists(fileIds, setlistIds);
        if (self)
            Q_EMIT addedToSetlists(int(setlistIds.size()));
    } catch (...) {
        if (self)
            reportFailure(QStringLiteral("add to setlists"), std::current_exception());
    }
}
