// The clean-up steps run in a fixed order (straighten, whiten, stretch the
// contrast, trim); all measuring works on reduced copies so that a 225-dpi page
// only meets per-pixel operations at full size.
#include "features/home/enhance/page_enhancer.h"

#include "core/exceptions/app_exception.h"
#include "core/util/workers.h"
#include "features/home/enhance/gray4_encoder.h"
#include "features/home/enhance/image_codecs.h"

#include <QElapsedTimer>

#include <opencv2/imgcodecs.hpp> // flag values only
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

void checkBgraSize(const QByteArray &bgra, int w, int h)
{
    const qint64 expected = qint64(w) * qint64(h) * 4;
    if (w <= 0 || h <= 0 || qint64(bgra.size()) != expected)
        throw StateError(QStringLiteral("bgra buffer is %1 bytes, expected %2 (%3x%4)")
                             .arg(bgra.size())
                             .arg(std::max<qint64>(expected, 0))
                             .arg(w)
                             .arg(h));
}

// The bytes seen as a four-channel matrix, without a copy; the byte count is
// checked before the bytes are looked at.
cv::Mat wrapBgra(const QByteArray &bgra, int w, int h)
{
    checkBgraSize(bgra, w, h);
    return cv::Mat(h, w, CV_8UC4, const_cast<char *>(bgra.constData()));
}

cv::Mat bgrOf(const cv::Mat &bgra)
{
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// Runs f(firstRow, endRow) over bands of rows on OpenCV's threads. The bands
// are a few dozen rows each so that a page splits into enough pieces for every
// thread without paying for one task per row.
template <typename F>
void forRowBands(int rows, F &&f)
{
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range &r) { f(r.start, r.end); },
                      std::max(1.0, double(rows) / 32.0));
}

// The grey channel of a page whose blue, green and red agree in every pixel
// (a grey scan, a black-and-white chart); empty as soon as one pixel has
// colour. Scanned charts are nearly always neutral, and every step of the
// clean-up treats the three channels alike, so such a page can go through in
// one channel and come out with the bytes the three would give.
cv::Mat neutralGreyOf(const cv::Mat &bgra)
{
    cv::Mat grey(bgra.rows, bgra.cols, CV_8U);
    std::atomic<bool> neutral{true};
    forRowBands(bgra.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1 && neutral.load(std::memory_order_relaxed); ++y) {
            const uchar *src = bgra.ptr<uchar>(y);
            uchar *dst = grey.ptr<uchar>(y);
            std::uint32_t spread = 0;
            for (int x = 0; x < bgra.cols; ++x) {
                std::uint32_t p;
                std::memcpy(&p, src + 4 * size_t(x), 4);
                // Low byte blue ^ green, next byte green ^ red; alpha is ignored.
                spread |= (p ^ (p >> 8)) & 0xFFFFu;
                dst[x] = uchar(p);
            }
            if (spread)
                neutral.store(false, std::memory_order_relaxed);
        }
    });
    if (!neutral.load())
        return {};
    return grey;
}

struct Scaled {
    cv::Mat image;
    double scale = 1.0;
};

// cv::resize by a factor, never to an empty size: a page 1 point wide and
// 100,000 long still has a column after an eighth.
void resizeBy(const cv::Mat &src, cv::Mat &dst, double s, int interpolation)
{
    const int w = cvRound(src.cols * s), h = cvRound(src.rows * s);
    if (w >= 1 && h >= 1)
        cv::resize(src, dst, cv::Size(), s, s, interpolation);
    else
        cv::resize(src, dst, cv::Size(std::max(1, w), std::max(1, h)), 0, 0, interpolation);
}

