// Runs the picture header fuzz target for a bounded time over a corpus of
// small pictures made here (a JPEG with EXIF in both byte orders, PNG, BMP,
// WebP, TIFF). TAMBREL_FUZZ_SECONDS sets the time (20 by default) and
// TAMBREL_FUZZ_CORPUS keeps the corpus in that folder for a longer run by hand.
// The run has its own bound (its time plus a minute), which Qt Test's
// watchdog is made to outlast, and the fuzzer's output is passed on as it
// comes, so a run stopped from outside still leaves what it found.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>

namespace {
int fuzzSeconds()
{
    return qEnvironmentVariableIsSet("TAMBREL_FUZZ_SECONDS") ? qEnvironmentVariableIntValue("TAMBREL_FUZZ_SECONDS") : 20;
}

QByteArray encoded(const cv::Mat &image, const char *ext)
{
    std::vector<uchar> out;
    if (!cv::imencode(ext, image, out))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

// A JPEG with an APP1 block holding one Orientation entry.
QByteArray withExif(const QByteArray &jpeg, bool bigEndian)
{
    QByteArray tiff = bigEndian ? QByteArray("MM\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00", 26)
                                : QByteArray("II\x2A\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00", 26);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(app1.size()) + 2;
    app1.prepend(char(length & 0xFF)).prepend(char(length >> 8)).prepend("\xFF\xE1");
    return jpeg.left(2) + app1 + jpeg.mid(2);
}
} // namespace

class tst_ImageHeaderFuzz : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerReadersSurviveMutatedPictures()
    {
#ifndef TAMBREL_FUZZ_IMAGE_HEADERS
        QSKIP("this compiler has no libFuzzer");
#else
        QTemporaryDir temporary;
        QString corpus = qEnvironmentVariable("TAMBREL_FUZZ_CORPUS");
        if (corpus.isEmpty())
            corpus = temporary.filePath(QStringLiteral("corpus"));
        QVERIFY(QDir().mkpath(corpus));
        cv::Mat colour(6, 8, CV_8UC3, cv::Scalar(40, 120, 220));
        cv::Mat grey(5, 3, CV_8UC1, cv::Scalar::all(90));
        cv::Mat alpha(4, 4, CV_8UC4, cv::Scalar(0, 0, 0, 128));
        const QByteArray jpeg = encoded(colour, ".jpg");
        const QList<QPair<QString, QByteArray>> seeds{
            {"plain.jpg", jpeg},
            {"exif-le.jpg", withExif(jpeg, false)},
            {"exif-be.jpg", withExif(jpeg, true)},
            {"grey.jpg", encoded(grey, ".jpg")},
            {"colour.png", encoded(colour, ".png")},
            {"alpha.png", encoded(alpha, ".png")},
            {"colour.bmp", encoded(colour, ".bmp")},
            {"grey.bmp", encoded(grey, ".bmp")},
            {"lossy.webp", encoded(colour, ".webp")},
            {"page.tiff", encoded(grey, ".tiff")},
        };
        for (const auto &[name, bytes] : seeds) {
            QVERIFY2(!bytes.isEmpty(), qPrintable(name));
            QFile f(QDir(corpus).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        const int seconds = fuzzSeconds();
        QProcess fuzzer;
        fuzzer.setProcessChannelMode(QProcess::MergedChannels);
        fuzzer.start(QStringLiteral(TAMBREL_FUZZ_IMAGE_HEADERS),
                     {QStringLiteral("-max_total_time=%1").arg(seconds), QStringLiteral("-max_len=4096"),
                      QStringLiteral("-print_final_stats=1"), corpus});
        QVERIFY(fuzzer.waitForStarted());
        QByteArray output;
        QElapsedTimer running;
        running.start();
        const qint64 bound = (qint64(seconds) + 60) * 1000;
        bool finished = false;
        while (!finished && running.elapsed() < bound) {
            finished = fuzzer.waitForFinished(1000);
            const QByteArray chunk = fuzzer.readAll();
            std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
            std::fflush(stdout);
            output += chunk;
        }
        if (!finished) {
            fuzzer.kill();
            fuzzer.waitForFinished();
        }
        QVERIFY2(finished, "the fuzzer outran its bound");
        QVERIFY2(fuzzer.exitStatus() == QProcess::NormalExit && fuzzer.exitCode() == 0, output.right(4000).constData());
        QVERIFY2(output.contains("stat::number_of_executed_units"), output.right(2000).constData());
#endif
    }
};

int main(int argc, char *argv[])
{
    // Qt Test's watchdog (QTEST_FUNCTION_TIMEOUT, 5 minutes unless set) would
    // end a long run before its own bound and lose its output; it is set
    // beyond that bound, whatever it was.
    const qint64 needed = (qint64(fuzzSeconds()) + 120) * 1000;
    if (qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT") < needed)
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(needed));
    QCoreApplication app(argc, argv);
    tst_ImageHeaderFuzz test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_image_header_fuzz.moc"
