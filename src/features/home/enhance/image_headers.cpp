/*
 * Reads a picture's size or orientation from its leading structures without decoding pixels. The
 * size query picks the format by its signature and reads fixed offsets through a Reader set to
 * that format's byte order; the orientation query walks the JPEG segments to the first APP1 and
 * searches the TIFF directory inside. The Reader checks its own range, but the plain byte access
 * does not, so its callers test the length first. Data that is cut short gives no size, or
 * orientation 1.
 */
#include "features/home/enhance/image_headers.h"

#include <cstdlib>
#include <cstring>

namespace {
// Goes through unsigned char because char may be signed: 0xFF would otherwise widen to 0xFFFFFFFF
// and spoil the shifts and comparisons.
inline quint32 at(const QByteArray &b, qint64 i) { return static_cast<unsigned char>(b.at(qsizetype(i))); }

// The length is passed in because the TIFF signatures contain a zero byte, where a C string would
// end.
bool startsWith(const QByteArray &bytes, const char *prefix, qsizetype n)
{
    return bytes.size() >= n && std::memcmp(bytes.constData(), prefix, size_t(n)) == 0;
}

// Reads 16- and 32-bit values in one byte order; out-of-range reads give none.
class Reader {
public:
    Reader(const QByteArray &b, bool little) : m_b(b), m_little(little) {}
    std::optional<quint32> u16(qint64 p) const
    {
        if (p < 0 || p + 2 > m_b.size())
            return std::nullopt;
        // The bytes 12 34 (hex) read as 0x3412 in little-endian order and as 0x1234 in big-endian
        // order.
        return m_little ? at(m_b, p) | at(m_b, p + 1) << 8 : at(m_b, p) << 8 | at(m_b, p + 1);
    }
    std::optional<quint32> u32(qint64 p) const
    {
        const auto a = u16(p), b = u16(p + 2);
        if (!a || !b)
            return std::nullopt;
        return m_little ? *b << 16 | *a : *a << 16 | *b;
    }

private:
    // Held by reference, so a Reader must not outlive the array it reads.
    const QByteArray &m_b;
    bool m_little;
};

int exifOrientationOf(const QByteArray &b)
{
    const qint64 len = b.size();
    qint64 pos = 2;
    bool found = false;
    while (len >= pos + 4) {
        if (at(b, pos) != 0xFF)
            return 1;
        const quint32 m = at(b, pos + 1);
        // Compressed data follows the start of scan, and segment lengths no longer lead from
        // marker to marker.
        if (m == 0xDA)
            return 1;
        // 18 bytes cover the marker, the length, the six-byte Exif tag and the eight-byte TIFF
        // header, so the single-byte reads below stay in range.
        if (m == 0xE1 && len >= pos + 18) {
            found = true;
            break;
        }
        // The stored length counts its own two bytes but not the marker. A length of 16 at
        // position 2 leads to 20; even a length of 0 moves on by 2, so the loop ends.
        pos += (at(b, pos + 2) << 8 | at(b, pos + 3)) + 2;
    }
    if (!found || at(b, pos + 4) != 'E' || at(b, pos + 5) != 'x')
        return 1;
    // Offsets inside the Exif block count from here, and the four bytes at t + 4 give the first
    // directory.
    const qint64 t = pos + 10;
    const Reader r(b, at(b, t) == 'I');
    const auto first = r.u32(pos + 14);
    if (!first)
        return 1;
    const qint64 ifd = t + qint64(*first);
    if (len < ifd + 2)
        return 1;
    const quint32 count = *r.u16(ifd);
    for (quint32 e = 0; e < count; ++e) {
        const qint64 entry = ifd + 2 + 12 * qint64(e);
        if (len < entry + 12)
            return 1;
        // 274 is the TIFF orientation tag. An entry has 12 bytes with its value at offset 8, and a
        // 16-bit value sits at the front of that field in both byte orders.
        if (*r.u16(entry) == 274)
            return int(*r.u16(entry + 8));
    }
    return 1;
}

} // namespace

namespace ImageHeaders {
bool isPng(const QByteArray &b) { return startsWith(b, "\x89PNG", 4); }
bool isBmp(const QByteArray &b) { return startsWith(b, "BM", 2); }
bool isTiff(const QByteArray &b) { return startsWith(b, "II\x2A\x00", 4) || startsWith(b, "MM\x00\x2A", 4); }
// Other formats such as WAV also start with RIFF; the four bytes at offset 8 tell them apart.
bool isWebp(const QByteArray &b) { return startsWith(b, "RIFF", 4) && b.size() >= 12 && b.mid(8, 4) == "WEBP"; }

int exifOrientation(const QByteArray &jpeg) { return exifOrientationOf(jpeg); }

std::optional<PixelSize> declaredSize(const QByteArray &b)
{
    if (isPng(b)) {
        const Reader r(b, false);
        const auto w = r.u32(16), h = r.u32(20);
        if (!w || !h || b.mid(12, 4) != "IHDR")
            return std::nullopt;
        return PixelSize{*w, *h};
    }
    if (isBmp(b)) {
        const Reader r(b, true);
        const auto header = r.u32(14);
        if (!header)
            return std::nullopt;
        // The old 12-byte header stores its sizes in 16 bits, the later ones in 32.
        if (*header == 12) {
            const auto w = r.u16(18), h = r.u16(20);
            if (!w || !h)
                return std::nullopt;
            return PixelSize{*w, *h};
        }
        const auto w = r.u32(18), h = r.u32(22);
        if (!w || !h)
            return std::nullopt;
        // Top-down bitmaps store a negative height.
        return PixelSize{qint32(*w) < 0 ? -qint64(qint32(*w)) : qint64(*w), std::abs(qint64(qint32(*h)))};
    }
    if (isWebp(b)) {
        const Reader r(b, true);
        const QByteArray chunk = b.mid(12, 4);
        if (chunk == "VP8X") {
            const auto lo = r.u16(24), mid = r.u16(26), hi = r.u16(28);
            if (!lo || !mid || !hi)
                return std::nullopt;
            // Width and height are 24-bit values, each stored less one. For 7F 07 00 37 04 00 the
            // three reads are 0x077F, 0x3700 and 0x0004, which gives 1920x1080.
            const quint32 w = (*lo | (*mid & 0xFF) << 16) + 1;
            const quint32 h = ((*mid >> 8) | *hi << 8) + 1;
            return PixelSize{w, h};
        }
        if (chunk == "VP8L") {
            const auto bits = r.u32(21);
            if (!bits || at(b, 20) != 0x2F)
                return std::nullopt;
            // One 32-bit value holds both sides, 14 bits each and stored less one.
            return PixelSize{(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1};
        }
        if (chunk == "VP8 ") {
            const auto w = r.u16(26), h = r.u16(28);
            if (!w || !h)
                return std::nullopt;
            // The upper two bits of each field are a scaling hint and not part of the size.
            return PixelSize{*w & 0x3FFF, *h & 0x3FFF};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ImageHeaders
