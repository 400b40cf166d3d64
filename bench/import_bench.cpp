// Admits files as an import would and stores them in an encrypted library
// database in a temporary folder; prints per file the admission and storing
// times, the input and stored sizes and whether a JPEG went through unchanged.
// `--make-photo OUT.jpg [--size WxH]` instead writes a photo-like baseline JPEG
// (a chart page photographed under uneven light, 12 megapixels by default) to
// measure with. `--responsiveness [--mb N | FILE]` imports one large PDF (made
// here, about N MB, 100 by default) through the library's view model while a
// 5 ms timer ticks on the UI thread, and reports how long the UI thread stalled;
// `--make-pdf OUT.pdf [--mb N]` only writes that PDF.
//
//   import_bench FILE...
#include "bench_args.h"
#include "app/app_services.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/platform/file_picker.h"
#include "core/util/async.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "data/music/services/music_db_service.h"
#include "features/home/enhance/image_to_pdf.h"
#include "features/library/viewmodels/library_view_model.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {
// Runs one of four jobs chosen by the first argument: it writes a test photo, writes a test PDF,
// times the import of the given files, or measures how an import holds up the UI thread. The
// arguments are checked first, so the branches in main can rely on their shape. The two writing
// jobs finish inside main and return their exit code directly. The two measuring jobs are
// coroutines started from the event loop: each sets up databases in a temporary folder, reports
// failure through a pointer to main's exit code, deletes the databases and then quits the
// application. Results go to standard output as one JSON object per line.
void printJson(const QJsonObject &o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Returns 0 once the whole JPEG is on disk and 1 when the file cannot be opened or takes fewer
// bytes than were encoded. The generator's seed is fixed, so repeated runs of one build at one
// size draw the same picture.
int makePhoto(const QString &path, int w, int h)
{
    cv::Mat photo(h, w, CV_8UC3);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.f, 5.f);
    for (int y = 0; y < h; ++y) {
        auto *row = photo.ptr<cv::Vec3b>(y);
        for (int x = 0; x < w; ++x) {
            // Warm paper, darker towards one corner, with staff lines across it.
            const float light = 215.f - 45.f * float(x + y) / float(w + h);
            const bool line = (y % (h / 60)) < 3 && x > w / 12 && x < w - w / 12;
            const float v = (line ? 60.f : light) + noise(rng);
            // OpenCV keeps the channels in the order blue, green, red, so the weakest factor falls
            // on blue and the paper turns yellowish: v = 200 gives 172, 190, 200. The saturating
            // cast holds values that the noise pushes outside 0 to 255 at the nearest end instead
            // of letting them wrap.
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(v * 0.86f), cv::saturate_cast<uchar>(v * 0.95f),
                               cv::saturate_cast<uchar>(v));
        }
    }
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", photo, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char *>(jpeg.data()), qint64(jpeg.size())) != qint64(jpeg.size()))
        return 1;
    printJson({{"photo", path}, {"width", w}, {"height", h}, {"bytes", qint64(jpeg.size())}});
    return 0;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the division. It is the high-water mark of the whole
    // process and does not fall again, so it also covers work done before the measurement, such as
    // making the PDF.
    return double(usage.ru_maxrss) / 1024.0;
}

// The files of a bench run, in `folder`, with a passphrase of its own.
Databases benchDatabases(const QString &folder)
{
    return Databases(DatabaseEnvironment{.directory = folder, .passphrase = [](QString) -> QCoro::Task<QString> {
                                             co_return QStringLiteral("Bench-Only_passphrase(7)");
                                         }});
}

