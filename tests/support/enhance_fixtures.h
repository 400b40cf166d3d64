// Drawn pages and decoders for the chart clean-up tests: staff-like pages,
// BGRA wrapping, a reader for our 4-bit grey streams and PDF checks.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "features/home/enhance/page_enhancer.h"

#include <QCoro/QCoroTask>
#include <opencv2/core.hpp>

#include <exception>
#include <optional>

class PdfRenderService;

namespace fixtures {

// A white page of w x h with groups of five long horizontal lines and a few
// note heads, in `ink` on `paper`.
cv::Mat staffPage(int w, int h, int paper = 255, int ink = 0);
// Rotated about the centre by `degrees` (counter-clockwise), white corners.
cv::Mat rotated(const cv::Mat &bgr, double degrees);
QByteArray toBgra(const cv::Mat &bgrOrGrey);
// Reverses the PNG predictors of a 4-bit grey stream back to 8-bit grey.
cv::Mat decodeGray4(const QByteArray &stream, int w, int h);
int percentile(const cv::Mat &grey, double q);
// `qpdf --check` on the bytes; returns its output when it fails, empty when clean.
QString qpdfProblems(const QByteArray &pdf);
// Renders page `page` of the PDF at w x h onto white; null when it cannot.
QImage renderPdfPage(const QByteArray &pdf, int page, int w, int h, int *pageCount = nullptr);

// Runs a task to its end in a nested event loop and hands back its value or
// its exception (QCoro::waitFor never returns when the task throws).
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};
namespace detail {
template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> out;
    try {
        out.value.emplace(co_await std::move(task));
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}
} // namespace detail
template <typename T>
Outcome<T> outcomeOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(detail::capture<T>(std::move(task)));
}

// Every page of the PDF drawn as the optimisation advisor draws it (one pixel
// per point) and measured; throws when the PDF does not open or a page does
// not draw.
QList<PageAnalysis> measuredPages(const QByteArray &pdf, PdfRenderService *renderer);
// The measurements in words, for a failure message.
QString describe(const PageAnalysis &a);

} // namespace fixtures
