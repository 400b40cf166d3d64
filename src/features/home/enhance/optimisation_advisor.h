// Decides whether cleaning a chart would help: every page rendered at 72 dpi
// (a straight page on pure white paper that is not digital there once more at
// 144 dpi, where that can change the verdict), measured on a worker and
// classed as born digital, improvable or neither.
#pragma once

#include "features/home/enhance/chart_optimisation_store.h"
#include "features/home/enhance/page_enhancer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>

class PdfRenderService;

// What a page is drawn for: the whole measure at one pixel per point, or the
// closer look at two, which asks only whether the page is digital.
enum class PageLook { Whole, Closer };

class OptimisationAdvisor {
public:
    static bool isDigital(const PageAnalysis &a);
    // The white share and the ink of a digital page, whatever its tilt.
    static bool tonesAreDigital(const PageAnalysis &a);
    static bool isImprovable(const PageAnalysis &a);
    // A page measured at one pixel per point on pure white paper, straight
    // but not digital, is measured again at two pixels per point, and is
    // digital when that measure is.
    static bool needsCloserLook(const PageAnalysis &a);
    // Whether that closer look can change the chart's verdict: on an
    // improvable page, or while every page before it was digital.
    static bool closerLookCounts(const PageAnalysis &a, bool improvable, bool allDigitalSoFar);
    // Whether a page's skew can change its class or its closer look, given
    // its tones (the skew and margins of `tones` are not read).
    static bool skewCounts(const PageAnalysis &tones);
    // Throws when the document cannot be opened, and when it has pages but
    // none of them rendered (such a chart gets no verdict, so it is asked
    // about again later).
    // The pages are drawn by `renderer`; PdfRenderServiceGone when it goes
    // while the analysis runs.
    static QCoro::Task<OptimiseVerdict> analyse(QByteArray pdf, QPointer<PdfRenderService> renderer);
};
