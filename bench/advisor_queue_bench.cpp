// How soon a chart gets its clean-up verdict when a long chart was on screen
// just before it, and what the advisor costs a page beside PDFium's bare
// render of the same pages.
//
//   advisor_queue_bench BOOK.pdf SCAN.pdf [--book-ms MS] [--debounce-ms MS] [--size WxH] [--rounds R]
//
// Each round plays what the reader and the settled-chart analysis do: the book
// opens and its first page is drawn for the reader; once it has stayed the
// debounce time its analysis starts; at --book-ms (from the book's open) the
// user turns to the scan, whose first page is drawn for the reader; once the
// scan has stayed the debounce time its analysis is queued behind the book's
// (one analysis at a time, in the order the charts settled). The clock runs
// from showing the scan to its verdict (`scan_verdict_ms`). Then, with
// nothing else running, the scan's analysis alone (`idle_scan_verdict_ms`
// adds the debounce to it: the figure of an idle application) and PDFium's
// bare render of every page of the book at one pixel per point on this
// thread (`bare_render_ms_per_page`, the floor under the advisor's own
// `book_ms_per_page`). `render_thread_cpu_ms` is the render thread's CPU
// time over the book's analysis, `book_cpu_ms_per_page` the whole process's
// CPU time over it a page, and `bare_render_cpu_ms_per_page` the bare
// render's (Linux): on a shared machine the CPU times move less with the
// load than the wall times do.
//
// --as-before measures each page as the advisor did before it was made
// cheap: the bitmap copied on this thread, every page that is straight on
// pure white paper but not digital drawn again at two pixels per point and
// measured whole. Alternate the two in one sitting to compare them.
#include "app/app_services.h"
#include "bench_args.h"
#include "core/pdf/pdf_render_service.h"
#include "core/util/workers.h"
#include "features/home/enhance/enhanced_pdf_builder.h"
#include "features/home/enhance/optimisation_advisor.h"
#include "features/home/enhance/page_bitmap.h"
#include "spin_until.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <optional>

