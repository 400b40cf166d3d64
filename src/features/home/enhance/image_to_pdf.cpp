// Pictures become one PDF page each at 1 point per pixel. A JPEG that a PDF
// reader shows as it stands is embedded unchanged; every other picture is
// decoded, composited onto white and encoded like a cleaned page with every
// clean-up off. Sizes are read from the headers before anything is decoded.
#include "features/home/enhance/image_to_pdf.h"

#include "core/diagnostics/app_log.h"
#include "core/pdf/pdf_render_service.h"
#include "core/pdf/pdf_structure_check.h"
#include "core/util/workers.h"
#include "features/home/enhance/image_codecs.h"
#include "features/home/enhance/image_headers.h"
#include "features/home/enhance/image_pdf_writer.h"
#include "features/home/enhance/page_enhancer.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QPdfDocument>

#include <opencv2/imgcodecs.hpp> // flag values only
#include <opencv2/imgproc.hpp>

#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The refusal's sentence for the user; what the PDF library said goes to the log.
[[noreturn]] void refuse(const PdfRefusedException &e)
{
    if (!e.detail().isEmpty())
        AppLog::warn(lcImport, QStringLiteral("refused a PDF: %1").arg(e.detail()));
    throw FormatException(e.message());
}

using namespace ImageHeaders;

bool isPdf(const QByteArray &b) { return b.startsWith("%PDF-"); }

[[noreturn]] void damagedImage(const QString &detail)
{
    AppLog::warn(lcImport, QStringLiteral("refused a damaged picture: %1").arg(detail));
    throw FormatException(QStringLiteral("This image is damaged and cannot be imported."));
}

// TurboJPEG's view of a JPEG: its header, and a decode of the whole stream.
// libjpeg only warns of data that ends early or does not fill the frame, and
// fills the rest with grey; such a warning refuses the file. The decode runs at
// an eighth of the size: the entropy-coded data is read whole all the same.
class TurboJpeg {
public:
    TurboJpeg() : m_handle(tjInitDecompress())
    {
        if (!m_handle)
            throw StateError(QStringLiteral("the JPEG decoder could not start"));
    }
    ~TurboJpeg() { tjDestroy(m_handle); }
    TurboJpeg(const TurboJpeg &) = delete;
    TurboJpeg &operator=(const TurboJpeg &) = delete;

    struct Header {
        int width = 0;
        int height = 0;
        int colorspace = 0;
    };
    // None when TurboJPEG cannot read the header (for example a 12-bit JPEG).
    std::optional<Header> header(const QByteArray &jpeg)
    {
        Header h;
        int subsamp = 0;
        if (tjDecompressHeader3(m_handle, data(jpeg), size(jpeg), &h.width, &h.height, &subsamp, &h.colorspace) == 0)
            return h;
        // A warning (stray bytes before a marker) still gives the header; the
        // whole read below judges whether it costs pixels.
        if (tjGetErrorCode(m_handle) == TJERR_WARNING && h.width > 0 && h.height > 0)
            return h;
        return std::nullopt;
    }
    void checkWhole(const QByteArray &jpeg, const Header &h)
    {
        const tjscalingfactor eighth{1, 8};
        const int w = TJSCALED(h.width, eighth), hh = TJSCALED(h.height, eighth);
        const bool cmyk = h.colorspace == TJCS_CMYK || h.colorspace == TJCS_YCCK;
        const int format = cmyk ? TJPF_CMYK : TJPF_GRAY;
        std::vector<unsigned char> out(size_t(w) * size_t(hh) * size_t(tjPixelSize[format]));
        if (tjDecompress2(m_handle, data(jpeg), size(jpeg), out.data(), w, 0, hh, format, TJFLAG_LIMITSCANS) == 0)
            return;
        const QString message = QString::fromUtf8(tjGetErrorStr2(m_handle));
        if (tjGetErrorCode(m_handle) != TJERR_WARNING || losesPixels(message))
            damagedImage(message);
        // Stray bytes between segments, an unknown colour transform and the
        // like: every pixel is there and viewers show it as it stands.
        AppLog::breadcrumb(lcImport, QStringLiteral("JPEG admitted with a warning: %1").arg(message));
    }

private:
    // libjpeg's warnings of data that ends early (which a frame larger than
    // its data also gives) or is corrupt mid-scan: the rest of the picture is
    // grey. libjpeg keeps the text of the first warning only.
    static bool losesPixels(const QString &warning)
    {
        if (warning.contains(QLatin1String("premature end"), Qt::CaseInsensitive))
            return true;
        return warning.startsWith(QLatin1String("Corrupt JPEG data"))
               && !warning.contains(QLatin1String("extraneous bytes before marker"));
    }
    static const unsigned char *data(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
    static unsigned long size(const QByteArray &b) { return static_cast<unsigned long>(b.size()); }
    tjhandle m_handle;
};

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
    // A view of the picture's bytes, not a copy: the decoder only reads them.
    const cv::Mat data(1, int(bytes.size()), CV_8UC1, const_cast<char *>(bytes.constData()));
    try {
        return image_codecs::decode(data, flags);
    } catch (const cv::Exception &) {
        // An empty image: the caller refuses it as a damaged picture.
        return {};
    }
}

