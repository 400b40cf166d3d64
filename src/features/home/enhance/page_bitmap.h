// A rendered page as the clean-up reads it: w*h*4 bytes of blue, green, red,
// alpha, rows without padding, copied out of the renderer's image.
#pragma once

#include <QByteArray>
#include <QImage>

struct PageBitmap {
    QByteArray bgra;
    int width = 0;
    int height = 0;

    bool isNull() const { return width <= 0 || height <= 0; }
    static PageBitmap fromImage(const QImage &image);
    // The same bytes read in place, without a copy, where the image holds
    // them so (32-bit pixels, rows without padding: what the renderer
    // draws); `image` must outlive the result and stay unchanged. A copy
    // otherwise.
    static PageBitmap viewOf(const QImage &image);
};

// The factor (at most 1) that brings a w x h page within `budget` pixels.
double capScale(double w, double h, qint64 budget);
