// One pass per row costs the three PNG filters we use (None, Sub, Up) and keeps
// the cheapest; the whole buffer is then deflated as one zlib stream. zlib is
// called directly: qCompress prefixes a length that /FlateDecode cannot read.
#include "features/home/enhance/gray4_encoder.h"

#include "core/exceptions/app_exception.h"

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

    std::vector<unsigned char> out(size_t(h) * (r + 1));
    std::vector<unsigned char> cur(r);
    std::vector<unsigned char> prev(r, 0);
    const auto *px = reinterpret_cast<const unsigned char *>(grey.constData());
    unsigned char *dst = out.data();
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = px + size_t(y) * size_t(w);
        unsigned costNone = 0, costSub = 0, costUp = 0;
        unsigned char left = 0;
        for (size_t k = 0; k < r; ++k) {
            const unsigned hi = (unsigned(row[2 * k]) + 8) / 17;
            const unsigned lo = 2 * k + 1 < size_t(w) ? (unsigned(row[2 * k + 1]) + 8) / 17 : 15u;
            const auto v = static_cast<unsigned char>(hi * 16 + lo);
            cur[k] = v;
            costNone += cost(v);
            costSub += cost(static_cast<unsigned char>(v - left));
            costUp += cost(static_cast<unsigned char>(v - prev[k]));
            left = v;
        }
        unsigned char filter;
        if (costUp <= costSub && costUp <= costNone)
            filter = 2;
        else if (costSub <= costNone)
            filter = 1;
        else
            filter = 0;
        *dst++ = filter;
        for (size_t k = 0; k < r; ++k) {
            switch (filter) {
            case 0:
                *dst++ = cur[k];
                break;
            case 1:
                *dst++ = static_cast<unsigned char>(cur[k] - (k ? cur[k - 1] : 0));
                break;
            default:
                *dst++ = static_cast<unsigned char>(cur[k] - prev[k]);
                break;
            }
        }
        std::swap(cur, prev);
    }
    return deflateAll(out);
}
