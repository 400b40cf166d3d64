// Pictures become one PDF page each at 1 point per pixel. A JPEG that a PDF
// reader shows as it stands is embedded unchanged; every other picture is
// decoded, composited onto white and encoded like a cleaned page with every
// clean-up off. Sizes are read from the headers before anything is decoded.
#include "features/home/enhance/image_to_pdf.h"

#include "core/diagnostics/app_log.h"
#include "core/pdf/pdf_render_service.h"
#include "core/pdf/pdf_structure_check.h"
#include "core/util/workers.h"
#include "features/home/enhance/image_pdf_writer.h"
#include "features/home/enhance/page_enhancer.h"

#include <QBuffer>
#include <QDir>
#include <QMutexLocker>
#include <QPdfDocument>
#include <QSet>
#include <QTemporaryFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The refusal's sentence for the user; what the PDF library said goes to the log.
[[noreturn]] void refuse(const PdfRefusedException &e)
{
    if (!e.detail().isEmpty())
        AppLog::warn(QStringLiteral("import: refused a PDF: %1").arg(e.detail()));
    throw FormatException(e.message());
}

bool startsWith(const QByteArray &bytes, const char *prefix, qsizetype n)
{
    return bytes.size() >= n && std::memcmp(bytes.constData(), prefix, size_t(n)) == 0;
}

inline quint32 at(const QByteArray &b, qint64 i) { return static_cast<unsigned char>(b.at(qsizetype(i))); }

bool isPdf(const QByteArray &b) { return startsWith(b, "%PDF-", 5); }
bool isPng(const QByteArray &b) { return startsWith(b, "\x89PNG", 4); }
bool isBmp(const QByteArray &b) { return startsWith(b, "BM", 2); }
bool isTiff(const QByteArray &b) { return startsWith(b, "II\x2A\x00", 4) || startsWith(b, "MM\x00\x2A", 4); }
bool isWebp(const QByteArray &b) { return startsWith(b, "RIFF", 4) && b.size() >= 12 && b.mid(8, 4) == "WEBP"; }

// Reads 16- and 32-bit values in one byte order; out-of-range reads give none.
class Reader {
public:
    Reader(const QByteArray &b, bool little) : m_b(b), m_little(little) {}
    std::optional<quint32> u16(qint64 p) const
    {
        if (p < 0 || p + 2 > m_b.size())
            return std::nullopt;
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
    const QByteArray &m_b;
    bool m_little;
};

// The EXIF orientation of a JPEG, 1 when absent.
int exifOrientation(const QByteArray &b)
{
    const qint64 len = b.size();
    qint64 pos = 2;
    bool found = false;
    while (len >= pos + 4) {
        if (at(b, pos) != 0xFF)
            return 1;
        const quint32 m = at(b, pos + 1);
        if (m == 0xDA)
            return 1;
        if (m == 0xE1 && len >= pos + 18) {
            found = true;
            break;
        }
        pos += (at(b, pos + 2) << 8 | at(b, pos + 3)) + 2;
    }
    if (!found || at(b, pos + 4) != 'E' || at(b, pos + 5) != 'x')
        return 1;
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
        if (*r.u16(entry) == 274)
            return int(*r.u16(entry + 8));
    }
    return 1;
}

// Where the scan of a JPEG starts, when its segments lead there.
std::optional<qint64> startOfScan(const QByteArray &b)
{
    qint64 pos = 2;
    while (b.size() >= pos + 4) {
        if (at(b, pos) != 0xFF)
            return std::nullopt;
        const quint32 m = at(b, pos + 1);
        if (m == 0xDA)
            return pos;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            pos += 2;
            continue;
        }
        pos += (at(b, pos + 2) << 8 | at(b, pos + 3)) + 2;
    }
    return std::nullopt;
}

// A JPEG stored unchanged must be whole: its scan ends in an end-of-image
// marker and its headers decode (cheaply, at an eighth of the size).
bool jpegIsWhole(const QByteArray &b)
{
    const auto sos = startOfScan(b);
    if (!sos || b.lastIndexOf("\xFF\xD9") <= *sos)
        return false;
    const std::vector<uchar> data(b.begin(), b.end());
    try {
        return !cv::imdecode(data, cv::IMREAD_REDUCED_GRAYSCALE_8).empty();
    } catch (const cv::Exception &) {
        return false;
    }
}

struct PixelSize {
    qint64 w = 0;
    qint64 h = 0;
};

