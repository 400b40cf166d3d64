// Builds the optimised copy of a chart and prints, per page and in total, what
// each stage cost. `--make-scan OUT.pdf [--from SRC.pdf] [--pnm OUT.pnm]`
// instead makes a realistic scanned page (the first page of a vector PDF
// rendered at 225 dpi, grey uneven paper, noise, a 2 degree tilt, JPEG) as a
// JPEG-in-PDF, and the same page as a PNM for other tools.
//
//   optimise_bench IN.pdf [--out OUT.pdf] [--options dwct] [--rounds N]
//   optimise_bench IN.pdf --analyse
//
// --rounds builds the copy N times in the one process: the first round also
// pays what a process pays once (OpenCV's colour tables, the renderer's start),
// the later ones show a page as the running application cleans it.
// --analyse runs the optimisation advisor over the chart instead and prints
// its verdict, time and the process's peak memory.
#include "bench_args.h"
#include "core/pdf/pdf_render_service.h"
#include "features/home/enhance/enhanced_pdf_builder.h"
#include "features/home/enhance/image_pdf_writer.h"
#include "features/home/enhance/optimisation_advisor.h"

#include "core/util/async.h"

#include <QBuffer>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <random>

namespace {
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void printJson(const QJsonObject &o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QByteArray vectorChart()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    p.setRenderHint(QPainter::Antialiasing);
    QFont title(QStringLiteral("DejaVu Serif"), 22);
    p.setFont(title);
    p.drawText(QRectF(0, 36, 612, 40), Qt::AlignHCenter, QStringLiteral("Night Walk"));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    for (int system = 0; system < 9; ++system) {
        const double top = 110 + system * 72;
        p.setPen(QPen(Qt::black, 0.6));
        for (int l = 0; l < 5; ++l)
            p.drawLine(QPointF(54, top + l * 6), QPointF(558, top + l * 6));
        for (int bar = 0; bar <= 4; ++bar)
            p.drawLine(QPointF(54 + bar * 126, top), QPointF(54 + bar * 126, top + 24));
        p.setBrush(Qt::black);
        for (int n = 0; n < 16; ++n) {
            const double x = 70 + n * 31.0;
            const double y = top + ((n * 5 + system) % 9) * 3.0;
            p.drawEllipse(QPointF(x, y), 3.6, 2.6);
            p.drawLine(QPointF(x + 3.4, y), QPointF(x + 3.4, y - 18));
        }
        p.drawText(QPointF(60, top - 8), QStringLiteral("Cm7   F7   Bbmaj7   Ebmaj7").left(6 + system % 20));
    }
    p.end();
    return bytes;
}

int makeScan(const QString &pdfPath, const QString &sourcePath, const QString &pnmPath)
{
    // Loading from a file is synchronous (a QIODevice loads in the background).
    QTemporaryDir scratch;
    QString path = sourcePath;
    if (path.isEmpty()) {
        path = scratch.filePath(QStringLiteral("chart.pdf"));
        QFile drawn(path);
        if (!drawn.open(QIODevice::WriteOnly) || drawn.write(vectorChart()) < 0)
            return 1;
    }
    QPdfDocument doc;
    doc.load(path);
    if (doc.pageCount() < 1)
        return 1;
    const QSizeF pt = doc.pagePointSize(0);
    const QSize px(int(pt.width() * 225 / 72), int(pt.height() * 225 / 72));
    QImage rendered = doc.render(0, px);
    QImage page(px, QImage::Format_RGB888);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.drawImage(0, 0, rendered);
    }
    cv::Mat rgb(page.height(), page.width(), CV_8UC3, page.bits(), size_t(page.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    // Tilt, then paper: grey and darker to one corner, ink a little faded, noise.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(grey.cols / 2.0f, grey.rows / 2.0f), 2.0, 1.0);
    cv::warpAffine(grey, grey, m, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::Mat scan(grey.size(), CV_32F);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.f, 6.f);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const float paper = 222.f - 30.f * float(x + y) / float(grey.cols + grey.rows);
            const float ink = grey.at<uchar>(y, x) / 255.f;
            scan.at<float>(y, x) = 40.f + (paper - 40.f) * ink + noise(rng);
        }
    scan.convertTo(grey, CV_8U);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", grey, jpeg, {cv::IMWRITE_JPEG_QUALITY, 88});
    const QByteArray jpegBytes(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size()));
    QByteArray pdf = ImagePdfWriter::build({{jpegBytes, grey.cols, grey.rows, false, std::nullopt}});
    // Back to the paper size in points (page box and image matrix), so that the
    // copy renders it at 225 dpi again; padded to the same lengths so that the
    // stream length and the cross-reference offsets hold.
    const QByteArray pw = QByteArray::number(qRound(pt.width()));
    const QByteArray ph = QByteArray::number(qRound(pt.height()));
    const QByteArray gw = QByteArray::number(grey.cols);
    const QByteArray gh = QByteArray::number(grey.rows);
    auto samePadded = [&pdf](const QByteArray &from, QByteArray to, const QByteArray &tail) {
        to += QByteArray(std::max<qsizetype>(0, from.size() - to.size()), ' ');
        pdf.replace(from + tail, to + tail);
    };
    samePadded("/MediaBox [0 0 " + gw + " " + gh, "/MediaBox [0 0 " + pw + " " + ph, "]");
    samePadded("q " + gw + " 0 0 " + gh + " 0 0 cm", "q " + pw + " 0 0 " + ph + " 0 0 cm", " /Im0");
    QFile out(pdfPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size())
        return 1;
    out.close();
    if (!pnmPath.isEmpty())
        cv::imwrite(pnmPath.toStdString(), grey);
    printJson({{"scan", pdfPath}, {"width", grey.cols}, {"height", grey.rows}, {"bytes", qint64(pdf.size())}});
    return 0;
}

