#include "features/home/enhance/optimisation_advisor.h"

#include "core/exceptions/app_exception.h"
#include "core/pdf/pdf_render_service.h"
#include "core/util/async.h"
#include "core/util/workers.h"
#include "features/home/enhance/enhanced_pdf_builder.h"
#include "features/home/enhance/page_bitmap.h"

#include <optional>

namespace {
// The page drawn at `size` pixels for the advisor; a null image when it draws
// nothing.
QCoro::Task<QImage> drawPage(QPointer<PdfRenderService> renderer, int documentId, int page, QSizeF size)
{
    if (size.width() < 1 || size.height() < 1)
        co_return QImage();
    try {
        co_return co_await stillServing(renderer).renderPage(documentId, page,
                                                             QSize(int(size.width()), int(size.height())),
                                                             RenderPriority::Background, RenderFit::Stretch);
    } catch (const PdfRenderException &) {
        // Counted as a page that draws nothing.
        co_return QImage();
    }
}

// A drawn page measured on a worker; none when nothing was drawn. The bytes
// are read there, where the renderer left them: a copy on the user-interface
// thread cost a long chart's analysis a page-sized memcpy a page on the
// thread that turns the reader's pages.
QCoro::Task<std::optional<PageAnalysis>> measureDrawn(QImage image, PageLook look)
{
    if (image.isNull())
        co_return std::nullopt;
    co_return co_await onWorker([image = std::move(image), look]() -> std::optional<PageAnalysis> {
        const PageBitmap bitmap = PageBitmap::viewOf(image);
        if (bitmap.isNull())
            return std::nullopt;
        if (look == PageLook::Closer)
            return PageEnhancer::analyseTones(bitmap.bgra, bitmap.width, bitmap.height, [](const PageAnalysis &a) {
                return OptimisationAdvisor::tonesAreDigital(a);
            });
        return PageEnhancer::analysePage(bitmap.bgra, bitmap.width, bitmap.height, [](const PageAnalysis &a) {
            return OptimisationAdvisor::skewCounts(a);
        });
    });
}
} // namespace

// Mostly pure white paper, true black ink, no tilt. The ink is true black
// when the darkest 1 % of the page is, or, on a page where little is solid
// (an engraving's thin staff lines, stems and hollow notes come out grey at
// one pixel per point), the darkest 1 % of its marks. A scan's faded ink is
// grey at its darkest too.
bool OptimisationAdvisor::isDigital(const PageAnalysis &a)
{
    return tonesAreDigital(a) && a.skewDegrees < 0.25;
}

bool OptimisationAdvisor::tonesAreDigital(const PageAnalysis &a)
{
    const bool blackInk = a.inkLevel <= 8 || a.markLevel <= 8;
    return a.whiteFraction >= 0.8 && blackInk;
}

bool OptimisationAdvisor::isImprovable(const PageAnalysis &a)
{
    return a.skewDegrees > 0.75 || a.paperLevel < 245 || a.inkLevel > 25 || a.marginFraction > 0.06;
}

// Pure white paper and no tilt, but grey ink or too little white at one pixel
// per point: either a scan's faded ink, or strokes thinner than a pixel (small
// print) that come out grey however black they are drawn, with a grey fringe
// that takes up the white. Drawn twice as fine, drawn print is black on white,
// while a scan's faded ink stays as grey as it was.
bool OptimisationAdvisor::needsCloserLook(const PageAnalysis &a)
{
    return !isDigital(a) && a.paperLevel >= 254 && a.skewDegrees < 0.25;
}

// A page whose tones are not digital and make it improvable whatever its
// tilt (grey paper, or grey ink on paper that is not pure white) gets no
// closer look either: its skew changes nothing. At 90 % of the pixels below
// 245 the white share is at most a tenth, so such paper is never digital.
bool OptimisationAdvisor::skewCounts(const PageAnalysis &tones)
{
    const bool improvableByTones = tones.paperLevel < 245 || tones.inkLevel > 25;
    return tonesAreDigital(tones) || tones.paperLevel >= 254 || !improvableByTones;
}

// The closer look can only turn a page digital. That takes it out of the
// improved pages where it is improvable, and keeps a born-digital verdict
// possible while every page before it was digital; on a page that is
// neither, its answer changes nothing, and drawing a page at four times the
// pixels is most of what a long chart's analysis costs.
bool OptimisationAdvisor::closerLookCounts(const PageAnalysis &a, bool improvable, bool allDigitalSoFar)
{
    return needsCloserLook(a) && (improvable || allDigitalSoFar);
}

QCoro::Task<OptimiseVerdict> OptimisationAdvisor::analyse(QByteArray pdf, QPointer<PdfRenderService> renderer)
{
    const PdfDocumentInfo doc =
        co_await stillServing(renderer).openDocument(std::move(pdf), RenderPriority::Background);
    try {
        const int n = doc.pageCount();
        // One pixel per point, within the builder's pixel budget.
        const auto wholeSize = [&doc](int i) {
            const double w = doc.pageSizes[i].width();
            const double h = doc.pageSizes[i].height();
            const double f = capScale(w, h, EnhancedPdfBuilder::maxPagePixels);
            return QSizeF(w * f, h * f);
        };
        int digital = 0, improved = 0, rendered = 0;
        SharedTask<QImage> next;
        if (n > 0)
            next = SharedTask<QImage>::start(drawPage(renderer, doc.id, 0, wholeSize(0)));
        for (int i = 0; i < n; ++i) {
            const QSizeF size = wholeSize(i);
            QImage drawn = co_await next.wait();
            // The next page is drawn while this one is measured: the render
            // thread and a worker each do their half at the same time.
            if (i + 1 < n)
                next = SharedTask<QImage>::start(drawPage(renderer, doc.id, i + 1, wholeSize(i + 1)));
            const std::optional<PageAnalysis> a = co_await measureDrawn(std::move(drawn), PageLook::Whole);
            // A page that draws nothing counts, but is neither digital nor improved.
            if (!a)
                continue;
            ++rendered;
            bool isPageDigital = isDigital(*a);
            const bool improvable = isImprovable(*a);
            if (closerLookCounts(*a, improvable, digital == i)) {
                const double twice = capScale(2 * size.width(), 2 * size.height(), EnhancedPdfBuilder::maxPagePixels);
                const QSizeF closerSize(2 * size.width() * twice, 2 * size.height() * twice);
                const std::optional<PageAnalysis> closer =
                    co_await measureDrawn(co_await drawPage(renderer, doc.id, i, closerSize), PageLook::Closer);
                isPageDigital = closer && isDigital(*closer);
            }
            if (isPageDigital)
                ++digital;
            if (improvable && !isPageDigital)
                ++improved;
        }
        // A chart none of whose pages draws would be stored as "nothing to
        // improve" and never be measured again; failing leaves it unmeasured,
        // so a later look (with a renderer that copes) can still suggest.
        if (n > 0 && rendered == 0)
            throw StateError(QStringLiteral("none of the %1 pages of the chart could be rendered").arg(n));
        if (renderer)
            renderer->closeDocument(doc.id);
        const bool bornDigital = digital >= n;
        co_return OptimiseVerdict{n, bornDigital ? 0 : improved, bornDigital};
    } catch (...) {
        if (renderer)
            renderer->closeDocument(doc.id);
        throw;
    }
}
