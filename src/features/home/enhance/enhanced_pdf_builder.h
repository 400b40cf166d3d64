// Builds the optimised copy of a chart: every page rendered, cleaned on a
// worker and written into a new image PDF, one page at a time.
#pragma once

#include "features/home/enhance/page_enhancer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

class PdfRenderService;

struct EnhancedPdfResult {
    QByteArray pdf;
    int pageCount = 0;
    QList<PageTransform> transforms;
};

class EnhancedPdfBuilder {
public:
    static constexpr double pixelsPerPoint = 225.0 / 72.0;
    static constexpr double trimOversampling = 1.3;
    // No page is rendered above this many pixels: A3 at 225 dpi, oversampled
    // for trimming, fits with room to spare; a larger page is rendered at the
    // largest scale within it.
    static constexpr qint64 maxPagePixels = 24'000'000;

    // What one page cost, for the benchmark.
    struct PageReport {
        double renderMs = 0;
        PageEnhancer::StepTimes steps;
        int renderedWidth = 0;
        int renderedHeight = 0;
        qsizetype imageBytes = 0;
    };

    // The pages are drawn by `renderer`; PdfRenderServiceGone when it goes
    // while the build runs.
    static QCoro::Task<EnhancedPdfResult> build(QByteArray source, EnhanceOptions options,
                                                QPointer<PdfRenderService> renderer,
                                                QList<PageReport> *reports = nullptr);
    static QCoro::Task<QByteArray> assemblePdf(QList<EnhancedJpeg> pages);
};