// A file that cannot be read or imported sets the exit code to 1 and prints its error, and the
// loop goes on with the next one. The list is taken by value because the coroutine goes on after
// the call that started it has returned.
QCoro::Task<> run(QStringList files, int *rc)
{
    QTemporaryDir store;
    const Databases databases = benchDatabases(store.path());
    MusicDbService library(databases.handle(QStringLiteral("app.db")));
    co_await library.list(); // opens and migrates before the clock runs
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            printJson({{"file", path}, {"error", "cannot read"}});
            *rc = 1;
            continue;
        }
        // Read in full before the clock starts, so that the disk's speed does not count as
        // admission time.
        const QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        try {
            const AdmittedFile admitted = co_await ImageToPdf::admit(QFileInfo(path).fileName(), bytes);
            const double admitMs = double(timer.nsecsElapsed()) / 1e6;
            const qint64 id = co_await library.add(admitted.name, QString(), admitted.bytes);
            // One clock runs over both steps and the storing time is the difference: 40 ms at
            // admission and 100 ms here give a store_ms of 60. Reading the content back comes
            // after this, so it is not timed.
            const double totalMs = double(timer.nsecsElapsed()) / 1e6;
            const QByteArray stored = co_await library.getContent(id);
            // passthrough looks for the input as one unbroken run inside the stored bytes.
            // Comparing for equality would not do, since a JPEG carried unchanged inside a PDF has
            // other bytes around it.
            printJson({{"file", path}, {"admit_ms", admitMs}, {"store_ms", totalMs - admitMs}, {"ms", totalMs},
                       {"in_bytes", qint64(bytes.size())}, {"stored_bytes", qint64(stored.size())},
                       {"passthrough", stored.contains(bytes)}});
        } catch (const std::exception &e) {
            printJson({{"file", path}, {"ms", double(timer.nsecsElapsed()) / 1e6}, {"error", QString::fromUtf8(e.what())}});
            *rc = 1;
        }
    }
    printJson({{"files", int(files.size())}, {"peak_mib", peakMiB()}});
    // Awaited before quitting, while the temporary folder still exists; quit then ends the event
    // loop that main is waiting in.
    co_await databases.deleteAll();
    QCoreApplication::quit();
}

