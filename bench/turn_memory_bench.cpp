// Opens a long chart of engraving in one reading mode of the reader, in a
// real window, and turns page by page through it, each turn once the pages in
// view are drawn; reports the time from handing the view its chart to its
// first pages drawn, and the process's peak resident size (VmHWM) with its
// resident size at the open and every 100 turns. One JSON line.
//
//   turn_memory_bench [--layout full|half|scroll] [--size WxH] [--turns N] [--cache-mib M] IN.pdf
//   turn_memory_bench --make OUT.pdf [--pages N]
//
// `--make` writes the input: N pages (1,000 by default) of engraving drawn as
// vectors (staves, note heads, stems, beams, slurs, bar lines, clefs and text),
// each page of its own notes, so that no two pages share their content.
#include "bench_args.h"
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "core/pdf/pdf_render_service.h"
#include "core/secure/secure_store_backend.h"
#include "features/home/pdf/chart_loader.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/pdf/reader_load_controller.h"
#include "reader_bench_support.h"
#include "spin_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>

#include <cstdio>

namespace {
// Both forms are listed here because this one text is printed for a bad call and handed to the
// argument helpers.
const char *const kUsage = "turn_memory_bench [--layout full|half|scroll] [--size WxH] [--turns N] [--cache-mib M] IN.pdf\n"
                           "       turn_memory_bench --make OUT.pdf [--pages N]";

// One page of a score: ten systems of five lines, each bar of its own notes.
void engravePage(QPainter &p, QRectF page, int number, QRandomGenerator &random)
{
    // Coordinates are page units. make() sets 72 to the inch, so an A4 page is about 595 by 842 of
    // them.
    const qreal margin = 40;
    const qreal gap = 6.5; // between staff lines
    QFont title;
    title.setPixelSize(18);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QRectF(margin, 12, page.width() - 2 * margin, 24), Qt::AlignCenter,
               QStringLiteral("Etude %1 (page %1)").arg(number));
    QFont small;
    small.setPixelSize(9);
    p.setFont(small);
    const qreal left = margin;
    const qreal right = page.width() - margin;
    for (int system = 0; system < 10; ++system) {
        // The last of the ten systems starts at 60 + 9 * 76 = 744 and its lowest line lies at 744
        // + 4 * 6.5 = 770, which still fits the 842 units of an A4 page.
        const qreal top = 60 + system * 76;
        p.setPen(QPen(Qt::black, 0.6));
        for (int line = 0; line < 5; ++line)
            p.drawLine(QPointF(left, top + line * gap), QPointF(right, top + line * gap));
        // A clef of curves, and the bar lines.
        QPainterPath clef;
        clef.moveTo(left + 8, top + 4 * gap + 4);
        clef.cubicTo(left + 2, top, left + 16, top - 6, left + 10, top + 2 * gap);
        clef.cubicTo(left + 4, top + 3 * gap, left + 14, top + 4 * gap, left + 12, top + gap);
        p.setPen(QPen(Qt::black, 1.4));
        p.drawPath(clef);
        const int bars = 4;
        // The first 30 units of the staff are kept for the clef. On A4 the staff is 515 wide, so a
        // bar gets (515 - 30) / 4, about 121 units.
        const qreal barWidth = (right - left - 30) / bars;
        // Four bars need five lines, hence the `<=`. The last one lands on the right end of the
        // staff and is drawn thicker.
        for (int bar = 0; bar <= bars; ++bar) {
            const qreal x = left + 30 + bar * barWidth;
            p.setPen(QPen(Qt::black, bar == bars ? 1.6 : 0.8));
            p.drawLine(QPointF(x, top), QPointF(x, top + 4 * gap));
        }
        for (int bar = 0; bar < bars; ++bar) {
            // Between 4 and 8 notes, so `stems` is never empty when the beam and the slur take its
            // first and last entries.
            const int notes = 4 + int(random.bounded(5));
            QList<QPointF> stems;
            for (int n = 0; n < notes; ++n) {
                const qreal x = left + 40 + bar * barWidth + n * (barWidth - 16) / notes;
                const int step = int(random.bounded(13)) - 3; // from below the staff to above it
                // One step is half a gap, counted up from the lowest staff line: step -3 gives top
                // + 35.75, step 8 the top line, and step 9 lies just above it.
                const qreal y = top + 4 * gap - step * gap / 2;
                QPainterPath head;
                head.addEllipse(QPointF(x, y), 3.6, 2.6);
                p.fillPath(head, Qt::black);
                p.setPen(QPen(Qt::black, 0.7));
                // Ledger lines start one gap under the staff, at top + 32.5, and go down as far as
                // the note. Steps -2 and -3 get one, higher notes none. The 0.1 absorbs rounding
                // when the note sits exactly on the line.
                for (qreal ledger = top + 5 * gap; ledger <= y + 0.1; ledger += gap)
                    p.drawLine(QPointF(x - 6, ledger), QPointF(x + 6, ledger));
                const QPointF stemTop(x + 3.4, y - 3.5 * gap);
                p.drawLine(QPointF(x + 3.4, y), stemTop);
                stems << stemTop;
                if (random.bounded(4) == 0)
                    p.drawText(QPointF(x - 4, top + 4 * gap + 18), QString(QChar(u'a' + int(random.bounded(26)))));
            }
            // A beam over the bar's notes, and a slur under some of them.
            QPainterPath beam;
            // The beam is a filled parallelogram, 3 units high, that follows the slope from the
            // first stem's top to the last one's.
            beam.moveTo(stems.first());
            beam.lineTo(stems.last());
            beam.lineTo(stems.last() + QPointF(0, 3));
            beam.lineTo(stems.first() + QPointF(0, 3));
            beam.closeSubpath();
            p.fillPath(beam, Qt::black);
            if (random.bounded(2) == 0) {
                QPainterPath slur;
                const QPointF from(stems.first().x() - 3, top + 5 * gap + 4);
                const QPointF to(stems.last().x() - 3, top + 5 * gap + 4);
                slur.moveTo(from);
                // Two curves, there and back, enclose a thin crescent to fill. Their control
                // points hang 10 and 12 units down, which puts the middles at 7.5 and 9, so the
                // slur is 1.5 units thick at its middle and pointed at both ends.
                slur.cubicTo(from + QPointF(10, 10), to + QPointF(-10, 10), to);
                slur.cubicTo(to + QPointF(-10, 12), from + QPointF(10, 12), from);
                p.fillPath(slur, Qt::black);
            }
        }
    }
}