// One build of the copy, printed (and written to `outPath` when given). A
// failure sets *rc; false when the build itself failed, so that no further
// round is worth running.
QCoro::Task<bool> buildOnce(PdfRenderService *renderer, QByteArray input, EnhanceOptions options, QString outPath,
                            int round, int *rc)
{
    QList<EnhancedPdfBuilder::PageReport> reports;
    QElapsedTimer timer;
    timer.start();
    try {
        const EnhancedPdfResult result = co_await EnhancedPdfBuilder::build(input, options, renderer, &reports);
        const double total = double(timer.nsecsElapsed()) / 1e6;
        double render = 0, clean = 0;
        for (int i = 0; i < reports.size(); ++i) {
            const auto &r = reports[i];
            const double c = r.steps.deskew + r.steps.whiten + r.steps.contrast + r.steps.trim + r.steps.encode;
            render += r.renderMs;
            clean += c;
            printJson({{"round", round}, {"page", i + 1}, {"render_ms", r.renderMs}, {"deskew_ms", r.steps.deskew},
                       {"whiten_ms", r.steps.whiten}, {"contrast_ms", r.steps.contrast}, {"trim_ms", r.steps.trim},
                       {"encode_ms", r.steps.encode}, {"clean_ms", c}, {"rendered_w", r.renderedWidth},
                       {"rendered_h", r.renderedHeight}, {"image_bytes", qint64(r.imageBytes)}});
        }
        printJson({{"round", round}, {"pages", result.pageCount}, {"total_ms", total}, {"render_ms", render},
                   {"clean_ms", clean}, {"in_bytes", qint64(input.size())}, {"out_bytes", qint64(result.pdf.size())},
                   {"size_ratio", double(result.pdf.size()) / double(input.size())}, {"peak_mib", peakMiB()}});
        if (!outPath.isEmpty()) {
            QFile out(outPath);
            if (!out.open(QIODevice::WriteOnly) || out.write(result.pdf) != result.pdf.size())
                *rc = 1;
        }
        co_return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "build failed: %s\n", e.what());
    }
    *rc = 1;
    co_return false;
}

QCoro::Task<> analyse(PdfRenderService *renderer, QByteArray input, int *rc)
{
    QElapsedTimer timer;
    timer.start();
    try {
        const OptimiseVerdict v = co_await OptimisationAdvisor::analyse(input, renderer);
        printJson({{"analyse_pages", v.pagesTotal}, {"improved", v.pagesImproved}, {"born_digital", v.bornDigital},
                   {"total_ms", double(timer.nsecsElapsed()) / 1e6}, {"peak_mib", peakMiB()}});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "analysis failed: %s\n", e.what());
        *rc = 1;
    }
    QCoreApplication::quit();
}

QCoro::Task<> run(PdfRenderService *renderer, QByteArray input, EnhanceOptions options, QString outPath, int rounds,
                  int *rc)
{
    for (int round = 1; round <= rounds; ++round) {
        if (!co_await buildOnce(renderer, input, options, outPath, round, rc))
            break;
    }
    QCoreApplication::quit();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString in, out, pnm, scan, from;
    int rounds = 1;
    bool analyseOnly = false;
    EnhanceOptions options = EnhanceOptions::allOn();
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--make-scan") && i + 1 < args.size())
            scan = args[++i];
        else if (args[i] == QLatin1String("--from") && i + 1 < args.size())
            from = args[++i];
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--analyse"))
            analyseOnly = true;
        else if (args[i] == QLatin1String("--pnm") && i + 1 < args.size())
            pnm = args[++i];
        else if (args[i] == QLatin1String("--options") && i + 1 < args.size()) {
            const QString o = args[++i];
            options = {o.contains(QLatin1Char('d')), o.contains(QLatin1Char('w')), o.contains(QLatin1Char('c')),
                       o.contains(QLatin1Char('t'))};
        } else
            takeInput(in, args[i], "optimise_bench IN.pdf [--out OUT.pdf] [--options dwct] [--rounds N] [--analyse]\n"
                                   "       optimise_bench --make-scan OUT.pdf [--from SRC.pdf] [--pnm OUT.pnm]");
    }
    if (!scan.isEmpty())
        return makeScan(scan, from, pnm);
    QFile file(in);
    if (in.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: optimise_bench IN.pdf [--out OUT.pdf] [--options dwct] [--rounds N]\n"
                             "       optimise_bench --make-scan OUT.pdf [--from SRC.pdf] [--pnm OUT.pnm]\n");
        return 2;
    }
    int rc = 0;
    PdfRenderService renderer;
    QTimer::singleShot(0, &app, [&] {
        if (analyseOnly)
            runDetached(analyse(&renderer, file.readAll(), &rc), QStringLiteral("bench"));
        else
            runDetached(run(&renderer, file.readAll(), options, out, rounds, &rc), QStringLiteral("bench"));
    });
    app.exec();
    return rc;
}