// The sizes of the pages of a TIFF, from its directory chain.
std::optional<QList<PixelSize>> tiffPageSizes(const QByteArray &b)
{
    const Reader r(b, at(b, 0) == 'I');
    QList<PixelSize> pages;
    QSet<quint32> seen;
    auto next = r.u32(4);
    while (next && *next != 0) {
        if (seen.contains(*next) || pages.size() > ImageToPdf::maxPages)
            break;
        seen.insert(*next);
        const qint64 ifd = *next;
        const auto count = r.u16(ifd);
        if (!count)
            return std::nullopt;
        PixelSize size;
        for (quint32 e = 0; e < *count; ++e) {
            const qint64 entry = ifd + 2 + 12 * qint64(e);
            const auto tag = r.u16(entry), type = r.u16(entry + 2);
            if (!tag || !type)
                return std::nullopt;
            if (*tag != 256 && *tag != 257)
                continue;
            const auto value = *type == 3 ? r.u16(entry + 8) : r.u32(entry + 8);
            if (!value)
                return std::nullopt;
            (*tag == 256 ? size.w : size.h) = *value;
        }
        pages.append(size);
        next = r.u32(ifd + 2 + 12 * qint64(*count));
    }
    if (pages.isEmpty())
        return std::nullopt;
    return pages;
}