// A TIFF read by libtiff straight from memory: no chart byte is ever
// written to a file outside the encrypted database.
class MemoryTiff {
public:
    explicit MemoryTiff(const QByteArray &bytes) : m_bytes(bytes)
    {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options)
            throw StateError(QStringLiteral("the TIFF decoder could not start"));
        // No single buffer of libtiff's own above what the pixel cap allows.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, ImageToPdf::maxPixels * 8);
        TIFFOpenOptionsSetErrorHandlerExtR(options, &MemoryTiff::onError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &MemoryTiff::onWarning, this);
        m_tiff = TIFFClientOpenExt("picture", "rm", this, &MemoryTiff::read, &MemoryTiff::write, &MemoryTiff::seek,
                                   &MemoryTiff::close, &MemoryTiff::size, &MemoryTiff::map, &MemoryTiff::unmap, options);
        TIFFOpenOptionsFree(options);
        if (!m_tiff)
            damagedImage(m_error.isEmpty() ? QStringLiteral("libtiff could not open it") : m_error);
    }
    ~MemoryTiff() { TIFFClose(m_tiff); }
    MemoryTiff(const MemoryTiff &) = delete;
    MemoryTiff &operator=(const MemoryTiff &) = delete;

    // The size of every page, walking the directory chain (libtiff stops at a loop).
    QList<PixelSize> pageSizes()
    {
        QList<PixelSize> pages;
        if (!TIFFSetDirectory(m_tiff, 0))
            damagedImage(m_error);
        do {
            if (pages.size() >= ImageToPdf::maxPages)
                throw FormatException(QStringLiteral("This TIFF has more than %1 pages.").arg(ImageToPdf::maxPages));
            uint32_t w = 0, h = 0;
            if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &h))
                damagedImage(QStringLiteral("page %1 has no size").arg(pages.size() + 1));
            pages.append(PixelSize{w, h});
        } while (TIFFReadDirectory(m_tiff));
        if (!m_error.isEmpty())
            damagedImage(m_error);
        return pages;
    }

    // Page `index` as blue, green, red on white. libtiff hands out every
    // layout (grey, palette, 16-bit, CMYK, alpha) as 8-bit RGBA with the
    // colour already multiplied by alpha.
    EnhancedJpeg page(int index, PixelSize size)
    {
        if (!TIFFSetDirectory(m_tiff, tdir_t(index)))
            damagedImage(m_error);
        char why[1024] = {};
        if (!TIFFRGBAImageOK(m_tiff, why)) {
            AppLog::warn(lcImport, QStringLiteral("TIFF layout not supported: %1").arg(QString::fromUtf8(why)));
            throw FormatException(QStringLiteral("This image could not be decoded."));
        }
        const qint64 n = size.w * size.h;
        std::vector<uint32_t> raster(static_cast<size_t>(n));
        if (!TIFFReadRGBAImageOriented(m_tiff, uint32_t(size.w), uint32_t(size.h), raster.data(), ORIENTATION_TOPLEFT, 1)
            || !m_error.isEmpty())
            damagedImage(m_error.isEmpty() ? QStringLiteral("page %1 could not be read").arg(index + 1) : m_error);
        QByteArray bgra(qsizetype(n * 4), Qt::Uninitialized);
        auto *dst = reinterpret_cast<uchar *>(bgra.data());
        for (qint64 i = 0; i < n; ++i) {
            const uint32_t px = raster[size_t(i)];
            const unsigned white = 255u - TIFFGetA(px);
            dst[0] = uchar(std::min(255u, TIFFGetB(px) + white));
            dst[1] = uchar(std::min(255u, TIFFGetG(px) + white));
            dst[2] = uchar(std::min(255u, TIFFGetR(px) + white));
            dst[3] = 255;
            dst += 4;
        }
        raster = {};
        return PageEnhancer::processToJpeg(bgra, int(size.w), int(size.h), EnhanceOptions::allOff());
    }

