// Writes a minimal PDF 1.4 file with one full-page image per page (1 pixel =
// 1 point): the optimised copy of a chart and the PDF made from an imported
// picture.
#pragma once

#include "features/home/enhance/page_enhancer.h"

#include <QByteArray>
#include <QList>

struct JpegFrame {
    int components = 0;
    int height = 0;
    int precision = 0;
    int width = 0;
};

class ImagePdfWriter {
public:
    static QByteArray build(const QList<EnhancedJpeg> &pages);
    static bool isJpeg(const QByteArray &bytes);
    // The start-of-frame record; throws StateError on a stream without one.
    // Never reads past the end of `jpeg`.
    static JpegFrame jpegFrame(const QByteArray &jpeg);
};
