// The encoder packs and filters bands of rows in parallel; the stream must
// hold exactly what one top-to-bottom pass over the rows writes, also where a
// band ends and the next one filters against its last row.
#include "features/home/enhance/gray4_encoder.h"

#include <QtTest>
#include <zlib.h>

#include <random>
#include <vector>

namespace {
unsigned cost(unsigned char d) { return d <= 127 ? d : 256u - d; }

// One row after the other, as the format is described.
QByteArray rowByRow(const QByteArray &grey, int w, int h)
{
    const size_t r = size_t((w + 1) / 2);
    QByteArray out;
    std::vector<unsigned char> prev(r, 0), cur(r);
    for (int y = 0; y < h; ++y) {
        for (size_t k = 0; k < r; ++k) {
            const unsigned hi = (unsigned(uchar(grey[qsizetype(y) * w + 2 * k])) + 8) / 17;
            const unsigned lo = 2 * k + 1 < size_t(w) ? (unsigned(uchar(grey[qsizetype(y) * w + 2 * k + 1])) + 8) / 17 : 15;
            cur[k] = static_cast<unsigned char>(hi * 16 + lo);
        }
        unsigned none = 0, sub = 0, up = 0;
        for (size_t k = 0; k < r; ++k) {
            none += cost(cur[k]);
            sub += cost(static_cast<unsigned char>(cur[k] - (k ? cur[k - 1] : 0)));
            up += cost(static_cast<unsigned char>(cur[k] - prev[k]));
        }
        const int filter = up <= sub && up <= none ? 2 : sub <= none ? 1 : 0;
        out.append(char(filter));
        for (size_t k = 0; k < r; ++k)
            out.append(char(filter == 0 ? cur[k]
                            : filter == 1 ? static_cast<unsigned char>(cur[k] - (k ? cur[k - 1] : 0))
                                          : static_cast<unsigned char>(cur[k] - prev[k])));
        prev = cur;
    }
    return out;
}
} // namespace

class tst_Gray4Bands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameAsRowByRow_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("one row") << 9 << 1;
        QTest::newRow("one band less a row") << 40 << 63;
        QTest::newRow("one band") << 41 << 64;
        QTest::newRow("one band and a row") << 1 << 65;
        QTest::newRow("several bands, odd width") << 131 << 300;
        QTest::newRow("several bands, even width") << 256 << 257;
    }
    void sameAsRowByRow()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        // Stripes of repeated rows, smooth ramps and noise, so that every
        // filter wins somewhere, on both sides of band edges.
        std::mt19937 rng(uint32_t(w * 1000 + h));
        QByteArray grey(qsizetype(w) * h, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int kind = (y / 5) % 3;
                const int v = kind == 0 ? 255 : kind == 1 ? (x * 7 + y) % 256 : int(rng() % 256);
                grey[qsizetype(y) * w + x] = char(v);
            }
        const QByteArray stream = Gray4Encoder::encode(grey, w, h);
        const QByteArray expected = rowByRow(grey, w, h);
        QByteArray raw(expected.size(), '\0');
        uLongf size = uLongf(raw.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef *>(raw.data()), &size,
                            reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())),
                 Z_OK);
        QCOMPARE(qsizetype(size), expected.size());
        QVERIFY(raw == expected);
    }
};

QTEST_GUILESS_MAIN(tst_Gray4Bands)
#include "tst_gray4_bands.moc"
