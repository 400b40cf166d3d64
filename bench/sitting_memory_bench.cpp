// A long sitting in the real application, driven through its window with the
// keys and clicks a user's devices send, and what stays resident after each
// step: VmRSS and VmHWM from /proc, the heap's own figures (in use, held free
// by the allocator, mapped on their own) and the render cache's bytes.
//
//   sitting_memory_bench --make DIR
//   sitting_memory_bench [--turns N] [--scans N] [--size WxH] DIR
//
// `--make` writes the sitting's documents into DIR: "Manual.pdf" (930 pages
// of engraving, two generated documents joined with qpdf), "Book.pdf" (1,151
// pages of text) and four scanned-looking charts of three pages each (a grey,
// tilted, speckled photograph of staves on every page). The run puts them
// into the personal library of a home of its own, then:
//   1. opens the manual from the library and, in each reading mode ("Full
//      page", "Half page", "Scroll"), presses the Right key `--turns` times
//      (500), one press every 100 ms without waiting for the pages;
//   2. opens each scan from the library, turns on its cleaned-up copy in
//      "Easier to read" and waits until the copy is on screen;
//   3. browses the library (the wheel down and up its list);
//   4. opens the book, turns 50 pages, and goes back to the manual.
// One JSON line per step, then one for the whole sitting.
#include "bench_args.h"
#include "core/pdf/pdf_render_service.h"
#include "reader_bench_support.h"
#include "app/account_scope.h"
#include "data/music/repositories/music_repository.h"
#include "support/e2e_app.h"
#include "support/enhance_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/await.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {
const char *const kUsage = "sitting_memory_bench --make DIR\n"
                           "       sitting_memory_bench [--turns N] [--scans N] [--size WxH] DIR";

constexpr double kMib = 1024.0 * 1024.0;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A photograph of a printed part: staves on grey paper, tilted, with the
// speckle and uneven light of a phone's camera.
QImage scannedPage(int number)
{
    cv::Mat page = fixtures::staffPage(1650, 2200, 205, 35);
    page = fixtures::rotated(page, number % 2 ? 1.8 : -2.4);
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    QImage image(grey.data, grey.cols, grey.rows, int(grey.step), QImage::Format_Grayscale8);
    image = image.copy();
    QRandomGenerator random(quint32(number) * 7919u);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int shade = int(line[x]) - (x + y) / 160 + int(random.bounded(25)) - 12;
            line[x] = uchar(std::clamp(shade, 0, 255));
        }
    }
    return image;
}

QByteArray scannedPdf(int first, int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(200);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawImage(painter.viewport(), scannedPage(first + i));
        }
    }
    return bytes;
}

int make(const QString &dirPath)
{
    QDir dir(dirPath);
    if (!dir.mkpath(u"."_s)) {
        std::fprintf(stderr, "sitting_memory_bench: cannot make %s\n", qPrintable(dirPath));
        return 1;
    }
    // Two engravings of their own making, joined as a manual's chapters are.
    const QString first = dir.filePath(u"part-1.pdf"_s);
    const QString second = dir.filePath(u"part-2.pdf"_s);
    QProcess turns;
    turns.start(QCoreApplication::applicationDirPath() + u"/turn_memory_bench"_s,
                {u"--make"_s, first, u"--pages"_s, u"465"_s});
    if (!turns.waitForFinished(600000) || turns.exitCode() != 0) {
        std::fprintf(stderr, "sitting_memory_bench: turn_memory_bench --make failed\n");
        return 1;
    }
    if (!writeFile(second, makeEngravedPdf(465, 5.0, {{8}, {4, 4}, {2, 2, 2, 2}, {1, 1, 1, 1, 2, 2}, {4, 2, 1, 1}})))
        return 1;
    QProcess join;
    join.start(u"qpdf"_s, {u"--empty"_s, u"--pages"_s, first, second, u"--"_s, dir.filePath(u"Manual.pdf"_s)});
    if (!join.waitForFinished(600000) || join.exitCode() != 0) {
        std::fprintf(stderr, "sitting_memory_bench: qpdf could not join the manual: %s\n",
                     join.readAllStandardError().constData());
        return 1;
    }
    QFile::remove(first);
    QFile::remove(second);
    if (!writeFile(dir.filePath(u"Book.pdf"_s), makeBookPdf(1151, 11)))
        return 1;
    for (int i = 0; i < 4; ++i) {
        if (!writeFile(dir.filePath(u"Scan %1.pdf"_s.arg(i + 1)), scannedPdf(3 * i, 3)))
            return 1;
    }
    return 0;
}