Scaled downscaleForAnalysis(const cv::Mat &image, int n)
{
    const int longer = std::max(image.cols, image.rows);
    if (n >= longer)
        return {image, 1.0};
    const double scale = double(n) / double(longer);
    cv::Mat out;
    resizeBy(image, out, scale, cv::INTER_AREA);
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

// The first level up to `top` at which the count from level 0 reaches
// `target`; 255 when it never does.
int levelReaching(const std::vector<float> &hist, double target, int top)
{
    double sum = 0;
    for (int level = 0; level <= top; ++level) {
        sum += double(std::llround(hist[level]));
        if (sum >= target)
            return level;
    }
    return 255;
}

int percentileOf(const std::vector<float> &hist, double pixels, double q)
{
    return levelReaching(hist, std::floor(pixels * q), 255);
}

int brightPercentile(const cv::Mat &grey, double q)
{
    return percentileOf(histogram(grey), double(grey.rows) * double(grey.cols), q);
}

// The 1st percentile of the pixels below 254, counted as `percentileOf`
// counts (at least one pixel); 255 when there are none.
int markPercentileOf(const std::vector<float> &hist)
{
    double marks = 0;
    for (int level = 0; level < 254; ++level)
        marks += double(std::llround(hist[level]));
    if (marks <= 0)
        return 255;
    return levelReaching(hist, std::max(1.0, std::floor(marks * 0.01)), 253);
}

double fractionAtLeastOf(const std::vector<float> &hist, double pixels)
{
    if (pixels <= 0)
        return 0;
    return (double(hist[254]) + double(hist[255])) / pixels;
}

// A colour that each grey level of a neutral page has turned into, 256 of
// them. The contrast stretch's Lab round trip leaves a few levels a unit off
// neutral, so a stretched grey page is `colours` looked up by its grey channel
// rather than a grey page.
struct Tint {
    cv::Mat colours; // 1 x 256, CV_8UC3
    cv::Mat luma;    // 1 x 256, CV_8U: COLOR_BGR2GRAY of `colours`
    int spread = 0;  // the largest difference between two channels of one colour
};

// The page between the steps: either three channels, or (for a neutral page)
// the one grey channel that all three would hold, optionally through a tint.
struct Page {
    cv::Mat bgr;
    cv::Mat grey;
    std::optional<Tint> tint;

    bool isGrey() const { return !grey.empty(); }
    const cv::Mat &image() const { return isGrey() ? grey : bgr; }
};

cv::Mat colourOf(const cv::Mat &grey, const Tint &tint)
{
    cv::Mat out(grey.size(), CV_8UC3);
    const uchar *table = tint.colours.ptr<uchar>(0);
    forRowBands(grey.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar *src = grey.ptr<uchar>(y);
            uchar *dst = out.ptr<uchar>(y);
            for (int x = 0; x < grey.cols; ++x) {
                const uchar *c = table + 3 * size_t(src[x]);
                dst[3 * x] = c[0];
                dst[3 * x + 1] = c[1];
                dst[3 * x + 2] = c[2];
            }
        }
    });
    return out;
}

