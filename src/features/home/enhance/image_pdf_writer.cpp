// One pass into one growing buffer: catalog, page tree, then page, content and
// image objects per page, and the cross-reference table at the end.
#include "features/home/enhance/image_pdf_writer.h"

#include "core/exceptions/app_exception.h"

namespace {

inline int byteAt(const QByteArray &b, qsizetype i) { return static_cast<unsigned char>(b.at(i)); }

// Collects the file and notes where each object starts. Objects must be begun in number order from
// 1, because the cross-reference table takes the entry at index n - 1 as object n.
class Out {
public:
    explicit Out(qsizetype reserve) { m_buf.reserve(reserve); }
    void text(const char *s) { m_buf.append(s); }
    // Binary data has to come through this overload; the one for C strings stops at the first zero
    // byte.
    void text(const QByteArray &s) { m_buf.append(s); }
    void num(qint64 n) { m_buf.append(QByteArray::number(n)); }
    void beginObject(int n)
    {
        m_offsets.append(m_buf.size());
        Q_ASSERT(m_offsets.size() == n);
        num(n);
        text(" 0 obj\n");
    }
    qsizetype size() const { return m_buf.size(); }
    const QList<qsizetype> &offsets() const { return m_offsets; }
    // Gives the buffer away, so it comes last, after the offsets and the size have been used.
    QByteArray take() { return std::move(m_buf); }

private:
    QByteArray m_buf;
    QList<qsizetype> m_offsets;
};

QByteArray ref(int n) { return QByteArray::number(n) + " 0 R"; }

} // namespace

bool ImagePdfWriter::isJpeg(const QByteArray &bytes)
{
    return bytes.size() > 3 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8 && byteAt(bytes, 2) == 0xFF;
}

// Walks the segments up to the first frame header and decodes nothing. It starts behind the
// two-byte start marker without checking it; build tests that with isJpeg first.
JpegFrame ImagePdfWriter::jpegFrame(const QByteArray &jpeg)
{
    const qsizetype len = jpeg.size();
    qsizetype pos = 2;
    while (len >= pos + 4) {
        if (byteAt(jpeg, pos) != 0xFF)
            throw StateError(QStringLiteral("malformed JPEG marker stream"));
        const int m = byteAt(jpeg, pos + 1);
        // These markers stand alone: no length follows, so reading one would jump to a wrong
        // place.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            pos += 2;
            continue;
        }
        // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding settings).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (len < pos + 10)
                throw StateError(QStringLiteral("JPEG start-of-frame marker is truncated"));
            JpegFrame f;
            f.precision = byteAt(jpeg, pos + 4);
            // Both sizes are big-endian: the bytes 09 AB give 9 * 256 + 171 = 2475.
            f.height = byteAt(jpeg, pos + 5) * 256 + byteAt(jpeg, pos + 6);
            f.width = byteAt(jpeg, pos + 7) * 256 + byteAt(jpeg, pos + 8);
            f.components = byteAt(jpeg, pos + 9);
            return f;
        }
        pos += byteAt(jpeg, pos + 2) * 256 + byteAt(jpeg, pos + 3) + 2;
    }
    throw StateError(QStringLiteral("JPEG had no start-of-frame marker"));
}

QByteArray ImagePdfWriter::build(const QList<EnhancedJpeg> &pages)
{
    if (pages.isEmpty())
        throw StateError(QStringLiteral("an optimised PDF needs at least one page"));
    const int n = int(pages.size());

    // An estimate that spares the buffer from growing page by page; a larger file still fits,
    // since appending enlarges it.
    qsizetype total = 1024;
    for (const auto &p : pages)
        total += p.bytes.size() + 600;
    Out out(total);

    out.text("%PDF-1.4\n");
    // A comment line with bytes above 127 near the top marks the file as binary for programs that
    // would otherwise treat it as text.
    out.text(QByteArray("\x25\xE2\xE3\xCF\xD3\x0A", 6));

    out.beginObject(1);
    out.text("<< /Type /Catalog /Pages 2 0 R >>\n");
    out.text("endobj\n");

    out.beginObject(2);
    out.text("<< /Type /Pages /Count ");
    out.num(n);
    out.text(" /Kids [");
    for (int i = 0; i < n; ++i) {
        if (i)
            out.text(" ");
        // Each page takes three numbers in a row: page, content, image. The page objects are
        // therefore 3, 6, 9 and so on, and the loop below has to write them in just that order.
        out.text(ref(3 + 3 * i));
    }
    out.text("] >>\n");
    out.text("endobj\n");

    for (int i = 0; i < n; ++i) {
        const EnhancedJpeg &page = pages[i];
        const int p = 3 + 3 * i;
        const QByteArray w = QByteArray::number(page.width);
        const QByteArray h = QByteArray::number(page.height);

        // Checked before anything of the page is written.
        QByteArray colourSpace;
        if (!page.isGray4) {
            if (!isJpeg(page.bytes))
                throw StateError(QStringLiteral("page image is neither a Gray4 stream nor a JPEG"));
            colourSpace = jpegFrame(page.bytes).components == 1 ? "/DeviceGray" : "/DeviceRGB";
        }

        out.beginObject(p);
        // The pixel counts serve as the page size in points, so an image of 1913x2475 pixels makes
        // a page of 1913x2475 points, not the paper size of the source.
        out.text("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 "
                 + ref(p + 2) + " >> >> /Contents " + ref(p + 1) + " >>\n");
        out.text("endobj\n");

        // PDF draws an image into a unit square; this matrix stretches the square over the whole
        // page.
        const QByteArray content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
        out.beginObject(p + 1);
        out.text("<< /Length ");
        out.num(content.size());
        out.text(" >>\nstream\n");
        out.text(content);
        out.text("\nendstream\n");
        out.text("endobj\n");

        out.beginObject(p + 2);
        // Counts the image bytes alone; the line breaks around the stream data do not belong to
        // it.
        const QByteArray length = QByteArray::number(page.bytes.size());
        // The grey stream goes in as the encoder made it. Predictor 15 says that each row starts
        // with its own filter byte, and Columns must equal the width because readers work out the
        // row length from it.
        if (page.isGray4)
            out.text("<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h
                     + " /ColorSpace /DeviceGray /BitsPerComponent 4 /Filter /FlateDecode /DecodeParms << /Predictor 15"
                       " /Colors 1 /BitsPerComponent 4 /Columns "
                     + w + " >> /Length " + length + " >>\nstream\n");
        else
            out.text("<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h + " /ColorSpace " + colourSpace
                     + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + length + " >>\nstream\n");
        out.text(page.bytes);
        out.text("\nendstream\n");
        out.text("endobj\n");
    }

    // Noted before the table is written, since startxref must point at the word xref itself.
    const qsizetype xref = out.size();
    // Two shared objects, three for each page and the free entry 0: two pages give 9.
    const int m = 3 * n + 3;
    out.text("xref\n0 ");
    out.num(m);
    out.text("\n0000000000 65535 f \n");
    // Each entry must be exactly 20 bytes, including the space before the line break, because
    // readers find an entry by multiplying its number.
    for (qsizetype offset : out.offsets())
        out.text(QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n");
    out.text("trailer\n<< /Size ");
    out.num(m);
    out.text(" /Root 1 0 R >>\nstartxref\n");
    out.num(xref);
    out.text("\n%%EOF\n");
    return out.take();
}