// A one-page PDF whose page shows one uncompressed RGB image of noise, about
// `megabytes` MB in all: the size of a large scanned score, and incompressible,
// so that nothing on the way can make it cheaper than it is.
bool makeLargePdf(const QString &path, int megabytes)
{
    // Three bytes a pixel: 100 MB gives the square root of 33,333,333, cut to a side of 5773, and
    // so 99,982,587 bytes of image. Very small requests still get 16 pixels a side.
    const int side = std::max(16, int(std::sqrt(double(megabytes) * 1e6 / 3.0)));
    // Widened before multiplying, because the product of three ints would overflow beyond about
    // 2147 MB.
    const qint64 imageBytes = qint64(side) * side * 3;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The entry at index k is the byte position of object k + 1. The cross-reference table is
    // written from this list, so the objects must go out in the order of their numbers.
    QList<qint64> offsets;
    auto object = [&](const QByteArray &text) {
        // The position is noted before anything is written, and the list's new length then serves
        // as the object's number: the first call writes "1 0 obj".
        offsets << out.pos();
        out.write(QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n");
    };
    out.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 4 0 R >> >> "
           "/Contents 5 0 R >>");
    // The image does not go through the helper, which needs an object's whole text in memory. It
    // is written row by row instead, so its position has to be noted by hand to keep object 5 and
    // the table right.
    offsets << out.pos();
    out.write("4 0 obj\n<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
              + QByteArray::number(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length "
              + QByteArray::number(imageBytes) + " >>\nstream\n");
    std::mt19937 rng(5);
    QByteArray row(qsizetype(side) * 3, Qt::Uninitialized);
    for (int y = 0; y < side; ++y) {
        for (char &c : row)
            c = char(rng() & 0xff);
        out.write(row);
    }
    // The newline before endstream is not part of the image data and is not counted in /Length,
    // which covers exactly side rows of side * 3 bytes.
    out.write("\nendstream\nendobj\n");
    // An image is drawn into a square of one unit, so this matrix stretches it over the full 595
    // by 842 page.
    const QByteArray content = "q 595 0 0 842 0 0 cm /Im0 Do Q";
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const qint64 xref = out.pos();
    // The count includes the free entry 0, which heads the table: five objects give "0 6". The
    // same count goes into /Size.
    out.write("xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n");
    // Readers find an entry by its place, so each must be exactly 20 bytes, with the offset padded
    // to ten digits: 1234 becomes 0000001234. The space before the newline belongs to that length.
    for (qint64 at : offsets)
        out.write(QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n");
    out.write("trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
              + QByteArray::number(xref) + "\n%%EOF\n");
    return out.error() == QFileDevice::NoError;
}

// The dialog answers at once with the one file to import.
class OneFilePicker : public FilePicker {
public:
    explicit OneFilePicker(QString path) : FilePicker(nullptr), m_path(std::move(path)) {}

protected:
    QCoro::Task<QList<QUrl>> choose(Request) override { co_return {QUrl::fromLocalFile(m_path)}; }

private:
    QString m_path;
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // The nearest-rank rule, with the rank turned into an index: 150 gaps at 0.99 give 148.5,
    // rounded up to 149, so index 148. The result is a gap that was really measured, not one
    // interpolated between two.
    const auto at = qsizetype(std::ceil(p * double(values.size()))) - 1;
    return values[std::clamp<qsizetype>(at, 0, values.size() - 1)];
}

// Ticks every 5 ms on the UI thread and keeps the gaps between ticks.
struct TickRecorder {
    TickRecorder()
    {
        // Qt's default timer type may shift its ticks to save wake-ups, which would show up here
        // as gaps the import did not cause.
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [this] {
            const qint64 now = clock.nsecsElapsed();
            // A blocked thread cannot run this slot, so a block of 30 ms shows as one gap of at
            // least about that length. The first gap counts from the start of the clock.
            gaps << double(now - lastTick) / 1e6;
            // With ticks at 100 ms and 118 ms the gap is 18 and the entry is [118, 18].
            if (gaps.last() > 10)
                stalls << QJsonArray{double(now) / 1e6, gaps.last()};
            lastTick = now;
        });
        clock.start();
        ticker.start();
    }
    void stop() { ticker.stop(); }
    double elapsedMs() const { return double(clock.nsecsElapsed()) / 1e6; }
    double longest() const { return gaps.isEmpty() ? 0 : *std::max_element(gaps.begin(), gaps.end()); }

    QTimer ticker;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    QList<double> gaps;
    QJsonArray stalls; // [when it ended, how long] in ms, for every gap of more than 10 ms
};

QCoro::Task<> runResponsiveness(QString path, bool made, int *rc)
{
    QTemporaryDir store;
    const Databases databases = benchDatabases(store.path());
    const RepositoryOpenLimits roomy{std::chrono::seconds(120), std::chrono::seconds(120)};
    std::unique_ptr<MusicRepository> music =
        co_await MusicRepository::createForDbName(databases, QStringLiteral("app.db"), roomy);
    std::unique_ptr<SetlistRepository> setlists =
        co_await SetlistRepository::initializeForDbName(databases, QStringLiteral("app.db"), roomy);
    // Handed over by pointer, so it is declared before the services and is destroyed after them.
    OneFilePicker picker(path);
    AppServices services(AppServices::Options{.filePicker = &picker, .databases = databases});
    LibraryViewModel vm(music.get(), setlists.get());
    services.serve(&vm);

    QStringList progress;
    QObject::connect(&vm, &LibraryViewModel::importProgressChanged, &vm, [&] {
        progress << QStringLiteral("%1/%2").arg(vm.importDone()).arg(vm.importTotal());
    });
    TickRecorder during;
    bool finished = false;
    double importMs = 0;
    QVariantList added, rejected;
    // Connected before the import starts, so that its end cannot be missed. The time is taken in
    // this handler, which keeps the 20 ms steps of the waiting loop below out of import_ms.
    QObject::connect(&vm, &LibraryViewModel::importFinished, &vm, [&](const QVariantList &a, const QVariantList &r) {
        importMs = during.elapsedMs();
        added = a;
        rejected = r;
        finished = true;
    });
    vm.importFiles();
    // The coroutine runs on the UI thread, so it must suspend here rather than block: the ticks
    // and the import's own signals need the event loop.
    while (!finished)
        co_await delay(std::chrono::milliseconds(20));
    // The stall that ends with the import's last step shows only at the next tick.
    co_await delay(std::chrono::milliseconds(20));
    during.stop();
    // The same ticks with nothing to do, as long again: what the machine's
    // load alone costs the UI thread.
    TickRecorder idle;
    co_await delay(std::chrono::milliseconds(qint64(importMs)));
    idle.stop();

    QJsonArray seen;
    for (const QString &p : progress)
        seen << p;
    printJson({{"file", made ? QStringLiteral("generated") : path},
               {"in_bytes", QFileInfo(path).size()},
               {"added", int(added.size())},
               {"rejected", QJsonDocument::fromVariant(rejected).array()},
               {"import_ms", importMs},
               {"ticks", int(during.gaps.size())},
               {"longest_gap_ms", during.longest()},
               {"p99_gap_ms", percentile(during.gaps, 0.99)},
               {"median_gap_ms", percentile(during.gaps, 0.5)},
               {"progress", seen},
               {"stalls", during.stalls},
               {"idle_longest_gap_ms", idle.longest()},
               {"idle_p99_gap_ms", percentile(idle.gaps, 0.99)},
               {"peak_mib", peakMiB()}});
    // The measurements are printed either way; the run counts as failed unless exactly the one
    // file was added.
    if (added.size() != 1)
        *rc = 1;
    // Both repositories work on these databases, so they are closed down before the files are
    // deleted.
    music->dispose();
    setlists->dispose();
    co_await databases.deleteAll();
    QCoreApplication::quit();
}
// The later lines are indented by seven spaces to line up behind the "usage: " that is printed in
// front of this text.
const char *const kUsage = "import_bench FILE...\n       import_bench --make-photo OUT.jpg [--size WxH]\n"
                           "       import_bench --responsiveness [--mb N | FILE]\n"
                           "       import_bench --make-pdf OUT.pdf [--mb N]";

// The four forms above, and nothing else.
void refuseUnknownArguments(const QStringList &args)
{
    // False past the end of the list too, so the callers can ask about an argument that may not be
    // there.
    const auto isInput = [&](qsizetype i) { return i < args.size() && !args[i].startsWith(QLatin1Char('-')); };
    const auto optionAt = [&](qsizetype i, const char *name) {
        // An option counts only when a value follows it, so a trailing "--size" or "--mb" is
        // refused.
        return i + 1 < args.size() && args[i] == QLatin1String(name);
    };
    const QString first = args.value(0);
    if (first == QLatin1String("--make-photo") || first == QLatin1String("--make-pdf")) {
        const char *more = first == QLatin1String("--make-photo") ? "--size" : "--mb";
        // Names the argument standing where the output file belongs or, when nothing follows, the
        // option itself.
        if (!isInput(1))
            refuseArgument(args.value(1, first), kUsage);
        if (args.size() > 2 && (!optionAt(2, more) || args.size() > 4))
            refuseArgument(args[2], kUsage);
        return;
    }
    if (first == QLatin1String("--responsiveness")) {
        // A single argument after the option must be a file, so "--responsiveness --mb" stops
        // here; with two, only "--mb N" passes.
        if (args.size() == 2 && !isInput(1))
            refuseArgument(args[1], kUsage);
        if (args.size() == 3 && !optionAt(1, "--mb"))
            refuseArgument(args[1], kUsage);
        if (args.size() > 3)
            refuseArgument(args[3], kUsage);
        return;
    }
    // An empty list passes this loop, and main answers it with the usage text.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (!isInput(i))
            refuseArgument(args[i], kUsage);
    }
}
} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable when the application object is built, so it must be set before that.
    // A platform chosen by the caller is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    refuseUnknownArguments(files);
    if (files.size() >= 2 && files[0] == QLatin1String("--make-photo")) {
        int w = 4000, h = 3000;
        if (files.size() >= 4 && files[2] == QLatin1String("--size")) {
            // A missing or unreadable number becomes 0, so "4000" alone gives a height of 0 and
            // ends in exit code 2 below.
            const QStringList wh = files[3].split(QLatin1Char('x'));
            w = wh.value(0).toInt();
            h = wh.value(1).toInt();
        }
        return w > 0 && h > 0 ? makePhoto(files[1], w, h) : 2;
    }
    int rc = 0;
    if (files.size() >= 2 && files[0] == QLatin1String("--make-pdf")) {
        const int megabytes = files.size() >= 4 && files[2] == QLatin1String("--mb") ? files[3].toInt() : 100;
        return megabytes > 0 && makeLargePdf(files[1], megabytes) ? 0 : 2;
    }
    if (!files.isEmpty() && files[0] == QLatin1String("--responsiveness")) {
        // Lives until main returns, so the generated PDF is there for the whole run.
        QTemporaryDir scratch;
        QString path = files.value(1);
        int megabytes = 100;
        if (files.size() >= 3 && files[1] == QLatin1String("--mb"))
            megabytes = files[2].toInt();
        // The second argument is empty when only the option was given and "--mb" when a size was;
        // both mean that the PDF is made here.
        const bool make = path.isEmpty() || path == QLatin1String("--mb");
        if (make) {
            path = scratch.filePath(QStringLiteral("large.pdf"));
            if (megabytes <= 0 || !makeLargePdf(path, megabytes))
                return 2;
        }
        // Started from inside the event loop, because a quit called before exec has no effect. The
        // references stay valid, as main waits in exec until the coroutine quits.
        QTimer::singleShot(0, &app, [&] { runDetached(runResponsiveness(path, make, &rc), QStringLiteral("bench")); });
        app.exec();
        return rc;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: %s\n", kUsage);
        return 2;
    }
    QTimer::singleShot(0, &app, [&] { runDetached(run(files, &rc), QStringLiteral("bench")); });
    app.exec();
    return rc;
}