// The pixel size a picture declares in its header, before decoding.
std::optional<PixelSize> declaredSize(const QByteArray &b)
{
    if (ImagePdfWriter::isJpeg(b)) {
        try {
            const JpegFrame f = ImagePdfWriter::jpegFrame(b);
            return PixelSize{f.width, f.height};
        } catch (const StateError &) {
        }
        // The decoder skips stray bytes between segments; so does this walk.
        qint64 pos = 2;
        while (b.size() >= pos + 10) {
            if (at(b, pos) != 0xFF) {
                ++pos;
                continue;
            }
            const quint32 m = at(b, pos + 1);
            if (m == 0xFF || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
                pos += m == 0xFF ? 1 : 2;
                continue;
            }
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
                return PixelSize{at(b, pos + 7) << 8 | at(b, pos + 8), at(b, pos + 5) << 8 | at(b, pos + 6)};
            if (m == 0xDA)
                return std::nullopt;
            pos += (at(b, pos + 2) << 8 | at(b, pos + 3)) + 2;
        }
        return std::nullopt;
    }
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
            const quint32 w = (*lo | (*mid & 0xFF) << 16) + 1;
            const quint32 h = ((*mid >> 8) | *hi << 8) + 1;
            return PixelSize{w, h};
        }
        if (chunk == "VP8L") {
            const auto bits = r.u32(21);
            if (!bits || at(b, 20) != 0x2F)
                return std::nullopt;
            return PixelSize{(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1};
        }
        if (chunk == "VP8 ") {
            const auto w = r.u16(26), h = r.u16(28);
            if (!w || !h)
                return std::nullopt;
            return PixelSize{*w & 0x3FFF, *h & 0x3FFF};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void checkPixelCap(PixelSize size)
{
    if (size.w <= 0 || size.h <= 0)
        throw FormatException(QStringLiteral("This image could not be decoded."));
    if (size.w * size.h > ImageToPdf::maxPixels)
        throw FormatException(QStringLiteral("This image is too large (%1 x %2 pixels; at most %3 megapixels).")
                                  .arg(size.w)
                                  .arg(size.h)
                                  .arg(ImageToPdf::maxPixels / 1'000'000));
}

QByteArray toBgraOnWhite(const uchar *pixels, qint64 n, int c)
{
    if (c < 1 || c > 4)
        throw FormatException(QStringLiteral("Unsupported image layout (%1 channels).").arg(c));
    QByteArray out(qsizetype(n * 4), Qt::Uninitialized);
    auto *dst = reinterpret_cast<uchar *>(out.data());
    for (qint64 i = 0; i < n; ++i) {
        const uchar *px = pixels + i * c;
        const unsigned a = (c == 1 || c == 3) ? 255u : px[c - 1];
        if (c >= 3) {
            for (int k = 0; k < 3; ++k)
                dst[k] = uchar((px[k] * a + 255u * (255u - a)) / 255u);
        } else {
            const auto g = uchar((px[0] * a + 255u * (255u - a)) / 255u);
            dst[0] = dst[1] = dst[2] = g;
        }
        dst[3] = 255;
        dst += 4;
    }
    return out;
}

// One decoded picture to one page image.
EnhancedJpeg pageOf(cv::Mat image)
{
    if (image.empty())
        throw FormatException(QStringLiteral("This image could not be decoded."));
    const int c = image.channels();
    if (image.depth() == CV_32F || image.depth() == CV_64F) {
        // Floating-point samples run from 0 to 1.
        image.convertTo(image, CV_MAKETYPE(CV_8U, c), 255.0);
    } else if (image.depth() != CV_8U) {
        image.convertTo(image, CV_MAKETYPE(CV_8U, c), 255.0 / 65535.0);
    }
    if (!image.isContinuous())
        image = image.clone();
    const int w = image.cols, h = image.rows;
    QByteArray bgra = toBgraOnWhite(image.data, qint64(w) * h, c);
    image.release();
    return PageEnhancer::processToJpeg(bgra, w, h, EnhanceOptions::allOff());
}

cv::Mat decode(const QByteArray &bytes, int flags)
{
    const std::vector<uchar> data(bytes.begin(), bytes.end());
    try {
        return cv::imdecode(data, flags);
    } catch (const cv::Exception &) {
        return {};
    }
}

// Every page of a multi-page TIFF, one at a time (OpenCV reads those from files only).
QList<EnhancedJpeg> tiffPages(const QByteArray &bytes, int count)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tambrel-import-XXXXXX.tif"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw FormatException(QStringLiteral("This image could not be decoded."));
    const std::string path = QFile::encodeName(file.fileName()).toStdString();
    QList<EnhancedJpeg> pages;
    for (int i = 0; i < count; ++i) {
        std::vector<cv::Mat> mats;
        try {
            cv::imreadmulti(path, mats, i, 1, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception &) {
            mats.clear();
        }
        if (mats.size() != 1)
            throw FormatException(QStringLiteral("This image could not be decoded."));
        pages.append(pageOf(std::move(mats.front())));
    }
    return pages;
}

} // namespace

bool ImageToPdf::looksLikeImage(const QByteArray &bytes)
{
    return ImagePdfWriter::isJpeg(bytes) || isPng(bytes) || isBmp(bytes) || isTiff(bytes) || isWebp(bytes);
}

QByteArray ImageToPdf::convert(const QByteArray &picture)
{
    const bool jpeg = ImagePdfWriter::isJpeg(picture);
    if (jpeg) {
        std::optional<JpegFrame> frame;
        try {
            frame = ImagePdfWriter::jpegFrame(picture);
        } catch (const StateError &) {
        }
        if (frame && exifOrientation(picture) <= 1 && frame->precision == 8
            && (frame->components == 1 || frame->components == 3)) {
            checkPixelCap({frame->width, frame->height});
            if (jpegIsWhole(picture))
                return ImagePdfWriter::build({{picture, frame->width, frame->height, false, std::nullopt}});
        }
    }
    if (isTiff(picture)) {
        const auto sizes = tiffPageSizes(picture);
        if (!sizes)
            throw FormatException(QStringLiteral("This image could not be decoded."));
        if (sizes->size() > maxPages)
            throw FormatException(QStringLiteral("This TIFF has more than %1 pages.").arg(maxPages));
        for (const PixelSize &s : *sizes)
            checkPixelCap(s);
        if (sizes->size() > 1)
            return ImagePdfWriter::build(tiffPages(picture, int(sizes->size())));
    } else {
        const auto size = declaredSize(picture);
        if (!size)
            throw FormatException(QStringLiteral("This image could not be decoded."));
        checkPixelCap(*size);
    }
    // A JPEG decoded in colour comes out turned upright by its EXIF orientation.
    return ImagePdfWriter::build({pageOf(decode(picture, jpeg ? cv::IMREAD_COLOR : cv::IMREAD_UNCHANGED))});
}

void ImageToPdf::checkPdfOpens(const QByteArray &pdf)
{
    try {
        PdfStructureCheck::check(pdf);
    } catch (const PdfRefusedException &e) {
        refuse(e);
    }
    struct Open {
        explicit Open(QByteArray b) : bytes(std::move(b)), buffer(&bytes) {}
        QByteArray bytes;
        QBuffer buffer;
        QPdfDocument document;
    };
    QMutexLocker lock(&pdfiumMutex());
    auto open = std::make_unique<Open>(pdf);
    open->buffer.open(QIODevice::ReadOnly);
    open->document.load(&open->buffer);
    const auto status = open->document.status();
    const auto error = open->document.error();
    const int pages = open->document.pageCount();
    open.reset();
    lock.unlock();
    if (status != QPdfDocument::Status::Ready) {
        if (error == QPdfDocument::Error::IncorrectPassword || error == QPdfDocument::Error::UnsupportedSecurityScheme)
            throw FormatException(QStringLiteral("This PDF is protected by a password and cannot be opened."));
        AppLog::warn(QStringLiteral("import: PDFium could not open a PDF that qpdf reads (error %1)").arg(int(error)));
        throw FormatException(QStringLiteral("This PDF is damaged and cannot be opened."));
    }
    if (pages <= 0)
        throw FormatException(QStringLiteral("This PDF has no pages."));
    if (pages > PdfLimits().maxPages)
        refuse(PdfStructureCheck::tooManyPages(PdfLimits().maxPages, QStringLiteral("PDFium counts %1 pages").arg(pages)));
}

QCoro::Task<AdmittedFile> ImageToPdf::admit(QString name, QByteArray bytes)
{
    if (bytes.isEmpty())
        throw FormatException(QStringLiteral("The file is empty."));
    try {
        PdfStructureCheck::checkSize(bytes.size());
    } catch (const PdfRefusedException &e) {
        refuse(e);
    }
    if (isPdf(bytes)) {
        co_await onWorker([bytes] { checkPdfOpens(bytes); });
        co_return AdmittedFile{bytes, name};
    }
    if (!looksLikeImage(bytes))
        throw FormatException(QStringLiteral("This file is not a PDF or an image."));
    // The worker takes the only reference to the picture and drops it, so a
    // large one is not freed on this thread.
    QByteArray pdf = co_await onWorker([input = std::move(bytes)]() mutable {
        QByteArray out = convert(input);
        input = QByteArray();
        return out;
    });
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    co_return AdmittedFile{std::move(pdf), name + QStringLiteral(".pdf")};
}
