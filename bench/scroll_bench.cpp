// Opens a chart in the scroll reader view in a real window, at a zoom
// fraction of the fit-width zoom, scrolls it from top to bottom at a steady
// speed and reports the frame times from the window's swaps and the peak
// memory, and the render thread's own CPU time per frame (what a frame costs
// that thread whatever else the machine runs); then zooms out one stop and
// times the sharp redraw of the pages in view. One JSON line.
//
//   scroll_bench IN.pdf [--size WxH] [--zoom Z] [--speed PX_PER_S] [--cache-mib N]
#include "bench_args.h"
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "core/pdf/pdf_render_service.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "features/home/pdf/chart_loader.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/pdf/reader_load_controller.h"
#include "features/home/views/setlist_vertical_pdf_view_state.h"
#include "reader_bench_support.h"
#include "spin_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace {
struct Options {
    QString path;
    QSize size{1920, 1080};
    double zoom = 1.0;
    double speed = 1500; // logical pixels per second
    int cacheMib = -1;   // the render cache's budget; -1 keeps the application's
};

// The calling thread's CPU time, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype i = std::min(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// The pages in view, all drawn at their size.
bool visiblePagesSharp(QQuickItem *flick)
{
    const qreal top = flick->property("contentY").toReal();
    const qreal bottom = top + flick->height();
    return pagesInViewDrawn(flick, [&](PdfPageItem *page) {
        const QQuickItem *slot = page->parentItem();
        return slot->y() + slot->height() > top && slot->y() < bottom;
    });
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const char *usage = "scroll_bench IN.pdf [--size WxH] [--zoom Z] [--speed PX_PER_S] [--cache-mib M]";
    Options opt;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2)
                opt.size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (a == QLatin1String("--zoom") && i + 1 < args.size()) {
            opt.zoom = std::clamp(args[++i].toDouble(), 0.05, 1.0);
        } else if (a == QLatin1String("--cache-mib") && i + 1 < args.size()) {
            opt.cacheMib = std::max(0, args[++i].toInt());
        } else if (a == QLatin1String("--speed") && i + 1 < args.size()) {
            opt.speed = std::max(100.0, args[++i].toDouble());
        } else {
            takeInput(opt.path, a, usage);
        }
    }
    QFile file(opt.path);
    if (opt.path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const QByteArray bytes = file.readAll();

    // The remembered zoom lives in the protected store; the bench keeps it in memory.
    AppServices services(AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>()});
    services.settings()->assignVerticalZoom(opt.zoom);
    if (opt.cacheMib >= 0)
        services.pdfRenderService()->setCacheBudget(qint64(opt.cacheMib) * 1024 * 1024);
    QQmlEngine engine;
    prepareQmlEngine(&engine, services);
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Tambrel\nWindow {\n width: %1; height: %2; visible: true\n"
                                     " color: Theme.surface\n"
                                     " SetlistVerticalPdfView { objectName: \"view\"; anchors.fill: parent; count: 1 }\n}\n")
                          .arg(opt.size.width())
                          .arg(opt.size.height())
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/bench/ScrollBench.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "scroll_bench: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    ChartLoader loader([bytes](int) { return give(bytes); });
    auto *view = window->findChild<QQuickItem *>(QStringLiteral("view"));
    view->setProperty("loader", QVariant::fromValue<QObject *>(&loader));
    auto *state = view->property("viewState").value<SetlistVerticalPdfViewState *>();
    auto *flick = view->property("flickable").value<QQuickItem *>();

    if (!spinUntil([&] { return state->isLaidOut() && visiblePagesSharp(flick); }, 60000)) {
        auto *controller = view->property("controller").value<ReaderLoadController *>();
        std::fprintf(stderr, "scroll_bench: the chart was not drawn (status %d, laid out %d, pages %d)\n",
                     int(controller->status()), int(state->isLaidOut()), int(state->pageRects().size()));
        return 1;
    }
    // The neighbouring pages drawn too, before the clock starts.
    QElapsedTimer settle;
    settle.start();
    spinUntil([&] { return settle.elapsed() > 1500; }, 60000);

    const double openedRss = rssMib("VmRSS:");
    const qreal end = std::max(0.0, state->documentHeight() * state->zoom() - flick->height());
    QList<double> frames;
    // On the render thread, swap to swap; read once the scrolling is over.
    QMutex cpuMutex;
    QList<double> renderCpu;
    std::atomic<bool> measuring{true};
    double lastCpu = -1;
    const QMetaObject::Connection cpu = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const double now = threadCpuMs();
        if (lastCpu >= 0 && measuring.load()) {
            QMutexLocker lock(&cpuMutex);
            renderCpu << now - lastCpu;
        }
        lastCpu = now;
    }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qreal y = 0;
    bool scrolling = true;
    const QMetaObject::Connection swaps = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0 && scrolling)
            frames << double(now - last) / 1e6;
        // Steady speed: the position follows the clock, not the frame count.
        y = std::min(end, opt.speed * double(now) / 1e9);
        flick->setProperty("contentY", y);
        last = now;
        if (y >= end)
            scrolling = false;
        window->update();
    });
    window->update();
    spinUntil([&] { return !scrolling; }, 600000);
    QObject::disconnect(swaps);
    measuring = false;
    QObject::disconnect(cpu);
    QList<double> cpuFrames;
    {
        QMutexLocker lock(&cpuMutex);
        cpuFrames = renderCpu;
    }

    const double scrolledRss = rssMib("VmRSS:");
    const double scrolledPeak = rssMib();
    const double scrolledFraction = state->zoom() / std::max(1e-9, state->fitWidthZoom());
    // One zoom stop (out, or in from the smallest zoom) about the view's
    // centre, then until the pages in view are drawn sharp at the new size.
    const qreal before = state->zoom();
    state->zoomStep(-1, flick->width() / 2, flick->height() / 2);
    if (state->zoom() == before)
        state->zoomStep(+1, flick->width() / 2, flick->height() / 2);
    QElapsedTimer sharp;
    sharp.start();
    double sharpMs = -1;
    if (spinUntil([&] { return !state->zooming() && visiblePagesSharp(flick); }, 30000))
        sharpMs = double(sharp.nsecsElapsed()) / 1e6;

    const QJsonObject line{{"bench", "scroll"},
                           {"file", opt.path},
                           {"window", QStringLiteral("%1x%2").arg(opt.size.width()).arg(opt.size.height())},
                           {"zoom_fraction", opt.zoom},
                           {"zoom", scrolledFraction},
                           {"pages", state->pageRects().size()},
                           {"speed_px_per_s", opt.speed},
                           {"frames", frames.size()},
                           {"frame_median_ms", percentile(frames, 0.5)},
                           {"frame_p99_ms", percentile(frames, 0.99)},
                           {"frame_max_ms", percentile(frames, 1.0)},
                           {"render_cpu_median_ms", percentile(cpuFrames, 0.5)},
                           {"render_cpu_p99_ms", percentile(cpuFrames, 0.99)},
                           {"render_cpu_max_ms", percentile(cpuFrames, 1.0)},
                           {"peak_rss_mib", rssMib()},
                           {"rss_before_scroll_mib", openedRss},
                           {"rss_after_scroll_mib", scrolledRss},
                           {"peak_rss_scrolling_mib", scrolledPeak},
                           {"sharp_after_zoom_ms", sharpMs},
                           {"platform", QGuiApplication::platformName()}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    return 0;
}
