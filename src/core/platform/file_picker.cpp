/*
 * Turns a file dialog that answers by signal into coroutines that callers can await. choose()
 * files a completion under a new id, emits requested() and suspends; complete() resolves the
 * chosen URLs, stores them under that id and finishes the completion. pickPaths() and saveBytes()
 * build on choose(), pickFiles() and pickImagePath() on pickPaths(), and an empty list travels up
 * through them as a cancel. File contents are read and written on a worker. The picker may be
 * destroyed while a dialog is open, so the awaiting methods test a QPointer before they touch it
 * again.
 */
#include "core/platform/file_picker.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/util/workers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

FilePicker::FilePicker(QObject *parent) : QObject(parent) {}

// No answer is stored for these ids, so choose() yields an empty list whether or not its QPointer
// has been cleared yet.
FilePicker::~FilePicker()
{
    // Wake anyone still waiting on a dialog: they see a cancel.
    for (auto &p : m_pending)
        p.completion->finish();
}

FilePicker *FilePicker::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<FilePicker>(engine);
}

FilePicker &FilePicker::of(const QObject *object)
{
    return requireService<FilePicker>(object);
}

QStringList FilePicker::nameFilters(const QStringList &extensions)
{
    // Without this return an empty list would fall through to the last kind below and be offered
    // as "Pictures" with no pattern.
    if (extensions.isEmpty())
        return {QStringLiteral("All files (*)")};
    QStringList globs;
    for (const auto &e : extensions)
        globs << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    // The kind by name: the dialog's line shows the name alone.
    const QStringList images = imageExtensions();
    const auto isImage = [&](const QString &e) { return images.contains(e) || e == u"tif" || e == u"tiff"; };
    const bool pdf = extensions.contains(QStringLiteral("pdf"));
    const bool pictures = std::any_of(extensions.cbegin(), extensions.cend(), isImage);
    const bool others = std::any_of(extensions.cbegin(), extensions.cend(),
                                    [&](const QString &e) { return e != u"pdf" && !isImage(e); });
    // A single foreign extension decides the kind, so it is tested first: pdf with txt gives
    // "Supported files", while pdf with png gives "PDF files and pictures (*.pdf *.PDF *.png
    // *.PNG)".
    const QString kind = others                ? QStringLiteral("Supported files")
                         : pdf && pictures     ? QStringLiteral("PDF files and pictures")
                         : pdf                 ? QStringLiteral("PDF files")
                                               : QStringLiteral("Pictures");
    return {QStringLiteral("%1 (%2)").arg(kind, globs.join(u' ')), QStringLiteral("All files (*)")};
}

QUrl FilePicker::startFolder(Mode mode, const QStringList &extensions, const QString &suggestedName)
{
    const QStringList images = imageExtensions();
    // A save is judged by the suffix of the suggested name alone, an open by its extensions.
    // all_of is true for an empty list, so "any file" needs the explicit test to start in the
    // documents.
    const bool pictures =
        mode == Mode::Save ? images.contains(QFileInfo(suggestedName).suffix().toLower())
                           : !extensions.isEmpty() && std::all_of(extensions.cbegin(), extensions.cend(),
                                                                  [&](const QString &e) { return images.contains(e); });
    const QString folder = QStandardPaths::writableLocation(pictures ? QStandardPaths::PicturesLocation
                                                                     : QStandardPaths::DocumentsLocation);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return QUrl::fromLocalFile(folder);
    return QUrl::fromLocalFile(QDir::homePath());
}

void FilePicker::complete(int requestId, const QList<QUrl> &urls, const QUrl &folder)
{
    // An id that is unknown or already answered is ignored, so only the first answer to a request
    // counts.
    auto it = m_pending.find(requestId);
    if (it == m_pending.end())
        return;
    // Some dialogs hand back the typed name alone; it belongs in the folder
    // the dialog showed.
    const QString base = (folder.isLocalFile() ? folder : it->folder).toLocalFile();
    QList<QUrl> resolved;
    for (const QUrl &u : urls) {
        // A bare "chart.pdf" has no scheme, and with the base /home/u/Documents it becomes
        // /home/u/Documents/chart.pdf. A URL with another scheme leaves path empty and is passed
        // on unchanged.
        const QString path = u.isLocalFile() ? u.toLocalFile() : u.scheme().isEmpty() ? u.path() : QString();
        if (u.isLocalFile() && QFileInfo(path).isAbsolute())
            resolved << u;
        else if (!path.isEmpty() && !base.isEmpty())
            resolved << QUrl::fromLocalFile(QDir(base).absoluteFilePath(path));
        else
            resolved << u;
    }
    // The answer must be stored before finish(), because choose() takes it from here once it
    // resumes. The completion is copied out first, since erase() invalidates the iterator and
    // drops the map's reference.
    m_answers.insert(requestId, resolved);
    auto completion = it->completion;
    m_pending.erase(it);
    completion->finish();
}

