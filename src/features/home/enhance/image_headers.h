// What a picture's header says, read by hand where no library we use exposes
// it: the EXIF orientation of a JPEG and the pixel size of PNG, BMP and WebP
// files. Every read is bounded by the bytes given; the fuzz target in
// tests/fuzz runs these on mutated pictures.
#pragma once

#include <QByteArray>

#include <optional>

struct PixelSize {
    qint64 w = 0;
    qint64 h = 0;
};

namespace ImageHeaders {
bool isPng(const QByteArray &b);
bool isBmp(const QByteArray &b);
bool isTiff(const QByteArray &b);
bool isWebp(const QByteArray &b);
// The EXIF orientation of a JPEG, 1 when absent.
int exifOrientation(const QByteArray &jpeg);
// The pixel size a PNG, BMP or WebP declares, before anything is decoded.
std::optional<PixelSize> declaredSize(const QByteArray &picture);
} // namespace ImageHeaders