struct Sitting {
    e2e::App &app;
    QJsonArray steps;
    QElapsedTimer clock;

    bool pageDrawn() const
    {
        for (QQuickItem *item : app.shownOfClass("PdfPageItem")) {
            if (static_cast<PdfPageItem *>(item)->drawn())
                return true;
        }
        return false;
    }

    QJsonObject figures(const QString &step) const
    {
        QJsonObject line{{"step", step},
                         {"seconds", double(clock.elapsed()) / 1000.0},
                         {"rss_mib", rssMib("VmRSS:")},
                         {"peak_mib", rssMib()},
                         {"render_cache_mib", double(app.services().pdfRenderService()->cacheBytes()) / kMib}};
#if defined(__GLIBC__)
        const struct mallinfo2 heap = mallinfo2();
        line.insert("heap_in_use_mib", double(heap.uordblks) / kMib);
        line.insert("heap_free_held_mib", double(heap.fordblks) / kMib);
        line.insert("heap_mapped_mib", double(heap.hblkhd) / kMib);
#endif
        return line;
    }

    void note(const QString &step)
    {
        // What stays, not what a frame or a job holds for a moment.
        QTest::qWait(1500);
        const QJsonObject line = figures(step);
        steps.append(line);
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }

    bool fail(const char *what)
    {
        std::fprintf(stderr, "sitting_memory_bench: %s (at %s)\n", what, qPrintable(app.location()));
        return false;
    }

    bool openFromLibrary(const QString &name)
    {
        if (app.location() != u"/library"_s && !app.goThroughDrawer(u"Library"_s))
            return fail("the library could not be reached");
        QQuickItem *card = app.waitFor(u"libraryCard_"_s + name, 30000);
        if (!card)
            return fail("a chart's card is not in the library");
        app.settle();
        if (!app.wheelIntoView(card))
            return fail("a chart's card did not come into view");
        app.click(card);
        if (!QTest::qWaitFor([&] { return app.location() == u"/"_s && pageDrawn(); }, 120000))
            return fail("a chart opened from the library was not drawn");
        return true;
    }

    bool chooseMode(const QString &mode)
    {
        if (!app.showReaderBars())
            return fail("the reader's bars did not come");
        QQuickItem *button = app.waitFor(u"homePdfVariantMenu"_s);
        if (!button)
            return fail("no reading mode menu");
        app.click(button);
        QQuickItem *entry = app.waitFor(u"pdfVariant_"_s + mode);
        if (!entry)
            return fail("no such reading mode");
        app.click(entry);
        if (!QTest::qWaitFor([&] { return app.openPopups() == 0 && pageDrawn(); }, 60000))
            return fail("the reading mode's first page was not drawn");
        return true;
    }

    void quickTurns(int turns, Qt::Key key = Qt::Key_Right)
    {
        for (int i = 0; i < turns; ++i) {
            app.key(key);
            QTest::qWait(100);
        }
        QTest::qWaitFor([&] { return pageDrawn(); }, 60000);
    }

    bool cleanUp(const QString &name)
    {
        if (!openFromLibrary(name))
            return false;
        if (!app.showReaderBars())
            return fail("the reader's bars did not come");
        QQuickItem *wand = app.waitFor(u"enhanceWand"_s);
        if (!wand)
            return fail("no clean-up button");
        app.click(wand);
        QQuickItem *tile = app.waitFor(u"tile-cleaned"_s);
        if (!tile || !QTest::qWaitFor([&] { return tile->property("tileEnabled").toBool(); }, 120000))
            return fail("the cleaned-up version could not be chosen");
        app.settle();
        app.click(tile);
        if (!QTest::qWaitFor([&] { return tile->property("preview").toString() == u"cleaned"_s; }, 300000))
            return fail("the cleaned-up copy was not made");
        app.click(app.find(u"optimiseDone"_s));
        if (!QTest::qWaitFor([&] { return app.openPopups() == 0 && pageDrawn(); }, 60000))
            return fail("the cleaned-up copy was not drawn");
        return true;
    }

