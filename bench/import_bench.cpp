// Admits files as an import would and stores them in an encrypted library
// database in a temporary folder; prints per file the admission and storing
// times, the input and stored sizes and whether a JPEG went through unchanged. `--make-photo OUT.jpg [--size WxH]` instead writes a
// photo-like baseline JPEG (a chart page photographed under uneven light, 12
// megapixels by default) to measure with.
//
//   import_bench FILE...
#include "core/db/sqlite_encrypted_db.h"
#include "features/home/enhance/image_to_pdf.h"

#include "core/util/async.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <random>

namespace {
void printJson(const QJsonObject &o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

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
    return double(usage.ru_maxrss) / 1024.0;
}

QCoro::Task<QString> benchPassphrase()
{
    co_return QStringLiteral("Bench-Only_passphrase(7)");
}

QCoro::Task<> run(QStringList files, int *rc)
{
    QTemporaryDir store;
    SqliteEncryptedDb::setDatabaseDirectory(store.path());
    SqliteEncryptedDb::setPassphraseSource(benchPassphrase);
    auto db = SqliteEncryptedDb::instance(QStringLiteral("app.db"));
    co_await db->listFiles(); // opens and migrates before the clock runs
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            printJson({{"file", path}, {"error", "cannot read"}});
            *rc = 1;
            continue;
        }
        const QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        try {
            const AdmittedFile admitted = co_await ImageToPdf::admit(QFileInfo(path).fileName(), bytes);
            const double admitMs = double(timer.nsecsElapsed()) / 1e6;
            const qint64 id = co_await db->insertFile(admitted.bytes, admitted.name);
            const double totalMs = double(timer.nsecsElapsed()) / 1e6;
            const QByteArray stored = co_await db->getFileContent(id);
            printJson({{"file", path}, {"admit_ms", admitMs}, {"store_ms", totalMs - admitMs}, {"ms", totalMs},
                       {"in_bytes", qint64(bytes.size())}, {"stored_bytes", qint64(stored.size())},
                       {"passthrough", stored.contains(bytes)}});
        } catch (const std::exception &e) {
            printJson({{"file", path}, {"ms", double(timer.nsecsElapsed()) / 1e6}, {"error", QString::fromUtf8(e.what())}});
            *rc = 1;
        }
    }
    printJson({{"files", int(files.size())}, {"peak_mib", peakMiB()}});
    co_await SqliteEncryptedDb::deleteAllDatabaseFiles();
    QCoreApplication::quit();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    if (files.size() >= 2 && files[0] == QLatin1String("--make-photo")) {
        int w = 4000, h = 3000;
        if (files.size() >= 4 && files[2] == QLatin1String("--size")) {
            const QStringList wh = files[3].split(QLatin1Char('x'));
            w = wh.value(0).toInt();
            h = wh.value(1).toInt();
        }
        return w > 0 && h > 0 ? makePhoto(files[1], w, h) : 2;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: import_bench FILE...\n       import_bench --make-photo OUT.jpg [--size WxH]\n");
        return 2;
    }
    int rc = 0;
    QTimer::singleShot(0, &app, [&] { runDetached(run(files, &rc), QStringLiteral("bench")); });
    app.exec();
    return rc;
}
