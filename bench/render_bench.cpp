// Opens a PDF from its bytes and draws one page to fit a pixel size through the
// render service, as the reader does, and again as a chart opened a second
// time in the process; then times a turn to a page drawn ahead,
// from the change of page to the frame that shows it. One JSON line each.
//
//   render_bench IN.pdf [--page N] [--size WxH] [--repeat R]
#include "app/app_services.h"
#include "core/pdf/pdf_render_service.h"
#include "features/home/pdf/pdf_document_ref.h"
#include "features/home/pdf/pdf_page_item.h"
#include "bench_args.h"
#include "spin_until.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {
struct Options {
    QString path;
    int page = 0; // from 1 on the command line
    QSize size{1920, 1080};
    int repeat = 10;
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

// Memory pages the process touched for the first time: a figure the machine's
// load does not move, and on a virtual machine each one costs tens of
// microseconds of the first draw.
qint64 pageFaults()
{
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_minflt) + qint64(usage.ru_majflt);
#else
    return -1;
#endif
}

QCoro::Task<> renderFigures(PdfRenderService *service, Options opt, QByteArray bytes, int *exitCode, bool *done)
{
    try {
        const qint64 faultsBefore = pageFaults();
        QElapsedTimer t;
        t.start();
        const PdfDocumentInfo info = co_await service->openDocument(bytes);
        const double openMs = ms(t);
        t.restart();
        // Uncached renders, so each one is a full draw.
        const QImage first = co_await service->renderPage(info.id, opt.page, opt.size, RenderPriority::Background);
        const double firstMs = ms(t);
        const qint64 firstFaults = pageFaults() - faultsBefore;
        QList<double> times;
        for (int i = 0; i < opt.repeat; ++i) {
            t.restart();
            co_await service->renderPage(info.id, opt.page, opt.size, RenderPriority::Background);
            times << ms(t);
        }
        std::sort(times.begin(), times.end());
        const double median = times.isEmpty() ? 0 : times[times.size() / 2];
        service->closeDocument(info.id);
        // The same chart opened again in this process (another reading mode,
        // a setlist's neighbour and back): its structure is known by then.
        // The bytes come in a buffer of their own, as a chart read again from
        // its database does; the copy is made before the clock starts (the
        // fresh memory of a large chart's copy cost about a second here).
        QByteArray copy(bytes.constData(), bytes.size());
        t.restart();
        const PdfDocumentInfo again = co_await service->openDocument(std::move(copy));
        const double reopenMs = ms(t);
        t.restart();
        co_await service->renderPage(again.id, opt.page, opt.size, RenderPriority::Background);
        const double reopenRenderMs = ms(t);
        service->closeDocument(again.id);
        emitLine({{"bench", "render"},
                  {"file", opt.path},
                  {"page", opt.page + 1},
                  {"target", QStringLiteral("%1x%2").arg(opt.size.width()).arg(opt.size.height())},
                  {"pixels", QStringLiteral("%1x%2").arg(first.width()).arg(first.height())},
                  {"bytes", qint64(bytes.size())},
                  {"open_ms", openMs},
                  {"first_render_ms", firstMs},
                  {"first_draw_page_faults", firstFaults},
                  {"median_render_ms", median},
                  {"pages", info.pageCount()},
                  {"reopen_ms", reopenMs},
                  {"reopen_first_render_ms", reopenRenderMs},
                  {"repeats", opt.repeat}});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "render_bench: %s\n", e.what());
        *exitCode = 1;
    }
    *done = true;
}

// A reader page item in a real window: draw page A, let page B be drawn
// ahead, then switch to B and time until the frame that shows it is swapped.
int turnFigure(AppServices &services, const Options &opt, const QByteArray &bytes)
{
    QQuickWindow window;
    window.resize(opt.size);
    auto *item = new PdfPageItem(window.contentItem());
    services.serve(item);
    item->setSize(opt.size);
    window.show();
    PdfDocumentRefCache refs;
    PdfDocumentRef *ref = refs.refFor(services.pdfRenderService(), QStringLiteral("bench-0"), bytes);
    if (!spinUntil([&] { return ref->status() != PdfDocumentRef::Opening; }) || ref->status() != PdfDocumentRef::Ready) {
        std::fprintf(stderr, "render_bench: the document did not open\n");
        return 1;
    }
    const int pages = ref->pageCount();
    const int from = opt.page;
    const int to = pages > 1 ? (opt.page + 1) % pages : opt.page;
    item->setDocument(ref);
    item->setPageIndex(from);
    spinUntil([&] { return item->drawn(); });
    const QSize target = PdfPageItem::deviceSize(item->size(), window.effectiveDevicePixelRatio());
    services.pdfRenderService()->prefetch(ref->documentId(), to, target);
    spinUntil([&] { return !services.pdfRenderService()->cachedPage(ref->documentId(), to, target).isNull(); });
    // Settle, then time the turn.
    QElapsedTimer settle;
    settle.start();
    spinUntil([&] { return settle.elapsed() > 200; });
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    QElapsedTimer t;
    t.start();
    item->setPageIndex(to);
    const bool drawnAtOnce = item->drawn();
    spinUntil([&] { return swapped; }, 5000);
    const double turnMs = ms(t);
    emitLine({{"bench", "turn_to_prefetched_page"},
              {"from_page", from + 1},
              {"to_page", to + 1},
              {"window", QStringLiteral("%1x%2").arg(opt.size.width()).arg(opt.size.height())},
              {"drawn_without_waiting", drawnAtOnce},
              {"turn_to_frame_ms", turnMs},
              {"platform", QGuiApplication::platformName()},
              {"graphics", int(window.rendererInterface()->graphicsApi())}});
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const char *usage = "render_bench IN.pdf [--page N] [--size WxH] [--repeat R]";
    Options opt;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--page") && i + 1 < args.size()) {
            opt.page = std::max(0, args[++i].toInt() - 1);
        } else if (a == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2)
                opt.size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (a == QLatin1String("--repeat") && i + 1 < args.size()) {
            opt.repeat = std::max(1, args[++i].toInt());
        } else {
            takeInput(opt.path, a, usage);
        }
    }
    QFile file(opt.path);
    if (opt.path.isEmpty() || !file.open(QIODevice::ReadOnly) || opt.size.isEmpty()) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const QByteArray bytes = file.readAll();
    int exitCode = 0;
    bool done = false;
    // The application's own root: its renderer is the one the reader draws with.
    AppServices services;
    renderFigures(services.pdfRenderService(), opt, bytes, &exitCode, &done);
    spinUntil([&] { return done; }, 600000);
    if (exitCode != 0)
        return exitCode;
    return turnFigure(services, opt, bytes);
}
