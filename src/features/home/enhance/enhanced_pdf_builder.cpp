// Pages go strictly one after the other, so a build holds at most one page
// bitmap and one clean-up job; only the compressed page images stay until the
// PDF is written.
#include "features/home/enhance/enhanced_pdf_builder.h"

#include "core/exceptions/app_exception.h"
#include "core/pdf/pdf_render_service.h"
#include "core/util/workers.h"
#include "features/home/enhance/image_pdf_writer.h"
#include "features/home/enhance/page_bitmap.h"

#include <QElapsedTimer>

#include <cmath>

// Runs to its end without suspending, so the whole file is put together on the thread that calls
// it. An empty list makes ImagePdfWriter::build throw.
QCoro::Task<QByteArray> EnhancedPdfBuilder::assemblePdf(QList<EnhancedJpeg> pages)
{
    co_return ImagePdfWriter::build(pages);
}

QCoro::Task<EnhancedPdfResult> EnhancedPdfBuilder::build(QByteArray source, EnhanceOptions options,
                                                         QPointer<PdfRenderService> renderer,
                                                         QList<PageReport> *reports)
{
    // Opened before the try block: if this fails there is no document to close. From the next line
    // on, both ways out close it.
    const PdfDocumentInfo doc =
        co_await stillServing(renderer).openDocument(std::move(source), RenderPriority::Background);
    try {
        // The one-time set-up of the contrast stretch runs on a worker while
        // the first page renders, rather than after it.
        if (options.contrast)
            (void)QtConcurrent::run(workerPool(), [] { PageEnhancer::prepare(); });
        const int n = doc.pageCount();
        // Trimmed pages are rendered 1.3 times larger in each direction. A 612x792 point page
        // gives w = 612 * 3.125 * 1.3 = 2486.25 and h = 3217.5, about 8 million pixels, while the
        // target size tw x th stays at 1913x2475.
        const double k = options.trim ? trimOversampling : 1.0;
        QList<EnhancedJpeg> images;
        images.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QSizeF points = doc.pageSizes[i];
            double w = points.width() * pixelsPerPoint * k;
            double h = points.height() * pixelsPerPoint * k;
            double tw = std::lround(points.width() * pixelsPerPoint);
            double th = std::lround(points.height() * pixelsPerPoint);
            // One factor scales both the render size and the target size, so a page over the pixel
            // limit keeps the same ratio between them.
            const double f = capScale(w, h, maxPagePixels);
            w *= f;
            h *= f;
            tw = std::max(1.0, std::round(tw * f));
            th = std::max(1.0, std::round(th * f));

            QElapsedTimer timer;
            timer.start();
            PageBitmap bitmap;
            if (w >= 1 && h >= 1) {
                const QImage image = co_await stillServing(renderer).renderPage(
                    doc.id, i, QSize(int(w), int(h)), RenderPriority::Background, RenderFit::Stretch);
                bitmap = PageBitmap::fromImage(image);
            }
            // Also reached when a side came out below one pixel, since nothing was rendered then.
            // One bad page ends the whole build, so no PDF with a page missing is returned.
            if (bitmap.isNull())
                throw StateError(QStringLiteral("Rendering page %1 of the source PDF failed").arg(i + 1));
            PageReport report;
            // Wall time around the awaited render, so it includes any wait for the renderer and
            // the conversion into a PageBitmap.
            report.renderMs = double(timer.nsecsElapsed()) / 1e6;
            report.renderedWidth = bitmap.width;
            report.renderedHeight = bitmap.height;

            // Both stay empty without trimming, and the enhancer is then given no target size.
            std::optional<int> targetW, targetH;
            if (options.trim) {
                targetW = int(tw);
                targetH = int(th);
            }
            EnhancedJpeg page;
            if (reports) {
                // The pixels are moved into the job and not copied. The report took its sizes from
                // the bitmap beforehand, and only this branch collects step times.
                auto result = co_await onWorker([bgra = std::move(bitmap.bgra), bw = bitmap.width, bh = bitmap.height,
                                                 options, targetW, targetH]() {
                    PageEnhancer::StepTimes times;
                    EnhancedJpeg out = PageEnhancer::processToJpeg(bgra, bw, bh, options, targetW, targetH, &times);
                    return std::make_pair(out, times);
                });
                page = std::move(result.first);
                report.steps = result.second;
                report.imageBytes = page.bytes.size();
                reports->append(report);
            } else {
                page = co_await PageEnhancer::enhanceBgraToJpeg(std::move(bitmap.bgra), bitmap.width, bitmap.height,
                                                                options, targetW, targetH);
            }
            images.append(std::move(page));
        }
        QList<PageTransform> transforms;
        transforms.reserve(images.size());
        // Has to run before the images are moved into assemblePdf. A page without a transform gets
        // the identity for its own size, so the list holds one entry a page, in page order.
        for (const EnhancedJpeg &image : images)
            transforms.append(image.transform.value_or(PageTransform::identity(image.width, image.height)));
        QByteArray pdf = co_await assemblePdf(std::move(images));
        // The QPointer is null once the renderer has been destroyed; there is nothing left to
        // close it with then.
        if (renderer)
            renderer->closeDocument(doc.id);
        co_return EnhancedPdfResult{std::move(pdf), n, std::move(transforms)};
    } catch (...) {
        if (renderer)
            renderer->closeDocument(doc.id);
        throw;
    }
}