namespace {
struct Options {
    QString book;
    QString scan;
    int bookMs = 5000;
    int debounceMs = 3000;
    QSize size{1920, 1080};
    int rounds = 1;
    bool asBefore = false;
};

void emitLine(const QJsonObject &o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The CPU time of the thread named `name` (utime + stime), in milliseconds;
// -1 where /proc does not tell.
double threadCpuMs(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        // The fields after the command's closing parenthesis: state is the 3rd
        // field, utime the 14th and stime the 15th.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13 || tick <= 0)
            return -1;
        return double(f[11].toLongLong() + f[12].toLongLong()) * 1000.0 / double(tick);
    }
    return -1;
}

QCoro::Task<> waitMs(qint64 msToWait)
{
    if (msToWait > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(msToWait));
}

// The advisor as it measured pages before: the bitmap copied here, on the
// user-interface thread, and a closer look at every page that asked for one,
// measured whole.
QCoro::Task<std::optional<PageAnalysis>> measureAsBefore(PdfRenderService *renderer, int doc, int page, QSizeF size)
{
    if (size.width() < 1 || size.height() < 1)
        co_return std::nullopt;
    PageBitmap bitmap;
    try {
        bitmap = PageBitmap::fromImage(co_await renderer->renderPage(
            doc, page, QSize(int(size.width()), int(size.height())), RenderPriority::Background, RenderFit::Stretch));
    } catch (const PdfRenderException &) {
        co_return std::nullopt;
    }
    if (bitmap.isNull())
        co_return std::nullopt;
    co_return co_await onWorker([bgra = std::move(bitmap.bgra), bw = bitmap.width, bh = bitmap.height] {
        return PageEnhancer::analysePage(bgra, bw, bh);
    });
}

QCoro::Task<OptimiseVerdict> analyseAsBefore(QByteArray pdf, PdfRenderService *renderer)
{
    const PdfDocumentInfo doc = co_await renderer->openDocument(std::move(pdf), RenderPriority::Background);
    const int n = doc.pageCount();
    int digital = 0, improved = 0;
    for (int i = 0; i < n; ++i) {
        double w = doc.pageSizes[i].width();
        double h = doc.pageSizes[i].height();
        const double f = capScale(w, h, EnhancedPdfBuilder::maxPagePixels);
        w *= f;
        h *= f;
        const std::optional<PageAnalysis> a = co_await measureAsBefore(renderer, doc.id, i, QSizeF(w, h));
        if (!a)
            continue;
        bool isPageDigital = OptimisationAdvisor::isDigital(*a);
        if (OptimisationAdvisor::needsCloserLook(*a)) {
            const double twice = capScale(2 * w, 2 * h, EnhancedPdfBuilder::maxPagePixels);
            const std::optional<PageAnalysis> closer =
                co_await measureAsBefore(renderer, doc.id, i, QSizeF(2 * w * twice, 2 * h * twice));
            isPageDigital = closer && OptimisationAdvisor::isDigital(*closer);
        }
        if (isPageDigital)
            ++digital;
        if (OptimisationAdvisor::isImprovable(*a) && !isPageDigital)
            ++improved;
    }
    renderer->closeDocument(doc.id);
    const bool bornDigital = digital >= n;
    co_return OptimiseVerdict{n, bornDigital ? 0 : improved, bornDigital};
}

QCoro::Task<OptimiseVerdict> analyse(const Options &opt, QByteArray pdf, PdfRenderService *renderer)
{
    if (opt.asBefore)
        co_return co_await analyseAsBefore(std::move(pdf), renderer);
    co_return co_await OptimisationAdvisor::analyse(std::move(pdf), QPointer(renderer));
}

QString verdictText(const OptimiseVerdict &v)
{
    return QStringLiteral("%1 of %2 improved%3%4")
        .arg(v.pagesImproved)
        .arg(v.pagesTotal)
        .arg(v.bornDigital ? QStringLiteral(", born digital") : QString())
        .arg(v.worthSuggesting() ? QStringLiteral(", worth suggesting") : QString());
}

// CPU time in milliseconds: of the whole process, and of the calling thread.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double threadCpuMsHere()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct BareRender {
    double msPerPage = 0;
    double cpuMsPerPage = 0;
};

// PDFium's own render of every page at one pixel per point on this thread:
// what any analysis of these pages has to draw.
BareRender bareRender(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    QMutexLocker pdfium(&pdfiumMutex());
    doc.load(&buffer);
    const int n = doc.pageCount();
    QElapsedTimer t;
    t.start();
    const double cpuBefore = threadCpuMsHere();
    for (int i = 0; i < n; ++i) {
        const QSizeF pt = doc.pagePointSize(i);
        const QImage image = doc.render(i, QSize(int(pt.width()), int(pt.height())));
        Q_UNUSED(image);
    }
    if (n <= 0)
        return {};
    return {ms(t) / n, (threadCpuMsHere() - cpuBefore) / n};
}

