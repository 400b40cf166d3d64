/*
 * Writes the shared bytes to an owner-only file in the temporary folder, lets handOver() put the
 * content on the clipboard, and deletes the file when handOver() answers true. A false answer puts
 * the path into m_kept instead, and the destructor removes what is left there. An exception from
 * handOver() removes the file first and then goes on to the caller.
 */
#include "core/platform/share_sheet.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/util/service_registry.h"
#include "core/widgets/notice_center.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QSaveFile>

#include <memory>

ShareSheet::ShareSheet(NoticeCenter *notices, QObject *parent) : QObject(parent), m_notices(notices) {}

ShareSheet::~ShareSheet()
{
    for (const QString &path : std::as_const(m_kept))
        QFile::remove(path);
}

ShareSheet &ShareSheet::of(const QObject *object)
{
    return requireService<ShareSheet>(object);
}

QString ShareSheet::clipboardNotice()
{
    return QStringLiteral("Copied the image and the text to the clipboard - paste them where you want to share them.");
}

QCoro::Task<> ShareSheet::shareTemporaryFile(QString fileName, QByteArray bytes, QString mimeType, QString text)
{
    // The sheet may be destroyed while handOver() is awaited, so members are touched after that
    // only once this pointer has been checked.
    QPointer self(this);
    // A name with a folder part is refused: "a/b.png" gives "b.png" here, which differs from what
    // was passed in.
    const QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty() || name != fileName)
        throw AppException(QStringLiteral("Not a file name: %1").arg(fileName));
    const QString path = QDir(QDir::tempPath()).filePath(name);
    {
        // QSaveFile puts the content under `path` only at commit(), so a failed or short write
        // leaves no partial file there. The block closes it before handOver() reads the path.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw AppException(QStringLiteral("Could not write %1: %2").arg(name, file.errorString()));
        // Set before the first byte is written, so the content does not sit on disk under wider
        // permissions meanwhile.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw AppException(QStringLiteral("Could not write %1: %2").arg(name, file.errorString()));
    }
    bool taken = false;
    try {
        taken = co_await handOver(path, mimeType, text);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    // The destructor has already run and could not know this path, which enters m_kept only
    // further down.
    if (!self) {
        QFile::remove(path);
        co_return;
    }
    if (taken)
        discard(path);
    else
        m_kept.insert(path);
}

void ShareSheet::discard(const QString &path)
{
    m_kept.remove(path);
    if (QFile::exists(path) && !QFile::remove(path))
        AppLog::warn(lcShare, QStringLiteral("could not delete the temporary file ") + QFileInfo(path).fileName());
}

#ifdef Q_OS_WIN
namespace {
// The system share window (DataTransferManager) goes here. Until it is
// wired, false sends the share down the clipboard path below.
bool shareThroughSystem(const QString &, const QString &, const QString &)
{
    return false;
}
} // namespace
#endif

QCoro::Task<bool> ShareSheet::handOver(QString path, QString mimeType, QString text)
{
#ifdef Q_OS_WIN
    // The system reads the file after this returns: keep it until exit.
    if (shareThroughSystem(path, mimeType, text))
        co_return false;
#endif
    auto mime = std::make_unique<QMimeData>();
    if (mimeType.startsWith(QLatin1String("image/"))) {
        QImage image;
        // Decoded into memory here, so the clipboard does not depend on the file and the answer
        // can be true.
        if (!image.load(path))
            throw AppException(QStringLiteral("Could not read the picture to share"));
        mime->setImageData(image);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("Could not read %1").arg(QFileInfo(path).fileName()));
        mime->setData(mimeType, file.readAll());
    }
    mime->setText(text);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw AppException(QStringLiteral("No clipboard to share through"));
    // The clipboard owns the data from here on; the file is no longer needed.
    clipboard->setMimeData(mime.release());
    m_notices->show(clipboardNotice());
    co_return true;
}