// Returns the process's exit code. The order of the locals matters: they are destroyed in reverse,
// so the painter ends first, then the writer completes the PDF, and only then does the file close.
int make(const QString &out, int pages)
{
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "turn_memory_bench: cannot write %s\n", qPrintable(out));
        return 1;
    }
    QPdfWriter writer(&file);
    // Page size, margins and resolution are set before the painter begins, so that its viewport is
    // the whole page in points.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    // The seed is fixed, so every run draws the same notes. One generator runs on through all
    // pages, which is what makes them differ from each other; a longer chart begins with the same
    // pages as a shorter one.
    QRandomGenerator random(20261217);
    for (int i = 0; i < pages; ++i) {
        // The writer already stands on its first page when painting begins; a call before page one
        // would leave a blank page at the front.
        if (i > 0)
            writer.newPage();
        engravePage(painter, painter.viewport(), i + 1, random);
    }
    return 0;
}

// Every page that shows in the window is drawn at its size.
bool pagesInViewDrawn(QQuickItem *view)
{
    // The window's area in scene coordinates, the same system that mapRectToScene() gives for the
    // pages below.
    const QRectF window(0, 0, view->window()->width(), view->window()->height());
    // The predicate picks the pages that count: visible and active ones that have a width and a
    // document and touch the window. Pages kept outside the window do not hold up a turn.
    return ::pagesInViewDrawn(view, [&](PdfPageItem *page) {
        return page->isVisible() && page->isActive() && page->width() > 0 && page->document() != nullptr &&
               page->mapRectToScene(page->boundingRect()).intersects(window);
    });
}
} // namespace