QCoro::Task<> round(PdfRenderService *renderer, Options opt, QByteArray book, QByteArray scan, int number,
                    bool *ok)
{
    try {
    QElapsedTimer sinceBook;
    sinceBook.start();
    // The reader: the book on screen.
    const PdfDocumentInfo shownBook = co_await renderer->openDocument(book);
    co_await renderer->renderPage(shownBook.id, 0, opt.size);
    co_await waitMs(opt.debounceMs - sinceBook.elapsed());

    // It settled: its analysis starts.
    OptimiseVerdict bookVerdict;
    double bookMs = 0, bookCpuMs = 0, bookProcessCpuMs = 0;
    auto bookAnalysis = [&]() -> QCoro::Task<> {
        const double cpuBefore = threadCpuMs(QStringLiteral("pdf-render"));
        const double processBefore = processCpuMs();
        QElapsedTimer t;
        t.start();
        bookVerdict = co_await analyse(opt, book, renderer);
        bookMs = ms(t);
        bookCpuMs = threadCpuMs(QStringLiteral("pdf-render")) - cpuBefore;
        bookProcessCpuMs = processCpuMs() - processBefore;
    };
    QCoro::Task<> bookTask = bookAnalysis();
    co_await waitMs(opt.bookMs - sinceBook.elapsed());

    // The user turns to the scan.
    renderer->closeDocument(shownBook.id);
    QElapsedTimer sinceScan;
    sinceScan.start();
    const PdfDocumentInfo shownScan = co_await renderer->openDocument(scan);
    co_await renderer->renderPage(shownScan.id, 0, opt.size);
    const double scanFirstPageMs = ms(sinceScan);
    co_await waitMs(opt.debounceMs - sinceScan.elapsed());
    // Queued behind the book's.
    co_await bookTask;
    const OptimiseVerdict scanVerdict = co_await analyse(opt, scan, renderer);
    const double scanVerdictMs = ms(sinceScan);
    renderer->closeDocument(shownScan.id);

    // Nothing else running: the scan's analysis alone, then the floor.
    QElapsedTimer t;
    t.start();
    co_await analyse(opt, scan, renderer);
    const double idleScanMs = ms(t);
    const BareRender bare = bareRender(book);
    const int pages = bookVerdict.pagesTotal;
    emitLine({{"bench", "advisor_queue"},
              {"round", number},
              {"as_before", opt.asBefore},
              {"book_pages", pages},
              {"book_verdict", verdictText(bookVerdict)},
              {"scan_verdict", verdictText(scanVerdict)},
              {"scan_first_page_ms", scanFirstPageMs},
              {"scan_verdict_ms", scanVerdictMs},
              {"idle_scan_verdict_ms", opt.debounceMs + idleScanMs},
              {"book_analysis_ms", bookMs},
              {"book_ms_per_page", pages > 0 ? bookMs / pages : 0},
              {"render_thread_cpu_ms", bookCpuMs},
              {"book_cpu_ms_per_page", pages > 0 ? bookProcessCpuMs / pages : 0},
              {"render_thread_cpu_ms_per_page", pages > 0 ? bookCpuMs / pages : 0},
              {"bare_render_ms_per_page", bare.msPerPage},
              {"bare_render_cpu_ms_per_page", bare.cpuMsPerPage}});
    *ok = true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "advisor_queue_bench: %s\n", e.what());
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const char *usage =
        "advisor_queue_bench BOOK.pdf SCAN.pdf [--book-ms MS] [--debounce-ms MS] [--size WxH] [--rounds R] [--as-before]";
    Options opt;
    const QStringList args = app.arguments();
    QStringList inputs;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--book-ms") && i + 1 < args.size()) {
            opt.bookMs = std::max(0, args[++i].toInt());
        } else if (a == QLatin1String("--debounce-ms") && i + 1 < args.size()) {
            opt.debounceMs = std::max(0, args[++i].toInt());
        } else if (a == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2)
                opt.size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (a == QLatin1String("--rounds") && i + 1 < args.size()) {
            opt.rounds = std::max(1, args[++i].toInt());
        } else if (a == QLatin1String("--as-before")) {
            opt.asBefore = true;
        } else if (opt.book.isEmpty()) {
            takeInput(opt.book, a, usage);
        } else {
            takeInput(opt.scan, a, usage);
        }
    }
    QFile bookFile(opt.book);
    QFile scanFile(opt.scan);
    if (opt.scan.isEmpty() || !bookFile.open(QIODevice::ReadOnly) || !scanFile.open(QIODevice::ReadOnly)
        || opt.size.isEmpty()) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const QByteArray book = bookFile.readAll();
    const QByteArray scan = scanFile.readAll();
    // The application's own root: its renderer is the one the reader and the
    // advisor share.
    AppServices services;
    for (int r = 0; r < opt.rounds; ++r) {
        bool ok = false;
        bool done = false;
        QCoro::connect(round(services.pdfRenderService(), opt, book, scan, r + 1, &ok), qApp, [&] { done = true; });
        spinUntil([&] { return done; }, 3600000);
        if (!ok) {
            std::fprintf(stderr, "advisor_queue_bench: round %d failed\n", r + 1);
            return 1;
        }
    }
    return 0;
}
