#include "features/home/enhance/optimisation_advisor.h"

#include "core/exceptions/app_exception.h"
#include "core/pdf/pdf_render_service.h"
#include "core/util/workers.h"
#include "features/home/enhance/enhanced_pdf_builder.h"
#include "features/home/enhance/page_bitmap.h"

#include <optional>

namespace {
// The page drawn at `size` pixels and measured on a worker; none when it draws
// nothing.
QCoro::Task<std::optional<PageAnalysis>> measurePage(QPointer<PdfRenderService> renderer, int documentId, int page,
                                                     QSizeF size)
{
    if (size.width() < 1 || size.height() < 1)
        co_return std::nullopt;
    PageBitmap bitmap;
    try {
        bitmap = PageBitmap::fromImage(co_await stillServing(renderer).renderPage(
            documentId, page, QSize(int(size.width()), int(size.height())), RenderPriority::Background,
            RenderFit::Stretch));
    } catch (const PdfRenderException &) {
        // Counted as a page that draws nothing.
        co_return std::nullopt;
    }
    if (bitmap.isNull())
        co_return std::nullopt;
    co_return co_await onWorker([bgra = std::move(bitmap.bgra), bw = bitmap.width, bh = bitmap.height] {
        return PageEnhancer::analysePage(bgra, bw, bh);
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
    const bool blackInk = a.inkLevel <= 8 || a.markLevel <= 8;
    return a.whiteFraction >= 0.8 && blackInk && a.skewDegrees < 0.25;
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

QCoro::Task<OptimiseVerdict> OptimisationAdvisor::analyse(QByteArray pdf, QPointer<PdfRenderService> renderer)
{
    const PdfDocumentInfo doc =
        co_await stillServing(renderer).openDocument(std::move(pdf), RenderPriority::Background);
    try {
        const int n = doc.pageCount();
        int digital = 0, improved = 0, rendered = 0;
        for (int i = 0; i < n; ++i) {
            double w = doc.pageSizes[i].width();
            double h = doc.pageSizes[i].height();
            const double f = capScale(w, h, EnhancedPdfBuilder::maxPagePixels);
            w *= f;
            h *= f;
            const std::optional<PageAnalysis> a = co_await measurePage(renderer, doc.id, i, QSizeF(w, h));
            // A page that draws nothing counts, but is neither digital nor improved.
            if (!a)
                continue;
            ++rendered;
            bool isPageDigital = isDigital(*a);
            if (needsCloserLook(*a)) {
                const double twice = capScale(2 * w, 2 * h, EnhancedPdfBuilder::maxPagePixels);
                const std::optional<PageAnalysis> closer =
                    co_await measurePage(renderer, doc.id, i, QSizeF(2 * w * twice, 2 * h * twice));
                isPageDigital = closer && isDigital(*closer);
            }
            if (isPageDigital)
                ++digital;
            if (isImprovable(*a) && !isPageDigital)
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