// The grey version of the page as COLOR_BGR2GRAY gives it. For a neutral page
// that is the grey channel itself (the converter's weights add up to one
// exactly), for a tinted one the tint's own luma.
cv::Mat greyOf(const Page &page)
{
    if (!page.isGrey()) {
        cv::Mat grey;
        cv::cvtColor(page.bgr, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
    if (!page.tint)
        return page.grey;
    cv::Mat grey;
    cv::LUT(page.grey, page.tint->luma, grey);
    return grey;
}

// Turns a neutral page into three channels, for the steps that cannot keep
// the tint aside.
void toColour(Page &page)
{
    if (!page.isGrey())
        return;
    if (page.tint)
        page.bgr = colourOf(page.grey, *page.tint);
    else
        cv::cvtColor(page.grey, page.bgr, cv::COLOR_GRAY2BGR);
    page.grey.release();
    page.tint.reset();
}

// Works on a grey or a three-channel image alike: the reduced copy of a
// neutral page is the one channel of the reduced three (INTER_AREA treats the
// channels alike) and its grey version is itself.
std::optional<double> estimateSkewDegrees(const cv::Mat &image)
{
    cv::Mat work = image;
    if (image.cols >= 501) {
        const double s = 500.0 / double(image.cols);
        resizeBy(image, work, s, cv::INTER_AREA);
    }
    cv::Mat grey;
    if (work.channels() == 3)
        cv::cvtColor(work, grey, cv::COLOR_BGR2GRAY);
    else
        grey = work;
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

// Straightening comes first, so the page is never tinted here. `turn` is the
// rotation applied (2 x 3), empty when the page is not turned.
double deskewOrSame(cv::Mat &image, cv::Mat &turn)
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
    turn = m;
    return *estimate;
}

// The pixels of an image of `size` that took some of the white fill of the
// corners a turn uncovered, for an image scaled from the turned page by
// `scaleX` and `scaleY` (255 where filled). A reduced copy's pixels gather several of the
// page's, so there the mark spreads by one pixel to catch every one touched.
cv::Mat filledCorners(const cv::Mat &turn, cv::Size size, double scaleX, double scaleY)
{
    cv::Mat m = turn.clone();
    m.at<double>(0, 1) *= scaleX / scaleY;
    m.at<double>(1, 0) *= scaleY / scaleX;
    m.at<double>(0, 2) *= scaleX;
    m.at<double>(1, 2) *= scaleY;
    cv::Mat page;
    cv::warpAffine(cv::Mat(size, CV_8UC1, cv::Scalar(255)), page, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
    cv::Mat filled = page < 255;
    if (scaleX != 1.0 || scaleY != 1.0)
        cv::dilate(filled, filled, cv::Mat());
    return filled;
}

// Gives every marked pixel the value of its nearest unmarked one (by steps
// to the side, up or down), so that the white corners of a turned page do not
// count as its paper: on a dark scan they would lift the paper's level near
// the edges and leave grey bands there after the division.
void fillFromNearestPaper(cv::Mat &image, const cv::Mat &marked)
{
    CV_Assert(image.size() == marked.size() && image.isContinuous() && marked.isContinuous());
    const int n = image.rows * image.cols;
    const size_t pixel = image.elemSize();
    std::vector<int> queue;
    queue.reserve(size_t(n));
    std::vector<uchar> done(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        if (!marked.data[i]) {
            done[size_t(i)] = 1;
            queue.push_back(i);
        }
    }
    if (queue.empty())
        return;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int i = queue[head];
        const int x = i % image.cols;
        const int y = i / image.cols;
        const int next[4] = {x > 0 ? i - 1 : -1, x + 1 < image.cols ? i + 1 : -1, y > 0 ? i - image.cols : -1,
                             y + 1 < image.rows ? i + image.cols : -1};
        for (const int j : next) {
            if (j < 0 || done[size_t(j)])
                continue;
            done[size_t(j)] = 1;
            std::memcpy(image.data + size_t(j) * pixel, image.data + size_t(i) * pixel, pixel);
            queue.push_back(j);
        }
    }
}

cv::Mat backgroundKernel(double v)
{
    int k = roundInt(v);
    if (k % 2 == 0)
        k += 1;
    k = std::max(k, 3);
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
}

// Per channel, so a grey image and a three-channel one go the same way.
// `turn` (may be empty) is the straightening's rotation: the corners it
// filled white take the nearest paper as their background, so the paper next
// to them comes out as white as the rest.
void whiten(cv::Mat &image, const cv::Mat &turn)
{
    cv::Mat background;
    if (image.cols >= 64) {
        cv::Mat small;
        resizeBy(image, small, 0.125, cv::INTER_AREA);
        if (!turn.empty())
            fillFromNearestPaper(small, filledCorners(turn, small.size(), double(small.cols) / image.cols,
                                                      double(small.rows) / image.rows));
        const cv::Mat kernel = backgroundKernel(double(small.cols) / 15.0);
        cv::morphologyEx(small, background, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        small.release();
        cv::resize(background, background, image.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        const cv::Mat kernel = backgroundKernel(double(image.cols) / 20.0);
        cv::Mat paper = image;
        if (!turn.empty()) {
            paper = image.clone();
            fillFromNearestPaper(paper, filledCorners(turn, image.size(), 1.0, 1.0));
        }
        cv::morphologyEx(paper, background, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    }
    // In place and in bands: the division is per pixel, and OpenCV runs it on
    // one thread otherwise.
    forRowBands(image.rows, [&](int y0, int y1) {
        cv::Mat band = image.rowRange(y0, y1);
        cv::divide(band, background.rowRange(y0, y1), band, 275.4);
    });
}

// OpenCV fills its Lab tables on the first conversion of the process (about a
// tenth of a second). Filling them once behind a guard also keeps the first
// conversions of two workers from filling them at the same time.
void ensureLabTables()
{
    static const bool ready = [] {
        const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(128, 128, 128));
        cv::Mat lab, back;
        cv::cvtColor(pixel, lab, cv::COLOR_BGR2Lab);
        cv::cvtColor(lab, back, cv::COLOR_Lab2BGR);
        return true;
    }();
    (void)ready;
}

// The lightness table of the stretch from the page's lightness channel; none
// when the page is too dark to stretch.
std::optional<cv::Mat> stretchTable(const cv::Mat &lightness)
{
    const int p90 = brightPercentile(downscaleForAnalysis(lightness, 640).image, 0.9);
    const double black = 0.35 * p90;
    const double range = 0.98 * p90 - black;
    if (!(range > 1))
        return std::nullopt;
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = uchar(std::clamp(roundInt((i - black) / range * 255.0), 0, 255));
    return table;
}

// Replaces channel 0 of a three-channel image by table[channel 0].
void mapFirstChannel(cv::Mat &image, const cv::Mat &table)
{
    const uchar *t = table.ptr<uchar>(0);
    forRowBands(image.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *p = image.ptr<uchar>(y);
            for (int x = 0; x < image.cols; ++x)
                p[3 * x] = t[p[3 * x]];
        }
    });
}

void stretchContrastColour(cv::Mat &image)
{
    ensureLabTables();
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    std::optional<cv::Mat> table;
    {
        cv::Mat lightness;
        cv::extractChannel(lab, lightness, 0);
        table = stretchTable(lightness);
    }
    if (table)
        mapFirstChannel(lab, *table);
    // Back into the page's own buffer; the round trip happens with or without
    // a stretch.
    cv::cvtColor(lab, image, cv::COLOR_Lab2BGR);
}

// A neutral page has only 256 colours, so the whole Lab round trip (and the
// stretch between) is worked out once per grey level by the same converter and
// then looked up. The lightness channel still has to be the page's own for the
// percentile, since the reduced copy averages lightness, not grey.
void stretchContrastGrey(Page &page)
{
    ensureLabTables();
    cv::Mat ramp(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i)
        ramp.at<cv::Vec3b>(i) = cv::Vec3b(uchar(i), uchar(i), uchar(i));
    cv::Mat rampLab;
    cv::cvtColor(ramp, rampLab, cv::COLOR_BGR2Lab);
    std::optional<cv::Mat> table;
    {
        cv::Mat lightnessOfLevel;
        cv::extractChannel(rampLab, lightnessOfLevel, 0);
        cv::Mat lightness;
        cv::LUT(page.grey, lightnessOfLevel, lightness);
        table = stretchTable(lightness);
    }
    if (table)
        mapFirstChannel(rampLab, *table);
    Tint tint;
    cv::cvtColor(rampLab, tint.colours, cv::COLOR_Lab2BGR);
    cv::cvtColor(tint.colours, tint.luma, cv::COLOR_BGR2GRAY);
    for (int i = 0; i < 256; ++i) {
        const cv::Vec3b c = tint.colours.at<cv::Vec3b>(i);
        const int hi = std::max({c[0], c[1], c[2]});
        const int lo = std::min({c[0], c[1], c[2]});
        tint.spread = std::max(tint.spread, hi - lo);
    }
    if (tint.spread == 0) {
        cv::Mat level;
        cv::extractChannel(tint.colours, level, 0);
        cv::LUT(page.grey, level, page.grey);
        return;
    }
    page.tint = std::move(tint);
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

// Resizes a region of the page. A tinted page becomes three channels first
// (the resize of the looked-up colours is not the looked-up resize). An
// untinted grey page stays grey, except that the cubic filter runs on three
// channels: its one-channel code sums in another order and can land a unit
// apart on rare pixels.
void resizeRegion(Page &page, const cv::Rect &region, cv::Size size, int interpolation)
{
    if (page.isGrey() && (page.tint || interpolation == cv::INTER_CUBIC)) {
        const bool tinted = page.tint.has_value();
        cv::Mat colour;
        if (tinted)
            colour = colourOf(page.grey(region), *page.tint);
        else
            cv::cvtColor(page.grey(region), colour, cv::COLOR_GRAY2BGR);
        page.grey.release();
        page.tint.reset();
        cv::Mat resized;
        cv::resize(colour, resized, size, 0, 0, interpolation);
        colour.release();
        if (tinted) {
            page.bgr = resized;
        } else {
            cv::extractChannel(resized, page.grey, 0);
        }
        return;
    }
    cv::Mat &image = page.isGrey() ? page.grey : page.bgr;
    cv::Mat resized;
    cv::resize(image(region), resized, size, 0, 0, interpolation);
    image = resized;
}

cv::Rect autocropAspect(Page &page, int targetW, int targetH)
{
    const int width = page.image().cols;
    const int height = page.image().rows;
    const std::optional<cv::Rect> box = contentBox(greyOf(page));
    if (!box) {
        if (width != targetW || height != targetH)
            resizeRegion(page, cv::Rect(0, 0, width, height), cv::Size(targetW, targetH), cv::INTER_AREA);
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
    resizeRegion(page, crop, cv::Size(targetW, targetH), cw >= targetW ? cv::INTER_AREA : cv::INTER_CUBIC);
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

// A grey page has no colour. Through a tint its channels differ by at most
// `spread`; the reduced copy averages with weights that add up to one, so a
// pixel of it differs by at most spread + 1 after rounding, and only
// differences above 25 count. A tint that strays further (none does) is
// looked at in three channels.
bool hasMeaningfulColour(Page &page)
{
    if (page.isGrey() && page.tint && page.tint->spread + 1 > 25)
        toColour(page);
    if (!page.isGrey())
        return hasMeaningfulColour(page.bgr);
    return false;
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
    Page page;
    PageTransform transform;
};

Processed processToBgr(const QByteArray &bgra, int w, int h, EnhanceOptions options, int targetW, int targetH,
                       PageEnhancer::StepTimes *times, PageEnhancer::GreyPages greyPages)
{
    Processed out;
    {
        const cv::Mat wrapped = wrapBgra(bgra, w, h);
        if (greyPages == PageEnhancer::GreyPages::OneChannel)
            out.page.grey = neutralGreyOf(wrapped);
        if (!out.page.isGrey())
            out.page.bgr = bgrOf(wrapped);
    }
    Page &page = out.page;
    double applied = 0;
    cv::Rect crop(0, 0, w, h);
    cv::Mat turn;
    if (options.deskew) {
        StepTimer t(times ? &times->deskew : nullptr);
        applied = deskewOrSame(page.isGrey() ? page.grey : page.bgr, turn);
    }
    if (options.whiten) {
        StepTimer t(times ? &times->whiten : nullptr);
        whiten(page.isGrey() ? page.grey : page.bgr, turn);
    }
    if (options.contrast) {
        StepTimer t(times ? &times->contrast : nullptr);
        if (page.isGrey())
            stretchContrastGrey(page);
        else
            stretchContrastColour(page.bgr);
    }
    if (options.trim) {
        StepTimer t(times ? &times->trim : nullptr);
        crop = autocropAspect(page, targetW, targetH);
    }
    out.transform = {applied, w, h, crop.x, crop.y, crop.width, crop.height, page.image().cols, page.image().rows};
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
                                         std::optional<int> targetW, std::optional<int> targetH, StepTimes *times,
                                         GreyPages greyPages)
{
    const int tw = targetW.value_or(w);
    const int th = targetH.value_or(h);
    if (options.trim && (tw <= 0 || th <= 0))
        throw StateError(QStringLiteral("target size %1x%2 is not a page size").arg(tw).arg(th));
    Processed processed = processToBgr(bgra, w, h, options, tw, th, times, greyPages);
    StepTimer t(times ? &times->encode : nullptr);
    Page &page = processed.page;
    const int width = page.image().cols;
    const int height = page.image().rows;
    if (hasMeaningfulColour(page)) {
        std::vector<uchar> jpeg;
        bool ok = false;
        try {
            ok = image_codecs::encode(".jpg", page.bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
        } catch (const cv::Exception &) {
            // Reported as a failed encode just below.
            ok = false;
        }
        if (!ok)
            throw StateError(QStringLiteral("OpenCV imencode failed to encode the enhanced page"));
        page.bgr.release();
        return {QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())), width, height,
                false, processed.transform};
    }
    cv::Mat grey = greyOf(page);
    page = {};
    if (!grey.isContinuous())
        grey = grey.clone();
    // The encoder only reads the bytes: no copy.
    const QByteArray greyBytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(grey.data), qsizetype(grey.total()));
    return {Gray4Encoder::encode(greyBytes, width, height), width, height, true, processed.transform};
}

void PageEnhancer::prepare()
{
    ensureLabTables();
}

QCoro::Task<EnhancedJpeg> PageEnhancer::enhanceBgraToJpeg(QByteArray bgra, int w, int h, EnhanceOptions options,
                                                          std::optional<int> targetW, std::optional<int> targetH)
{
    co_return co_await onWorker([bgra = std::move(bgra), w, h, options, targetW, targetH]() {
        return processToJpeg(bgra, w, h, options, targetW, targetH, nullptr);
    });
}

namespace {
// The tones of the page always; the skew (the dearest part, a line search)
// when `wantSkew` asks for it given the tones; the margins when `margins`.
PageAnalysis analyseBgra(const QByteArray &bgra, int w, int h, const std::function<bool(const PageAnalysis &)> &wantSkew,
                         bool margins)
{
    cv::Mat grey;
    cv::Mat bgr;
    {
        const cv::Mat wrapped = wrapBgra(bgra, w, h);
        grey = neutralGreyOf(wrapped);
        if (grey.empty()) {
            bgr = bgrOf(wrapped);
            cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        }
    }
    PageAnalysis a;
    // One count serves both percentiles and the white share.
    const auto hist = histogram(grey);
    const double pixels = double(grey.rows) * double(grey.cols);
    a.paperLevel = percentileOf(hist, pixels, 0.9);
    a.inkLevel = percentileOf(hist, pixels, 0.01);
    a.whiteFraction = fractionAtLeastOf(hist, pixels);
    a.markLevel = markPercentileOf(hist);
    if (!wantSkew || wantSkew(a)) {
        if (const auto skew = estimateSkewDegrees(bgr.empty() ? grey : bgr))
            a.skewDegrees = std::abs(*skew);
    }
    bgr.release();
    if (margins) {
        if (const auto box = contentBox(grey))
            a.marginFraction = 1.0 - double(box->width) * double(box->height) / (double(w) * double(h));
    }
    return a;
}
} // namespace

PageAnalysis PageEnhancer::analysePage(const QByteArray &bgra, int w, int h)
{
    return analyseBgra(bgra, w, h, {}, true);
}

PageAnalysis PageEnhancer::analysePage(const QByteArray &bgra, int w, int h,
                                       const std::function<bool(const PageAnalysis &)> &wantSkew)
{
    return analyseBgra(bgra, w, h, wantSkew, true);
}

PageAnalysis PageEnhancer::analyseTones(const QByteArray &bgra, int w, int h,
                                        const std::function<bool(const PageAnalysis &)> &wantSkew)
{
    return analyseBgra(bgra, w, h, wantSkew, false);
}