QCoro::Task<QList<QUrl>> FilePicker::choose(Request request)
{
    QPointer self(this);
    const int id = m_nextId++;
    auto completion = std::make_shared<Completion>();
    // The entry must exist before the signal goes out: a host that cannot show a dialog calls
    // complete() from inside the emit, and that answer would otherwise find no request.
    m_pending.insert(id, {completion, request.folder});
    const QUrl suggestedFile = request.mode == Mode::Save && !request.suggestedName.isEmpty()
                                   ? QUrl::fromLocalFile(QDir(request.folder.toLocalFile()).filePath(request.suggestedName))
                                   : QUrl();
    Q_EMIT requested(id, request.mode, nameFilters(request.extensions), request.title, request.folder, suggestedFile);
    co_await awaitCompletion(completion);
    if (!self)
        co_return {};
    // Taking the answer also removes it, so m_answers does not grow with each pick.
    co_return m_answers.take(id);
}

QCoro::Task<QStringList> FilePicker::pickPaths(QString title, QStringList extensions, bool multiple)
{
    QPointer self(this);
    const Mode mode = multiple ? Mode::OpenMany : Mode::OpenOne;
    const QList<QUrl> urls = co_await choose({mode, extensions, {}, title, startFolder(mode, extensions)});
    if (!self || urls.isEmpty())
        co_return QStringList{};
    QStringList paths;
    // A location that is not a local file is handed on as its URL text, so callers can receive
    // something other than a path.
    for (const auto &u : urls)
        paths << (u.isLocalFile() ? u.toLocalFile() : u.toString());
    if (!multiple && paths.size() > 1)
        paths = paths.mid(0, 1);
    co_return paths;
}

QStringList FilePicker::imageExtensions()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp"),
            QStringLiteral("bmp"), QStringLiteral("gif")};
}

QCoro::QmlTask FilePicker::pickImagePath(const QString &title)
{
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would live in the temporary lambda, which is gone once the coroutine first
    // suspends.
    return [](QPointer<FilePicker> self, QString title) -> QCoro::Task<QVariant> {
        if (!self)
            co_return QString();
        const QStringList paths = co_await self->pickPaths(title, imageExtensions(), false);
        co_return paths.isEmpty() ? QString() : paths.first();
    }(QPointer(this), title);
}

QCoro::Task<QList<PickedFile>> FilePicker::pickFiles(QString title, QStringList extensions, bool multiple)
{
    QPointer self(this);
    const QStringList paths = co_await pickPaths(std::move(title), std::move(extensions), multiple);
    if (!self || paths.isEmpty())
        co_return {};
    // Large charts are read off the UI thread.
    co_return co_await onWorker([paths] {
        // One unreadable file throws and fails the whole pick, dropping those already read.
        QList<PickedFile> files;
        for (const auto &path : paths) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw AppException(QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
            files.append({QFileInfo(path).fileName(), path, f.readAll()});
        }
        return files;
    });
}

QCoro::Task<bool> FilePicker::saveBytes(QString title, QString suggestedName, QByteArray bytes, QStringList extensions)
{
    QPointer self(this);
    const QList<QUrl> urls = co_await choose(
        {Mode::Save, extensions, suggestedName, title, startFolder(Mode::Save, extensions, suggestedName)});
    if (!self || urls.isEmpty())
        co_return false;
    const QString path = urls.first().toLocalFile();
    // Never a path relative to the process's working folder.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || QFileInfo(path).fileName().isEmpty())
        throw StateError(QStringLiteral("Could not save: no folder was chosen."));
    co_await onWorker([path, bytes] {
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed or short write leaves an existing file as it was.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw StateError(QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    });
    co_return true;
}
