/*
 * Draws sheet-music test pages with OpenCV and turns finished page streams and PDFs back into
 * pixels, levels or messages that can be compared. Pages start as BGR matrices, which can be
 * tilted and then packed into BGRA bytes. In the other direction, a compressed 4-bit stream
 * becomes a grey matrix, and a PDF is checked by qpdf, drawn by Qt or measured page by page
 * through the render service. The functions share no state; failures come back as a null image or
 * a text in some and as an exception in others.
 */
#include "support/enhance_fixtures.h"

#include "core/pdf/pdf_render_service.h"
#include "features/home/enhance/page_bitmap.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryFile>

#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace fixtures {

cv::Mat staffPage(int w, int h, int paper, int ink)
{
    cv::Mat page(h, w, CV_8UC3, cv::Scalar(paper, paper, paper));
    const cv::Scalar colour(ink, ink, ink);
    const int left = w / 10;
    const int right = w - w / 10;
    // The floors keep small pages legible: below 320 pixels high the gap stays 4, and below 1800
    // the lines stay 2 thick.
    const int gap = std::max(h / 80, 4);
    const int thickness = std::max(h / 600, 2);
    // A staff is 4 gaps tall and the next starts 9 gaps down, leaving 5 blank. At h = 1600 the gap
    // is 20, so staves start at 200, 380 and so on to 1280.
    for (int top = h / 8; top + 5 * gap < h - h / 8; top += 9 * gap) {
        for (int l = 0; l < 5; ++l)
            cv::line(page, {left, top + l * gap}, {right, top + l * gap}, colour, thickness);
        for (int x = left + 3 * gap; x < right - gap; x += 5 * gap)
            cv::ellipse(page, {x, top + ((x / gap) % 5) * gap}, {gap * 2 / 3, gap / 2}, -20, 0, 360, colour, -1);
    }
    return page;
}

// Keeps the page's size, so corners turned outside it are cut off, and the areas uncovered are
// pure white even when the paper is darker.
cv::Mat rotated(const cv::Mat &bgr, double degrees)
{
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(bgr.cols / 2.0f, bgr.rows / 2.0f), degrees, 1.0);
    cv::Mat out;
    cv::warpAffine(bgr, out, m, bgr.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    return out;
}

QByteArray toBgra(const cv::Mat &image)
{
    cv::Mat bgra;
    cv::cvtColor(image, bgra, image.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
    // The matrix cvtColor has just allocated has no padding between rows, so one copy of 4 bytes a
    // pixel takes it whole.
    return QByteArray(reinterpret_cast<const char *>(bgra.data), qsizetype(bgra.total() * 4));
}

cv::Mat decodeGray4(const QByteArray &stream, int w, int h)
{
    const size_t r = size_t((w + 1) / 2);
    // Each row is one filter byte plus two pixels a byte, rounded up: w = 5 and h = 2 need 2 * (3
    // + 1) = 8 bytes.
    std::vector<unsigned char> raw(size_t(h) * (r + 1));
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())) != Z_OK
        || size != raw.size())
        throw std::runtime_error("not a zlib stream of the expected size");
    cv::Mat grey(h, w, CV_8U);
    // The row above the first counts as zeros, as PNG's "up" filter expects.
    std::vector<unsigned char> prev(r, 0), cur(r);
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = raw.data() + size_t(y) * (r + 1);
        for (size_t k = 0; k < r; ++k) {
            const unsigned char d = row[1 + k];
            switch (row[0]) {
            case 0: cur[k] = d; break;
            case 1: cur[k] = static_cast<unsigned char>(d + (k ? cur[k - 1] : 0)); break;
            case 2: cur[k] = static_cast<unsigned char>(d + prev[k]); break;
            default: throw std::runtime_error("unexpected filter type");
            }
        }
        for (int x = 0; x < w; ++x) {
            const unsigned char b = cur[size_t(x / 2)];
            // The left pixel is in the high half; times 17 spreads 0..15 over 0..255, so 0xA3
            // gives 170 and 51.
            grey.at<uchar>(y, x) = uchar(((x % 2) ? (b & 15) : (b >> 4)) * 17);
        }
        prev = cur;
    }
    return grey;
}

int percentile(const cv::Mat &grey, double q)
{
    std::vector<uchar> v(grey.begin<uchar>(), grey.end<uchar>());
    std::sort(v.begin(), v.end());
    // Ten values with q = 0.5 give index 5; q = 1 would give 10 and is held to 9. q must not be
    // negative.
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
}

QString qpdfProblems(const QByteArray &pdf)
{
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("cannot write a temporary file");
    file.write(pdf);
    // qpdf reads the file from another process, so buffered bytes must be written out first.
    file.flush();
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), file.fileName()});
    if (!qpdf.waitForFinished(60000))
        return QStringLiteral("qpdf did not run");
    const QString output = QString::fromUtf8(qpdf.readAll());
    if (qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0 || output.contains(QStringLiteral("WARNING")))
        return output;
    return {};
}

QImage renderPdfPage(const QByteArray &pdf, int page, int w, int h, int *pageCount)
{
    QByteArray data = pdf;
    // The document reads from the buffer while drawing, so data and buffer are declared first and
    // outlive it.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready)
        return {};
    // Set once the document has loaded, even if drawing then fails; untouched when loading fails.
    if (pageCount)
        *pageCount = doc.pageCount();
    QImage image = doc.render(page, QSize(w, h));
    if (image.isNull())
        return {};
    // Parts the page leaves unpainted can be transparent; over white they compare as paper.
    QImage onWhite(image.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, image);
    painter.end();
    return onWhite;
}

QList<PageAnalysis> measuredPages(const QByteArray &pdf, PdfRenderService *renderer)
{
    // Captures nothing: a coroutine's parameters live in its own frame, while captures would stay
    // in the lambda object.
    auto measure = [](QByteArray bytes, PdfRenderService *service) -> QCoro::Task<QList<PageAnalysis>> {
        const PdfDocumentInfo doc = co_await service->openDocument(std::move(bytes), RenderPriority::Background);
        QList<PageAnalysis> out;
        try {
            for (int i = 0; i < doc.pageCount(); ++i) {
                // Fractions are dropped: 595.28 by 841.89 is drawn at 595 by 841, stretched to
                // fit.
                const QSize size(int(doc.pageSizes[i].width()), int(doc.pageSizes[i].height()));
                const PageBitmap page = PageBitmap::fromImage(
                    co_await service->renderPage(doc.id, i, size, RenderPriority::Background, RenderFit::Stretch));
                if (page.isNull())
                    throw std::runtime_error("a page did not draw");
                out << PageEnhancer::analysePage(page.bgra, page.width, page.height);
            }
        } catch (...) {
            // Closes the document before passing the error on, so a failed page does not leave it
            // open in the service.
            service->closeDocument(doc.id);
            throw;
        }
        service->closeDocument(doc.id);
        co_return out;
    };
    Outcome<QList<PageAnalysis>> outcome = outcomeOf(measure(pdf, renderer));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return *outcome.value;
}

QString describe(const PageAnalysis &a)
{
    // Each arg() fills the lowest-numbered place left, so the calls must follow the order of the
    // text.
    return QStringLiteral("skew %1, paper level %2, ink level %3, white %4, margin %5, mark level %6")
        .arg(a.skewDegrees)
        .arg(a.paperLevel)
        .arg(a.inkLevel)
        .arg(a.whiteFraction)
        .arg(a.marginFraction)
        .arg(a.markLevel);
}

} // namespace fixtures
