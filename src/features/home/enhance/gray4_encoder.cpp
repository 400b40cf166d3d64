// One pass per row costs the three PNG filters we use (None, Sub, Up) and keeps
// the cheapest; the whole buffer is then deflated as one zlib stream (one call
// at level 9, which is most of the time an encoding takes). zlib is
// called directly: qCompress prefixes a length that /FlateDecode cannot read.
#include "features/home/enhance/gray4_encoder.h"

#include "core/exceptions/app_exception.h"

#include <opencv2/core.hpp>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

inline unsigned cost(unsigned char d) { return d <= 127 ? d : 256u - d; }

QByteArray deflateAll(const std::vector<unsigned char> &raw)
{
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw StateError(QStringLiteral("zlib could not start a deflate stream"));
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(raw.size()))));
    zs.next_in = const_cast<Bytef *>(raw.data());
    zs.avail_in = uInt(raw.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw StateError(QStringLiteral("zlib could not compress the grey page (%1)").arg(rc));
    out.resize(written);
    // A shorter size keeps the capacity: without this every page of a build
    // would hold a whole page's worth of memory until the PDF is written.
    out.squeeze();
    return out;
}

} // namespace

QByteArray Gray4Encoder::encode(const QByteArray &grey, int w, int h)
{
    const qint64 expected = qint64(w) * qint64(h);
    if (w < 0 || h < 0 || qint64(grey.size()) != expected)
        throw StateError(QStringLiteral("gray buffer is %1 bytes, expected %2 (%3x%4)")
                             .arg(grey.size())
                             .arg(expected)
                             .arg(w)
                             .arg(h));
    // A whole page must fit one deflate call.
    const size_t r = size_t((w + 1) / 2);
    if (qint64(h) * qint64(r + 1) > qint64(UINT32_MAX / 2))
        throw StateError(QStringLiteral("gray page %1x%2 is too large to encode").arg(w).arg(h));

    // Packing and choosing a filter only look at the row and the row above,
    // so bands of rows go on OpenCV's threads: each band packs its rows into
    // the output, keeps its own packed copy of the row above its first one,
    // chooses every row's filter, then filters bottom-up, so that the packed
    // row above is still there when a row is filtered against it.
    std::vector<unsigned char> out(size_t(h) * (r + 1));
    unsigned char nibble[256];
    for (unsigned v = 0; v < 256; ++v)
        nibble[v] = static_cast<unsigned char>((v + 8) / 17);
    const auto *px = reinterpret_cast<const unsigned char *>(grey.constData());
    auto pack = [&](int y, unsigned char *dst) {
        const unsigned char *row = px + size_t(y) * size_t(w);
        const size_t full = size_t(w) / 2;
        for (size_t k = 0; k < full; ++k)
            dst[k] = static_cast<unsigned char>(nibble[row[2 * k]] * 16 + nibble[row[2 * k + 1]]);
        if (full < r)
            dst[full] = static_cast<unsigned char>(nibble[row[2 * full]] * 16 + 15);
    };
    constexpr int bandRows = 64;
    const int bands = (h + bandRows - 1) / bandRows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range &range) {
        std::vector<unsigned char> above(r, 0);
        for (int band = range.start; band < range.end; ++band) {
            const int y0 = band * bandRows;
            const int y1 = std::min(h, y0 + bandRows);
            if (y0 > 0)
                pack(y0 - 1, above.data());
            else
                std::fill(above.begin(), above.end(), 0);
            for (int y = y0; y < y1; ++y) {
                unsigned char *line = out.data() + size_t(y) * (r + 1);
                const unsigned char *cur = line + 1;
                const unsigned char *prev = y == y0 ? above.data() : line - r;
                pack(y, line + 1);
                unsigned costNone = 0, costSub = 0, costUp = 0;
                unsigned char left = 0;
                for (size_t k = 0; k < r; ++k) {
                    const unsigned char v = cur[k];
                    costNone += cost(v);
                    costSub += cost(static_cast<unsigned char>(v - left));
                    costUp += cost(static_cast<unsigned char>(v - prev[k]));
                    left = v;
                }
                if (costUp <= costSub && costUp <= costNone)
                    line[0] = 2;
                else if (costSub <= costNone)
                    line[0] = 1;
                else
                    line[0] = 0;
            }
            for (int y = y1 - 1; y >= y0; --y) {
                unsigned char *line = out.data() + size_t(y) * (r + 1);
                unsigned char *cur = line + 1;
                const unsigned char *prev = y == y0 ? above.data() : line - r;
                if (line[0] == 1) {
                    for (size_t k = r; k-- > 1;)
                        cur[k] = static_cast<unsigned char>(cur[k] - cur[k - 1]);
                } else if (line[0] == 2) {
                    for (size_t k = 0; k < r; ++k)
                        cur[k] = static_cast<unsigned char>(cur[k] - prev[k]);
                }
            }
        }
    });
    return deflateAll(out);
}
