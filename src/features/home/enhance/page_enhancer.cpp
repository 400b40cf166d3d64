// The clean-up steps run in a fixed order (straighten, whiten, stretch the
// contrast, trim); all measuring works on reduced copies so that a 225-dpi page
// only meets per-pixel operations at full size.
#include "features/home/enhance/page_enhancer.h"

#include "core/exceptions/app_exception.h"
#include "core/util/workers.h"
#include "features/home/enhance/gray4_encoder.h"

#include <QElapsedTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

// Half away from zero.
int roundInt(double v) { return int(std::lround(v)); }

QString jsonDouble(double v)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// Checks the byte count before the bytes are looked at as a matrix, and
// converts to BGR at once (alpha plays no part from here on).
cv::Mat wrapBgraAsBgr(const QByteArray &bgra, int w, int h)
{
    const qint64 expected = qint64(w) * qint64(h) * 4;
    if (w <= 0 || h <= 0 || qint64(bgra.size()) != expected)
        throw StateError(QStringLiteral("bgra buffer is %1 bytes, expected %2 (%3x%4)")
                             .arg(bgra.size())
                             .arg(std::max<qint64>(expected, 0))
                             .arg(w)
                             .arg(h));
    const cv::Mat wrapped(h, w, CV_8UC4, const_cast<char *>(bgra.constData()));
    cv::Mat bgr;
    cv::cvtColor(wrapped, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

struct Scaled {
    cv::Mat image;
    double scale = 1.0;
};

Scaled downscaleForAnalysis(const cv::Mat &image, int n)
{
    const int longer = std::max(image.cols, image.rows);
    if (n >= longer)
        return {image, 1.0};
    const double scale = double(n) / double(longer);
    cv::Mat out;
    cv::resize(image, out, cv::Size(), scale, scale, cv::INTER_AREA);
    return {out, scale};
}

std::vector<float> histogram(const cv::Mat &grey)
{
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    std::vector<float> out(256);
    for (int i = 0; i < 256; ++i)
        out[i] = hist.at<float>(i);
    return out;
}

int brightPercentile(const cv::Mat &grey, double q)
{
    const auto hist = histogram(grey);
    const double target = std::floor(double(grey.rows) * double(grey.cols) * q);
    double sum = 0;
    for (int level = 0; level < 256; ++level) {
        sum += double(std::llround(hist[level]));
        if (sum >= target)
            return level;
    }
    return 255;
}

double fractionAtLeast(const cv::Mat &grey)
{
    const double total = double(grey.rows) * double(grey.cols);
    if (total <= 0)
        return 0;
    const auto hist = histogram(grey);
    return (double(hist[254]) + double(hist[255])) / total;
}

std::optional<double> estimateSkewDegrees(const cv::Mat &bgr)
{
    cv::Mat work = bgr;
    if (bgr.cols >= 501) {
        const double s = 500.0 / double(bgr.cols);
        cv::resize(bgr, work, cv::Size(), s, s, cv::INTER_AREA);
    }
    cv::Mat grey;
    cv::cvtColor(work, grey, cv::COLOR_BGR2GRAY);
    work.release();
    cv::Mat binary;
    cv::adaptiveThreshold(grey, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 10);
    std::vector<cv::Vec4i> lines;
    cv::HoughLinesP(binary, lines, 1, CV_PI / 180, 80, 0.25 * grey.cols, 10);
    std::vector<double> angles;
    for (const auto &l : lines) {
        double angle = std::atan2(double(l[3] - l[1]), double(l[2] - l[0])) * 180.0 / CV_PI;
        if (angle > 90)
            angle -= 180;
        if (angle <= -90)
            angle += 180;
        if (std::abs(angle) <= 15)
            angles.push_back(angle);
    }
    if (angles.empty())
        return std::nullopt;
    std::sort(angles.begin(), angles.end());
    const size_t n = angles.size();
    if (n % 2 == 1)
        return angles[n / 2];
    return (angles[n / 2 - 1] + angles[n / 2]) / 2.0;
}

double deskewOrSame(cv::Mat &image)
{
    const auto estimate = estimateSkewDegrees(image);
    if (!estimate || *estimate == 0 || std::abs(*estimate) <= 0.75)
        return 0;
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(image.cols / 2.0), float(image.rows / 2.0)),
                                              *estimate, 1.0);
    cv::Mat rotated;
    cv::warpAffine(image, rotated, m, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(255, 255, 255, 255));
    image = rotated;
    return *estimate;
}

