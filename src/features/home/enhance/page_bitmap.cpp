/*
 * Turns a QImage into tightly packed 32-bit pixels, by copying them or by pointing into the image,
 * and works out the scale that keeps a page within a pixel budget.
 */
#include "features/home/enhance/page_bitmap.h"

#include <cmath>
#include <cstring>

PageBitmap PageBitmap::fromImage(const QImage &image)
{
    if (image.isNull())
        return {};
    // ARGB32 in memory is blue, green, red, alpha on every platform we build for.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    const QImage argb = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    PageBitmap out;
    out.width = argb.width();
    out.height = argb.height();
    const qsizetype row = qsizetype(out.width) * 4;
    out.bgra.resize(row * out.height);
    // Row by row, because an image's stride can be longer than width * 4.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.bgra.data() + row * y, argb.constScanLine(y), size_t(row));
    return out;
}

PageBitmap PageBitmap::viewOf(const QImage &image)
{
    if (image.isNull())
        return {};
    if ((image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        || image.bytesPerLine() != qsizetype(image.width()) * 4)
        return fromImage(image);
    PageBitmap out;
    out.width = image.width();
    out.height = image.height();
    out.bgra = QByteArray::fromRawData(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    return out;
}

double capScale(double w, double h, qint64 budget)
{
    // The negated comparisons also catch NaN, which would otherwise reach the square root.
    if (!(w > 0) || !(h > 0) || w * h <= double(budget))
        return 1.0;
    // Both sides take the factor, hence the root: 2000 x 2000 with a budget of 1,000,000 gives
    // 0.5, so 1000 x 1000.
    return std::sqrt(double(budget) / (w * h));
}
