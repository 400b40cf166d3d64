// Cleans one rendered page bitmap for the optimised copy of a chart, and
// measures a rendered page for the optimisation advisor. Stateless: every call
// owns its matrices and may run on any worker.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct EnhanceOptions {
    bool deskew = true;
    bool whiten = true;
    bool contrast = true;
    bool trim = true;

    static constexpr EnhanceOptions allOn() { return {true, true, true, true}; }
    static constexpr EnhanceOptions allOff() { return {false, false, false, false}; }
    bool anyOn() const { return deskew || whiten || contrast || trim; }
    friend bool operator==(const EnhanceOptions &, const EnhanceOptions &) = default;
};

// The geometry applied to one page: rotation, crop from the rotated image and
// the final size.
struct PageTransform {
    double skew = 0;
    int sw = 0;
    int sh = 0;
    int cx = 0;
    int cy = 0;
    int cw = 0;
    int ch = 0;
    int ow = 0;
    int oh = 0;

    static PageTransform identity(int w, int h) { return {0, w, h, 0, 0, w, h, w, h}; }
    // Keys in field order.
    QString toJsonText() const;
    friend bool operator==(const PageTransform &, const PageTransform &) = default;
};

QString encodePageTransforms(const QList<PageTransform> &transforms);

// One page image for the image PDF writer: a JPEG file, or a 4-bit grey
// stream when isGray4 is set.
struct EnhancedJpeg {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    bool isGray4 = false;
    std::optional<PageTransform> transform;
};

// A page's measurements: grey levels 0..255, fractions 0..1.
struct PageAnalysis {
    double skewDegrees = 0;    // |estimated skew|, 0 without an estimate
    int paperLevel = 0;        // 90th percentile of the page
    int inkLevel = 0;          // 1st percentile of the page
    double whiteFraction = 0;  // share at 254 or 255
    double marginFraction = 0; // 1 - content box / page, 0 without a box
    // 1st percentile of the marks alone (the pixels below 254, soft edges
    // included); 255 on a page without marks. Where little of a page is
    // solid (thin lines drawn at one pixel per point come out grey), the
    // page's own 1st percentile lands on grey edges even when the marks are
    // black at their core; this level still finds the black.
    int markLevel = 255;
};

class PageEnhancer {
public:
    // `bgra` holds w*h*4 bytes, rows top to bottom without padding. The
    // targets only matter with trim on and default to w and h.
    static EnhancedJpeg processToJpeg(const QByteArray &bgra, int w, int h, EnhanceOptions options,
                                      std::optional<int> targetW = {}, std::optional<int> targetH = {});
    // The same as one job on a worker.
    static QCoro::Task<EnhancedJpeg> enhanceBgraToJpeg(QByteArray bgra, int w, int h, EnhanceOptions options,
                                                       std::optional<int> targetW = {},
                                                       std::optional<int> targetH = {});
    static PageAnalysis analysePage(const QByteArray &bgra, int w, int h);
    // The same, but the skew (a line search, the dearest part) only where
    // `wantSkew` asks for it given the tones; 0 otherwise.
    static PageAnalysis analysePage(const QByteArray &bgra, int w, int h,
                                    const std::function<bool(const PageAnalysis &)> &wantSkew);
    // The tones alone (paper, ink, marks, white share), and the skew only
    // where `wantSkew` asks for it given them; the margins stay 0. A look
    // that only asks whether a page is digital needs no more.
    static PageAnalysis analyseTones(const QByteArray &bgra, int w, int h,
                                     const std::function<bool(const PageAnalysis &)> &wantSkew);
    // Does the one-time set-up of the contrast stretch (OpenCV's colour
    // tables); the first stretch does it otherwise. Safe on any thread.
    static void prepare();

    // Wall time of each step of one processToJpeg call, in milliseconds (the
    // benchmark reads it; a step that is off stays 0).
    struct StepTimes {
        double deskew = 0;
        double whiten = 0;
        double contrast = 0;
        double trim = 0;
        double encode = 0;
    };
    // A page whose pixels are all neutral grey goes through the steps in its
    // one grey channel; ThreeChannels sends it the way a colour page goes.
    // Both give the same bytes (the second is there to show that).
    enum class GreyPages { OneChannel, ThreeChannels };
    static EnhancedJpeg processToJpeg(const QByteArray &bgra, int w, int h, EnhanceOptions options,
                                      std::optional<int> targetW, std::optional<int> targetH,
                                      StepTimes *times, GreyPages greyPages = GreyPages::OneChannel);
};
