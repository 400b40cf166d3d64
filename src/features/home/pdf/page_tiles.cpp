/*
 * Cuts an image into strips that share its pixels, and rations the bytes a window may upload per
 * frame. The budget is a child of its window, which is how of() finds it again;
 * beforeSynchronizing resets it, and take() then counts strips against it.
 */
#include "features/home/pdf/page_tiles.h"

#include <QQuickWindow>

#include <algorithm>

namespace page_tiles {
QList<QRect> strips(QSize size, qsizetype bytesPerLine)
{
    QList<QRect> out;
    if (size.isEmpty() || bytesPerLine <= 0)
        return out;
    // At 7680 bytes a line this gives 273 rows, so 1080 lines make three strips of 273 and one of
    // 261. The lower bound of 1 keeps the loop advancing when a single line exceeds kStripBytes.
    const int rows = int(std::clamp<qint64>(kStripBytes / bytesPerLine, 1, size.height()));
    for (int y = 0; y < size.height(); y += rows)
        out << QRect(0, y, size.width(), std::min(rows, size.height() - y));
    return out;
}

QImage stripOf(const QImage &image, const QRect &strip)
{
    if (strip == image.rect())
        return image;
    // This heap copy shares the pixels by reference count; the cleanup function deletes it once
    // the strip's data is released.
    auto *keep = new QImage(image);
    return QImage(
        keep->constScanLine(strip.y()) + qsizetype(strip.x()) * (keep->depth() / 8), strip.width(), strip.height(),
        keep->bytesPerLine(), keep->format(), [](void *info) { delete static_cast<QImage *>(info); }, keep);
}
} // namespace page_tiles

TileUploadBudget::TileUploadBudget(QQuickWindow *window) : QObject(window)
{
    setObjectName(QStringLiteral("tileUploadBudget"));
    // Emitted on the thread that synchronises the scene, before any page's
    // node is updated.
    connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { newFrame(); }, Qt::DirectConnection);
}

TileUploadBudget *TileUploadBudget::of(QQuickWindow *window)
{
    if (!window)
        return nullptr;
    if (auto *budget = window->findChild<TileUploadBudget *>(QString(), Qt::FindDirectChildrenOnly))
        return budget;
    return new TileUploadBudget(window);
}

void TileUploadBudget::newFrame()
{
    m_used = 0;
    m_inViewWaitedBefore = m_inViewWaiting;
    m_inViewWaiting = false;
}

bool TileUploadBudget::take(qint64 bytes, bool inView)
{
    if (!inView && (m_inViewWaiting || m_inViewWaitedBefore))
        return false;
    const qint64 allowance = inView ? page_tiles::kInViewFrameBytes : page_tiles::kOutOfViewFrameBytes;
    // While nothing is counted yet, size does not matter; otherwise a strip above the allowance
    // would wait forever.
    if (m_used > 0 && m_used + bytes > allowance)
        return false;
    m_used += bytes;
    return true;
}