// Exits with 0 after a result line or a written chart, 1 when writing, loading or drawing fails,
// and 2 when the input or the size cannot be used.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QString path, makeOut, layout = QStringLiteral("full");
    QSize size(1920, 1080);
    // -1 means "not given": turns are then derived from the page count, and the render service
    // keeps its own cache budget. Zero is a real value for both.
    int pages = 1000, turns = -1, cacheMib = -1;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that comes last has no value, matches none of the branches below and goes to
        // takeInput() like a file name.
        const bool value = i + 1 < args.size();
        if (a == QLatin1String("--make") && value) {
            makeOut = args[++i];
        } else if (a == QLatin1String("--pages") && value) {
            // toInt() gives 0 for text that is no number, so such a count becomes one page here,
            // and zero for turns and cache below.
            pages = std::max(1, args[++i].toInt());
        } else if (a == QLatin1String("--layout") && value) {
            layout = args[++i];
            if (layout != QLatin1String("full") && layout != QLatin1String("half") && layout != QLatin1String("scroll"))
                refuseArgument(layout, kUsage);
        } else if (a == QLatin1String("--size") && value) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            // A missing part reads as 0: "800" gives 800 by 0, which the size.isEmpty() test below
            // turns into the usage message.
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (a == QLatin1String("--turns") && value) {
            turns = std::max(0, args[++i].toInt());
        } else if (a == QLatin1String("--cache-mib") && value) {
            cacheMib = std::max(0, args[++i].toInt());
        } else {
            takeInput(path, a, kUsage);
        }
    }
    // Writing a chart needs neither an input file nor a window, so this leaves before both are
    // looked at.
    if (!makeOut.isEmpty())
        return make(makeOut, pages);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || size.isEmpty()) {
        std::fprintf(stderr, "usage: %s\n", kUsage);
        return 2;
    }
    // The whole chart is read before the clock starts, so disk time stays out of the opening
    // figure. The bytes stay in memory and are part of the resident sizes reported.
    const QByteArray bytes = file.readAll();
    file.close();

    // Declared ahead of the engine and the window, and so destroyed after them, since the engine
    // is set up with these services.
    AppServices services(AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>()});
    // The budget is set before any view exists. The cast comes first because the product can
    // exceed an int: 4096 MiB is 4,294,967,296 bytes.
    if (cacheMib >= 0)
        services.pdfRenderService()->setCacheBudget(qint64(cacheMib) * 1024 * 1024);
    QQmlEngine engine;
    prepareQmlEngine(&engine, services);
    const QString viewType = layout == QLatin1String("full")   ? QStringLiteral("SetlistHorizontalPdfView")
                             : layout == QLatin1String("half") ? QStringLiteral("SetlistHalfPagePdfView")
                                                               : QStringLiteral("SetlistVerticalPdfView");
    QQmlComponent component(&engine);
    // The three layouts share this window and differ only in the view type put in for %3. The
    // object name is what findChild() looks for below.
    component.setData(QStringLiteral("import QtQuick\nimport Tambrel\nWindow {\n width: %1; height: %2; visible: true\n"
                                     " color: Theme.surface\n %3 { objectName: \"view\"; anchors.fill: parent; count: 1 }\n}\n")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(viewType)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/bench/TurnMemoryBench.qml")));
    // create() returns null when the QML does not load; the cast then gives null as well and the
    // component's errors are printed.
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "turn_memory_bench: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The loader answers any index with the same chart from memory; the view's `count: 1` goes
    // with that.
    ChartLoader loader([bytes](int) { return give(bytes); });
    auto *view = window->findChild<QQuickItem *>(QStringLiteral("view"));
    // The window stands before the clock starts.
    spinUntil([&] { return window->isExposed(); }, 10000);
    // Started directly before the loader is set, because setting it is what hands the view its
    // chart.
    QElapsedTimer opening;
    opening.start();
    view->setProperty("loader", QVariant::fromValue<QObject *>(&loader));
    auto *controller = view->property("controller").value<ReaderLoadController *>();
    QObject *state = view->property("viewState").value<QObject *>();
    if (!spinUntil([&] { return pagesInViewDrawn(view); }, 120000)) {
        std::fprintf(stderr, "turn_memory_bench: the chart was not drawn (status %d)\n", int(controller->status()));
        return 1;
    }
    const double firstDrawMs = double(opening.nsecsElapsed()) / 1e6;
    const int pageCount = controller->document() ? controller->document()->pageCount() : 0;
    // By default the run goes through the chart once. Half pages need two turns per page, so 1,000
    // pages make 2,000 turns there and 1,000 in the other layouts.
    if (turns < 0)
        turns = layout == QLatin1String("half") ? 2 * pageCount : pageCount;
    // Taken before the first turn, so that growth through turning can be told from the cost of
    // opening.
    const double openedRss = rssMib("VmRSS:");
    const double openedPeak = rssMib();
    QJsonArray every100;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    // "Scroll" moves by a screen and may glide there: a turn is done once the
    // view stands at its new place.
    auto *flick = view->property("flickable").value<QQuickItem *>();
    // Without a flickable there is nothing to wait for. With one, the position must differ from
    // `from`, or the moment before a glide begins would pass as its end; from 0, a view at 540 and
    // still moving is not done, one at rest at 1080 is.
    const auto standing = [&](qreal from) {
        return !flick || (flick->property("contentY").toReal() != from && !flick->property("moving").toBool()
                          && !flick->property("flicking").toBool());
    };
    for (; done < turns; ++done) {
        // Read before the key is pressed, as the turn may move the view at once.
        const qreal from = flick ? flick->property("contentY").toReal() : 0;
        // A turn key, as the view's keys handler passes it on.
        bool turned = false;
        QMetaObject::invokeMethod(state, "keyPressed", Q_RETURN_ARG(bool, turned), Q_ARG(int, int(Qt::Key_Right)),
                                  Q_ARG(bool, false));
        // Each press gets its release before the next turn. `turned` is not looked at: whether a
        // turn is done is judged by position and drawn pages.
        QMetaObject::invokeMethod(state, "keyReleased", Q_RETURN_ARG(bool, turned), Q_ARG(int, int(Qt::Key_Right)));
        if (!spinUntil([&] { return standing(from) && pagesInViewDrawn(view); }, 60000)) {
            // Reached only after the wait has run out. A scroll position that never changed means
            // there was no further to go, so the run still reports; `done` then leaves this turn
            // out.
            if (flick && flick->property("contentY").toReal() == from)
                break; // the end of the chart
            std::fprintf(stderr, "turn_memory_bench: turn %d was not drawn\n", done + 1);
            return 1;
        }
        // `done` still counts the turns before this one, so the sample after turn 100 is taken at
        // 99. Each entry holds the turn, the resident size and the peak.
        if ((done + 1) % 100 == 0)
            every100.append(QJsonArray{done + 1, rssMib("VmRSS:"), rssMib()});
    }
    // "turns" is the number completed, which may be less than asked for. QJsonObject keeps its
    // keys sorted, so the printed order is not the one written here.
    const QJsonObject line{{"bench", "turn_memory"},
                           {"file", path},
                           {"layout", layout},
                           {"window", QStringLiteral("%1x%2").arg(size.width()).arg(size.height())},
                           {"pages", pageCount},
                           {"bytes", qint64(bytes.size())},
                           {"open_and_first_draw_ms", firstDrawMs},
                           {"turns", done},
                           {"turns_ms", double(clock.nsecsElapsed()) / 1e6},
                           {"rss_opened_mib", openedRss},
                           {"peak_opened_mib", openedPeak},
                           {"every_100_turns_rss_peak_mib", every100},
                           {"rss_end_mib", rssMib("VmRSS:")},
                           {"peak_rss_mib", rssMib()},
                           {"render_cache_mib", double(services.pdfRenderService()->cacheBytes()) / (1024.0 * 1024.0)},
                           {"platform", QGuiApplication::platformName()}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    return 0;
}