    bool browseLibrary()
    {
        if (app.location() != u"/library"_s && !app.goThroughDrawer(u"Library"_s))
            return fail("the library could not be reached");
        if (!QTest::qWaitFor([&] { return app.location() == u"/library"_s; }, 30000))
            return fail("the library did not come");
        app.settle();
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 10; ++i) {
                app.wheel(app.at(0.5, 0.6), -120);
                QTest::qWait(50);
            }
            for (int i = 0; i < 10; ++i) {
                app.wheel(app.at(0.5, 0.6), 120);
                QTest::qWait(50);
            }
        }
        return true;
    }
};

int run(const QString &dirPath, int turns, int scans, QSize size)
{
    QDir dir(dirPath);
    if (!dir.exists(u"Manual.pdf"_s) || !dir.exists(u"Book.pdf"_s)) {
        std::fprintf(stderr, "sitting_memory_bench: no Manual.pdf and Book.pdf in %s (make them with --make)\n",
                     qPrintable(dirPath));
        return 2;
    }
    e2e::Home home;
    e2e::App app(home);
    if (!app.window()) {
        std::fprintf(stderr, "sitting_memory_bench: %s\n", qPrintable(app.error()));
        return 1;
    }
    app.window()->resize(size);
    Sitting sitting{app, {}, {}};
    sitting.clock.start();
    sitting.note(u"started"_s);

    // The library's own import path of the stored bytes, as a file picked by a user.
    AccountScopeState *scope = app.services().accountScope()->current();
    QStringList names{u"Manual.pdf"_s, u"Book.pdf"_s};
    for (int i = 0; i < scans; ++i)
        names << u"Scan %1.pdf"_s.arg(i + 1);
    for (const QString &name : std::as_const(names)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "sitting_memory_bench: cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        testsupport::await(scope->musicRepository()->addPdf(file.readAll(), name));
    }
    sitting.note(u"imported"_s);

    if (!sitting.openFromLibrary(u"Manual.pdf"_s))
        return 1;
    sitting.note(u"manual opened"_s);
    for (const QString &mode : {u"horizontalSwipe"_s, u"halfPageTurn"_s, u"verticalPaged"_s}) {
        if (!sitting.chooseMode(mode))
            return 1;
        sitting.quickTurns(turns);
        sitting.note(u"manual, %1 quick turns in %2"_s.arg(turns).arg(mode));
    }
    if (!sitting.chooseMode(u"horizontalSwipe"_s))
        return 1;

    for (int i = 0; i < scans; ++i) {
        if (!sitting.cleanUp(u"Scan %1.pdf"_s.arg(i + 1)))
            return 1;
        sitting.note(u"scan %1 cleaned up"_s.arg(i + 1));
    }
    if (!sitting.browseLibrary())
        return 1;
    sitting.note(u"library browsed"_s);
    if (!sitting.openFromLibrary(u"Book.pdf"_s))
        return 1;
    sitting.quickTurns(50);
    sitting.note(u"book, 50 turns"_s);
    if (!sitting.openFromLibrary(u"Manual.pdf"_s))
        return 1;
    sitting.quickTurns(100);
    sitting.note(u"manual again, 100 turns"_s);

    QJsonObject last = sitting.figures(u"end"_s);
    last.insert("bench", "sitting_memory");
    last.insert("window", u"%1x%2"_s.arg(size.width()).arg(size.height()));
    last.insert("turns", turns);
    last.insert("scans", scans);
    last.insert("manual_bytes", QFileInfo(dir.filePath(u"Manual.pdf"_s)).size());
    last.insert("book_bytes", QFileInfo(dir.filePath(u"Book.pdf"_s)).size());
    last.insert("steps", sitting.steps);
    std::printf("%s\n", QJsonDocument(last).toJson(QJsonDocument::Compact).constData());
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QString dir, makeDir;
    int turns = 500, scans = 4;
    QSize size(1920, 1200);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool value = i + 1 < args.size();
        if (a == QLatin1String("--make") && value) {
            makeDir = args[++i];
        } else if (a == QLatin1String("--turns") && value) {
            turns = std::max(0, args[++i].toInt());
        } else if (a == QLatin1String("--scans") && value) {
            scans = std::clamp(args[++i].toInt(), 0, 4);
        } else if (a == QLatin1String("--size") && value) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else {
            takeInput(dir, a, kUsage);
        }
    }
    if (!makeDir.isEmpty())
        return make(makeDir);
    if (dir.isEmpty() || size.isEmpty()) {
        std::fprintf(stderr, "usage: %s\n", kUsage);
        return 2;
    }
    return run(dir, turns, scans, size);
}
