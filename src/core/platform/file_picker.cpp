#include "core/platform/file_picker.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/workers.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QSaveFile>

namespace {
FilePicker *g_filePicker = nullptr;
}

FilePicker::FilePicker(QObject *parent) : QObject(parent) {}

FilePicker::~FilePicker()
{
    if (g_filePicker == this)
        g_filePicker = nullptr;
    // Wake anyone still waiting on a dialog: they see a cancel.
    for (auto &c : m_pending)
        c->finish();
}

FilePicker *FilePicker::instance()
{
    if (!g_filePicker)
        g_filePicker = new FilePicker(qApp);
    return g_filePicker;
}

void FilePicker::setInstance(FilePicker *picker)
{
    g_filePicker = picker;
}

FilePicker *FilePicker::create(QQmlEngine *, QJSEngine *)
{
    auto *p = instance();
    QQmlEngine::setObjectOwnership(p, QQmlEngine::CppOwnership);
    return p;
}

QStringList FilePicker::nameFilters(const QStringList &extensions)
{
    if (extensions.isEmpty())
        return {QStringLiteral("All files (*)")};
    QStringList globs;
    for (const auto &e : extensions)
        globs << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    return {QStringLiteral("Supported files (%1)").arg(globs.join(u' ')), QStringLiteral("All files (*)")};
}

void FilePicker::complete(int requestId, const QList<QUrl> &urls)
{
    auto it = m_pending.find(requestId);
    if (it == m_pending.end())
        return;
    m_answers.insert(requestId, urls);
    auto completion = it.value();
    m_pending.erase(it);
    completion->finish();
}

QCoro::Task<QList<QUrl>> FilePicker::choose(Request request)
{
    QPointer self(this);
    const int id = m_nextId++;
    auto completion = std::make_shared<Completion>();
    m_pending.insert(id, completion);
    Q_EMIT requested(id, request.mode, nameFilters(request.extensions), request.suggestedName, request.title);
    co_await awaitCompletion(completion);
    if (!self)
        co_return {};
    co_return m_answers.take(id);
}

QCoro::Task<QStringList> FilePicker::pickPaths(QStringList extensions, bool multiple)
{
    QPointer self(this);
    const QList<QUrl> urls = co_await choose({multiple ? Mode::OpenMany : Mode::OpenOne, extensions, {}, {}});
    if (!self || urls.isEmpty())
        co_return QStringList{};
    QStringList paths;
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

QCoro::QmlTask FilePicker::pickImagePath()
{
    return [](QPointer<FilePicker> self) -> QCoro::Task<QVariant> {
        if (!self)
            co_return QString();
        const QStringList paths = co_await self->pickPaths(imageExtensions(), false);
        co_return paths.isEmpty() ? QString() : paths.first();
    }(QPointer(this));
}

QCoro::Task<QList<PickedFile>> FilePicker::pickFiles(QStringList extensions, bool multiple)
{
    QPointer self(this);
    const QStringList paths = co_await pickPaths(std::move(extensions), multiple);
    if (!self || paths.isEmpty())
        co_return {};
    // Large charts are read off the UI thread.
    co_return co_await onWorker([paths] {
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

QCoro::Task<bool> FilePicker::saveBytes(QString suggestedName, QByteArray bytes, QStringList extensions,
                                        QString title)
{
    QPointer self(this);
    const QList<QUrl> urls = co_await choose({Mode::Save, extensions, suggestedName, title});
    if (!self || urls.isEmpty())
        co_return false;
    const QString path = urls.first().toLocalFile();
    co_await onWorker([path, bytes] {
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw AppException(QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    });
    co_return true;
}
