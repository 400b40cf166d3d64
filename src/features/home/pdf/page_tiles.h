// A drawn page goes to the graphics card in horizontal strips, a few per
// frame, so that no frame stalls on the upload of a whole page (a page at
// the width of a full-HD screen is 21 MiB). The strips in the window go
// first; the others (pages drawn ahead of the scroll) follow a strip a frame.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>

class QQuickWindow;

namespace page_tiles {
// The most one strip holds.
inline constexpr qint64 kStripBytes = 2ll * 1024 * 1024;
// What one frame uploads of strips in the window (a spread of two pages on a
// full-HD screen goes up in one frame), and of strips outside it.
inline constexpr qint64 kInViewFrameBytes = 8ll * 1024 * 1024;
inline constexpr qint64 kOutOfViewFrameBytes = kStripBytes;

// The strips of an image `size` with `bytesPerLine`: full width, top to
// bottom, each at most kStripBytes (at least one row).
QList<QRect> strips(QSize size, qsizetype bytesPerLine);

// The rows `strip` of `image` without copying them; the strip keeps the
// image's pixels alive for as long as it lives.
QImage stripOf(const QImage &image, const QRect &strip);
} // namespace page_tiles

// The upload allowance of one window's frame, shared by all its pages. It is
// used only while the scene graph synchronises (the user-interface thread is
// held meanwhile), and starts afresh with each frame.
class TileUploadBudget : public QObject {
    Q_OBJECT
public:
    // The window's budget, made on first use (user-interface thread).
    static TileUploadBudget *of(QQuickWindow *window);

    // Whether a strip of `bytes` may go up in this frame; counts it if so.
    // The first strip of a frame always may.
    bool take(qint64 bytes, bool inView);
    // A strip in the window had to wait: strips outside it wait too, this
    // frame and the next.
    void inViewWaiting() { m_inViewWaiting = true; }

private:
    explicit TileUploadBudget(QQuickWindow *window);
    void newFrame();

    qint64 m_used = 0;
    bool m_inViewWaiting = false;
    bool m_inViewWaitedBefore = false;
};