cv::Mat backgroundKernel(double v)
{
    int k = roundInt(v);
    if (k % 2 == 0)
        k += 1;
    k = std::max(k, 3);
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
}

void whiten(cv::Mat &image)
{
    cv::Mat background;
    if (image.cols >= 64) {
        cv::Mat small;
        cv::resize(image, small, cv::Size(), 0.125, 0.125, cv::INTER_AREA);
        const cv::Mat kernel = backgroundKernel(double(small.cols) / 15.0);
        cv::morphologyEx(small, background, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        small.release();
        cv::resize(background, background, image.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        const cv::Mat kernel = backgroundKernel(double(image.cols) / 20.0);
        cv::morphologyEx(image, background, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    }
    cv::Mat divided;
    cv::divide(image, background, divided, 275.4);
    image = divided;
}

void stretchContrast(cv::Mat &image)
{
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    image.release();
    std::vector<cv::Mat> channels;
    cv::split(lab, channels);
    lab.release();
    const int p90 = brightPercentile(downscaleForAnalysis(channels[0], 640).image, 0.9);
    const double black = 0.35 * p90;
    const double range = 0.98 * p90 - black;
    if (range > 1) {
        cv::Mat table(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            table.at<uchar>(i) = uchar(std::clamp(roundInt((i - black) / range * 255.0), 0, 255));
        cv::Mat stretched;
        cv::LUT(channels[0], table, stretched);
        channels[0] = stretched;
    }
    cv::merge(channels, lab);
    channels.clear();
    cv::cvtColor(lab, image, cv::COLOR_Lab2BGR);
}

std::optional<cv::Rect> contentBox(const cv::Mat &grey)
{
    const Scaled scaled = downscaleForAnalysis(grey, 1024);
    const cv::Mat &work = scaled.image;
    const double thr = 0.6 * brightPercentile(work, 0.9);
    cv::Mat ink;
    cv::threshold(work, ink, thr, 255, cv::THRESH_BINARY_INV);
    cv::Mat colSums;
    cv::Mat rowSums;
    cv::reduce(ink, colSums, 0, cv::REDUCE_SUM, CV_32S);
    cv::reduce(ink, rowSums, 1, cv::REDUCE_SUM, CV_32S);
    ink.release();
    const int ww = work.cols;
    const int wh = work.rows;
    std::vector<int> cols(ww);
    std::vector<int> rows(wh);
    for (int c = 0; c < ww; ++c)
        cols[c] = colSums.at<int>(0, c) / 255;
    for (int r = 0; r < wh; ++r)
        rows[r] = rowSums.at<int>(r, 0) / 255;

    const int colMin = std::max(roundInt(0.004 * wh), 8);
    const int rowMin = std::max(roundInt(0.004 * ww), 8);
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int c = 0; c < ww; ++c) {
        if (cols[c] >= colMin) {
            if (left < 0)
                left = c;
            right = c;
        }
    }
    for (int r = 0; r < wh; ++r) {
        if (rows[r] >= rowMin) {
            if (top < 0)
                top = r;
            bottom = r;
        }
    }
    if (left < 0 || top < 0)
        return std::nullopt;

    // Faint marks near the inked area (thin staff lines, dynamics) widen the
    // box, but nothing inside the outer 1.5 % counts: that is scanner edge.
    const int mx = std::max(roundInt(0.015 * ww), 2);
    for (int c = mx; c < ww - mx; ++c) {
        if (cols[c] > 2) {
            left = std::min(left, c);
            right = std::max(right, c);
        }
    }
    const int my = std::max(roundInt(0.015 * wh), 2);
    for (int r = my; r < wh - my; ++r) {
        if (rows[r] > 2) {
            top = std::min(top, r);
            bottom = std::max(bottom, r);
        }
    }

    const int W = grey.cols;
    const int H = grey.rows;
    const double f = scaled.scale >= 1 ? 1.0 : 1.0 / scaled.scale;
    const int x0 = std::clamp(int(std::floor(left * f)), 0, W - 1);
    const int y0 = std::clamp(int(std::floor(top * f)), 0, H - 1);
    const int x1 = std::clamp(int(std::ceil((right + 1) * f)) - 1, 0, W - 1);
    const int y1 = std::clamp(int(std::ceil((bottom + 1) * f)) - 1, 0, H - 1);
    const cv::Rect box(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    if (box.width <= 0 || box.height <= 0)
        return std::nullopt;
    return box;
}

cv::Rect autocropAspect(cv::Mat &image, int targetW, int targetH)
{
    const int width = image.cols;
    const int height = image.rows;
    std::optional<cv::Rect> box;
    {
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        box = contentBox(grey);
    }
    if (!box) {
        if (width != targetW || height != targetH) {
            cv::Mat resized;
            cv::resize(image, resized, cv::Size(targetW, targetH), 0, 0, cv::INTER_AREA);
            image = resized;
        }
        return {0, 0, width, height};
    }
    const int padX = roundInt(0.01 * width);
    const int padY = roundInt(0.01 * height);
    const int x0 = std::clamp(box->x - padX, 0, width - 1);
    const int y0 = std::clamp(box->y - padY, 0, height - 1);
    const int x1 = std::clamp(box->x + box->width + padX - 1, 0, width - 1);
    const int y1 = std::clamp(box->y + box->height + padY - 1, 0, height - 1);

    int cw = x1 - x0 + 1;
    int ch = y1 - y0 + 1;
    const double aspect = double(targetW) / double(targetH);
    if (double(cw) / double(ch) >= aspect)
        ch = roundInt(cw / aspect);
    else
        cw = roundInt(ch * aspect);
    cw = std::min(cw, width);
    ch = std::min(ch, height);

    int x = roundInt((x0 + x1) / 2.0 - cw / 2.0);
    int y = roundInt((y0 + y1) / 2.0 - ch / 2.0);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x + cw > width)
        x = width - cw;
    if (y + ch > height)
        y = height - ch;

    const cv::Rect crop(x, y, cw, ch);
    cv::Mat resized;
    cv::resize(image(crop), resized, cv::Size(targetW, targetH), 0, 0,
               cw >= targetW ? cv::INTER_AREA : cv::INTER_CUBIC);
    image = resized;
    return crop;
}

bool hasMeaningfulColour(const cv::Mat &bgr)
{
    const cv::Mat work = downscaleForAnalysis(bgr, 640).image;
    std::vector<cv::Mat> ch;
    cv::split(work, ch);
    cv::Mat bg, gr, rb;
    cv::absdiff(ch[0], ch[1], bg);
    cv::absdiff(ch[1], ch[2], gr);
    cv::absdiff(ch[2], ch[0], rb);
    cv::threshold(bg, bg, 25, 255, cv::THRESH_BINARY);
    cv::threshold(gr, gr, 25, 255, cv::THRESH_BINARY);
    cv::threshold(rb, rb, 25, 255, cv::THRESH_BINARY);
    cv::Mat mask;
    cv::bitwise_or(bg, gr, mask);
    cv::bitwise_or(mask, rb, mask);
    return double(cv::countNonZero(mask)) > 0.002 * double(work.cols) * double(work.rows);
}

class StepTimer {
public:
    explicit StepTimer(double *slot) : m_slot(slot) { m_timer.start(); }
    ~StepTimer()
    {
        if (m_slot)
            *m_slot = double(m_timer.nsecsElapsed()) / 1e6;
    }

private:
    double *m_slot;
    QElapsedTimer m_timer;
};

struct Processed {
    cv::Mat image;
    PageTransform transform;
};

Processed processToBgr(const QByteArray &bgra, int w, int h, EnhanceOptions options, int targetW, int targetH,
                       PageEnhancer::StepTimes *times)
{
    Processed out;
    out.image = wrapBgraAsBgr(bgra, w, h);
    double applied = 0;
    cv::Rect crop(0, 0, w, h);
    if (options.deskew) {
        StepTimer t(times ? &times->deskew : nullptr);
        applied = deskewOrSame(out.image);
    }
    if (options.whiten) {
        StepTimer t(times ? &times->whiten : nullptr);
        whiten(out.image);
    }
    if (options.contrast) {
        StepTimer t(times ? &times->contrast : nullptr);
        stretchContrast(out.image);
    }
    if (options.trim) {
        StepTimer t(times ? &times->trim : nullptr);
        crop = autocropAspect(out.image, targetW, targetH);
    }
    out.transform = {applied, w, h, crop.x, crop.y, crop.width, crop.height, out.image.cols, out.image.rows};
    return out;
}

} // namespace

QString PageTransform::toJsonText() const
{
    return QStringLiteral("{\"skew\":%1,\"sw\":%2,\"sh\":%3,\"cx\":%4,\"cy\":%5,\"cw\":%6,\"ch\":%7,\"ow\":%8,\"oh\":%9}")
        .arg(jsonDouble(skew))
        .arg(sw)
        .arg(sh)
        .arg(cx)
        .arg(cy)
        .arg(cw)
        .arg(ch)
        .arg(ow)
        .arg(oh);
}

QString encodePageTransforms(const QList<PageTransform> &transforms)
{
    QStringList parts;
    parts.reserve(transforms.size());
    for (const auto &t : transforms)
        parts << t.toJsonText();
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

EnhancedJpeg PageEnhancer::processToJpeg(const QByteArray &bgra, int w, int h, EnhanceOptions options,
                                         std::optional<int> targetW, std::optional<int> targetH)
{
    return processToJpeg(bgra, w, h, options, targetW, targetH, nullptr);
}

EnhancedJpeg PageEnhancer::processToJpeg(const QByteArray &bgra, int w, int h, EnhanceOptions options,
                                         std::optional<int> targetW, std::optional<int> targetH, StepTimes *times)
{
    const int tw = targetW.value_or(w);
    const int th = targetH.value_or(h);
    if (options.trim && (tw <= 0 || th <= 0))
        throw StateError(QStringLiteral("target size %1x%2 is not a page size").arg(tw).arg(th));
    Processed processed = processToBgr(bgra, w, h, options, tw, th, times);
    StepTimer t(times ? &times->encode : nullptr);
    const int width = processed.image.cols;
    const int height = processed.image.rows;
    if (hasMeaningfulColour(processed.image)) {
        std::vector<uchar> jpeg;
        bool ok = false;
        try {
            ok = cv::imencode(".jpg", processed.image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
        } catch (const cv::Exception &) {
            ok = false;
        }
        if (!ok)
            throw StateError(QStringLiteral("OpenCV imencode failed to encode the enhanced page"));
        processed.image.release();
        return {QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())), width, height,
                false, processed.transform};
    }
    cv::Mat grey;
    cv::cvtColor(processed.image, grey, cv::COLOR_BGR2GRAY);
    processed.image.release();
    const QByteArray greyBytes(reinterpret_cast<const char *>(grey.data), qsizetype(grey.total()));
    grey.release();
    return {Gray4Encoder::encode(greyBytes, width, height), width, height, true, processed.transform};
}

QCoro::Task<EnhancedJpeg> PageEnhancer::enhanceBgraToJpeg(QByteArray bgra, int w, int h, EnhanceOptions options,
                                                          std::optional<int> targetW, std::optional<int> targetH)
{
    co_return co_await onWorker([bgra = std::move(bgra), w, h, options, targetW, targetH]() {
        return processToJpeg(bgra, w, h, options, targetW, targetH, nullptr);
    });
}

PageAnalysis PageEnhancer::analysePage(const QByteArray &bgra, int w, int h)
{
    const cv::Mat bgr = wrapBgraAsBgr(bgra, w, h);
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    PageAnalysis a;
    if (const auto skew = estimateSkewDegrees(bgr))
        a.skewDegrees = std::abs(*skew);
    a.paperLevel = brightPercentile(grey, 0.9);
    a.inkLevel = brightPercentile(grey, 0.01);
    a.whiteFraction = fractionAtLeast(grey);
    if (const auto box = contentBox(grey))
        a.marginFraction = 1.0 - double(box->width) * double(box->height) / (double(w) * double(h));
    return a;
}
