// Packs an 8-bit grey page into the compressed 4-bit stream that a PDF image
// with /FlateDecode and /Predictor 15 expects as it stands.
#pragma once

#include <QByteArray>

class Gray4Encoder {
public:
    // `grey` holds w*h bytes, one a pixel, rows top to bottom without padding.
    static QByteArray encode(const QByteArray &grey, int w, int h);
};