private:
    static MemoryTiff *self(thandle_t h) { return static_cast<MemoryTiff *>(h); }
    static tmsize_t read(thandle_t h, void *buf, tmsize_t n)
    {
        MemoryTiff *t = self(h);
        const qint64 left = qint64(t->m_bytes.size()) - t->m_pos;
        const qint64 count = std::max<qint64>(0, std::min<qint64>(n, left));
        if (count > 0)
            std::memcpy(buf, t->m_bytes.constData() + t->m_pos, size_t(count));
        t->m_pos += count;
        return tmsize_t(count);
    }
    static tmsize_t write(thandle_t, void *, tmsize_t) { return 0; }
    static toff_t seek(thandle_t h, toff_t off, int whence)
    {
        MemoryTiff *t = self(h);
        qint64 base = whence == SEEK_CUR ? t->m_pos : whence == SEEK_END ? qint64(t->m_bytes.size()) : 0;
        const qint64 target = base + qint64(off);
        if (target < 0 || off > toff_t(std::numeric_limits<qint64>::max()))
            return toff_t(-1);
        t->m_pos = target;
        return toff_t(target);
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return toff_t(self(h)->m_bytes.size()); }
    static int map(thandle_t h, void **base, toff_t *size)
    {
        *base = const_cast<char *>(self(h)->m_bytes.constData());
        *size = toff_t(self(h)->m_bytes.size());
        return 1;
    }
    static void unmap(thandle_t, void *, toff_t) {}
    static int onError(TIFF *, void *user, const char *module, const char *fmt, va_list ap)
    {
        auto *t = static_cast<MemoryTiff *>(user);
        if (t->m_error.isEmpty())
            t->m_error = QString::fromUtf8(module ? module : "libtiff") + QStringLiteral(": ") + QString::vasprintf(fmt, ap);
        return 1;
    }
    // Warnings (unknown tags and the like) leave the pictures readable.
    static int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    const QByteArray &m_bytes;
    qint64 m_pos = 0;
    TIFF *m_tiff = nullptr;
    QString m_error;
};

} // namespace

bool ImageToPdf::looksLikeImage(const QByteArray &bytes)
{
    return ImagePdfWriter::isJpeg(bytes) || isPng(bytes) || isBmp(bytes) || isTiff(bytes) || isWebp(bytes);
}

QByteArray ImageToPdf::convert(const QByteArray &picture)
{
    if (ImagePdfWriter::isJpeg(picture)) {
        TurboJpeg decoder;
        const auto header = decoder.header(picture);
        if (!header)
            throw FormatException(QStringLiteral("This image could not be decoded."));
        checkPixelCap({header->width, header->height});
        decoder.checkWhole(picture, *header);
        const bool threeOrOne = header->colorspace == TJCS_YCbCr || header->colorspace == TJCS_RGB
                                || header->colorspace == TJCS_GRAY;
        if (threeOrOne && exifOrientation(picture) <= 1)
            return ImagePdfWriter::build({{picture, header->width, header->height, false, std::nullopt}});
        // Decoded in colour, a JPEG comes out turned upright by its EXIF orientation.
        return ImagePdfWriter::build({pageOf(decode(picture, cv::IMREAD_COLOR))});
    }
    if (isTiff(picture)) {
        MemoryTiff tiff(picture);
        const QList<PixelSize> sizes = tiff.pageSizes();
        for (const PixelSize &s : sizes)
            checkPixelCap(s);
        QList<EnhancedJpeg> pages;
        for (int i = 0; i < sizes.size(); ++i)
            pages.append(tiff.page(i, sizes[i]));
        return ImagePdfWriter::build(pages);
    }
    const auto size = declaredSize(picture);
    if (!size)
        throw FormatException(QStringLiteral("This image could not be decoded."));
    checkPixelCap(*size);
    return ImagePdfWriter::build({pageOf(decode(picture, cv::IMREAD_UNCHANGED))});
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
        AppLog::warn(lcImport, QStringLiteral("PDFium could not open a PDF that qpdf reads (error %1)").arg(int(error)));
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
        QByteArray out;
        try {
            out = convert(input);
        } catch (const FormatException &) {
            throw;
        } catch (...) {
            // A decoder's or encoder's own words are for the log, not the notice.
            AppLog::warn(lcImport, QStringLiteral("could not convert a picture"), std::current_exception());
            throw FormatException(QStringLiteral("This image could not be converted into a chart."));
        }
        input = QByteArray();
        return out;
    });
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    co_return AdmittedFile{std::move(pdf), name + QStringLiteral(".pdf")};
}
