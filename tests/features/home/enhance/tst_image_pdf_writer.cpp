// The image PDF writer byte for byte, its JPEG marker walk (also fed truncated
// and random bytes), and the files it writes checked by qpdf and rendered back.
#include "core/exceptions/app_exception.h"
#include "features/home/enhance/gray4_encoder.h"
#include "features/home/enhance/image_pdf_writer.h"
#include "support/enhance_fixtures.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {
// The channel count of the image decides the frame's component count: a CV_8UC1 image gives one
// and a CV_8UC3 image three. Quality 90 is lossy, so tests that look at decoded pixels compare
// them with tolerances. The returned array is a deep copy, as the vector dies with this function.
QByteArray jpegOf(const cv::Mat &image)
{
    std::vector<uchar> out;
    cv::imencode(".jpg", image, out, {cv::IMWRITE_JPEG_QUALITY, 90});
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

// The stream goes in as it is, without encoding or checking, so a test can pass placeholder bytes
// such as "XYZ" when it only looks at the PDF structure around them. The flag set to true sends
// the page down the Gray4 branch instead of the JPEG one.
EnhancedJpeg grayPage(const QByteArray &stream, int w, int h) { return {stream, w, h, true, std::nullopt}; }

// Every cross-reference entry points at its object's header, and startxref at "xref".
void checkXref(const QByteArray &pdf, int objects)
{
    const qsizetype startxrefAt = pdf.lastIndexOf("startxref\n");
    QVERIFY(startxrefAt > 0);
    // "startxref\n" is 10 bytes long, so the text from there up to the next newline is the decimal
    // offset of the table.
    const qsizetype xref = pdf.mid(startxrefAt + 10).split('\n').first().toLongLong();
    QVERIFY(pdf.mid(xref).startsWith("xref\n0 " + QByteArray::number(objects + 1) + "\n0000000000 65535 f \n"));
    // Skips the table's heading and its free entry for object 0, to reach the entry of object 1.
    // With 5 objects the heading "xref\n0 6\n" is 8 + 1 bytes and the free entry 20, so the first
    // used entry starts 29 bytes after the table does; a two-digit count moves it by one more.
    const qsizetype first = xref + QByteArray("xref\n0 \n").size() + QByteArray::number(objects + 1).size() + 20;
    for (int n = 1; n <= objects; ++n) {
        // An entry is exactly 20 bytes: ten offset digits, a space, five generation digits, a
        // space, the letter n, a space and a newline. The fixed size is what lets object n be
        // found by multiplication.
        const QByteArray entry = pdf.mid(first + 20 * (n - 1), 20);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{10} 00000 n \n$")).match(QString::fromLatin1(entry)).hasMatch(),
                 entry.constData());
        const qsizetype offset = entry.left(10).toLongLong();
        QVERIFY2(pdf.mid(offset).startsWith(QByteArray::number(n) + " 0 obj\n"), qPrintable(QString::number(n)));
        // Objects follow each other without gaps.
        QVERIFY(n == 1 ? offset == 15 : pdf.mid(offset - 7, 7) == "endobj\n");
    }
    // The loop only looks at what stands before each object, so the end of the last one is checked
    // here against the start of the table.
    QVERIFY(pdf.mid(xref - 7, 7) == "endobj\n");
    QVERIFY(pdf.endsWith("trailer\n<< /Size " + QByteArray::number(objects + 1) + " /Root 1 0 R >>\nstartxref\n"
                         + QByteArray::number(xref) + "\n%%EOF\n"));
}

// QFAIL and QCOMPARE return from this helper only; the failure is recorded, but the calling test
// carries on. An exception of another type is not caught here and leaves the helper.
void expectStateError(const std::function<void()> &fn, const QString &message)
{
    try {
        fn();
        QFAIL("no error");
    } catch (const StateError &e) {
        QCOMPARE(e.message(), message);
    }
}
} // namespace

class tst_ImagePdfWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onePageIsWrittenByteForByte()
    {
        const QByteArray pdf = ImagePdfWriter::build({grayPage("XYZ", 1001, 7)});
        // The length is given because the header ends in four bytes above 0x7F, which mark the
        // file as binary. The two header lines take 9 + 6 = 15 bytes, the offset checkXref expects
        // for object 1. The content stream "q 1001 0 0 7 0 0 cm /Im0 Do Q" counts 29 bytes without
        // the newline before endstream.
        const QByteArray body = QByteArray("%PDF-1.4\n\x25\xE2\xE3\xCF\xD3\n", 15)
            + "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
              "2 0 obj\n<< /Type /Pages /Count 1 /Kids [3 0 R] >>\nendobj\n"
              "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1001 7] /Resources << /XObject << /Im0 5 0 R >> >>"
              " /Contents 4 0 R >>\nendobj\n"
              "4 0 obj\n<< /Length 29 >>\nstream\nq 1001 0 0 7 0 0 cm /Im0 Do Q\nendstream\nendobj\n"
              "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 1001 /Height 7 /ColorSpace /DeviceGray"
              " /BitsPerComponent 4 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent 4"
              " /Columns 1001 >> /Length 3 >>\nstream\nXYZ\nendstream\nendobj\n";
        QCOMPARE(pdf.left(body.size()), body);
        QCOMPARE(pdf.mid(body.size(), 5), QByteArray("xref\n"));
        checkXref(pdf, 5);
    }

    void pageTree_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QByteArray>("kids");
        QTest::newRow("one") << 1 << QByteArray("[3 0 R]");
        QTest::newRow("three") << 3 << QByteArray("[3 0 R 6 0 R 9 0 R]");
    }
    void pageTree()
    {
        QFETCH(int, pages);
        QFETCH(QByteArray, kids);
        QList<EnhancedJpeg> list;
        for (int i = 0; i < pages; ++i)
            list << grayPage(QByteArray(i + 1, 'a'), 10 + i, 20);
        const QByteArray pdf = ImagePdfWriter::build(list);
        QVERIFY(pdf.contains("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids " + kids + " >>\n"));
        // Each page takes three objects (page, contents, image) after the catalogue and the page
        // tree, so three pages start at objects 3, 6 and 9 and end at 11. That also tests a table
        // whose object count has two digits.
        checkXref(pdf, 3 * pages + 2);
    }

    void jpegColourSpace_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QByteArray>("space");
        QTest::newRow("one component") << true << QByteArray("/DeviceGray");
        QTest::newRow("three components") << false << QByteArray("/DeviceRGB");
    }
    void jpegColourSpace()
    {
        QFETCH(bool, grey);
        QFETCH(QByteArray, space);
        // cv::Mat takes rows before columns: this image is 40 wide and 30 high. The sides differ
        // so that swapping them would show.
        const cv::Mat image(30, 40, grey ? CV_8UC1 : CV_8UC3, cv::Scalar::all(90));
        const QByteArray jpeg = jpegOf(image);
        const JpegFrame frame = ImagePdfWriter::jpegFrame(jpeg);
        QCOMPARE(frame.components, grey ? 1 : 3);
        QCOMPARE(frame.width, 40);
        QCOMPARE(frame.height, 30);
        QCOMPARE(frame.precision, 8);
        const QByteArray pdf = ImagePdfWriter::build({{jpeg, 40, 30, false, std::nullopt}});
        // The JPEG must be embedded unchanged, with /Length equal to its size; only the colour
        // space depends on the component count.
        QVERIFY(pdf.contains("<< /Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace " + space
                             + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(jpeg.size())
                             + " >>\nstream\n" + jpeg + "\nendstream\nendobj\n"));
    }

    void refusals_data()
    {
        QTest::addColumn<QList<EnhancedJpeg>>("pages");
        QTest::addColumn<QString>("message");
        QTest::newRow("no pages") << QList<EnhancedJpeg>{} << "an optimised PDF needs at least one page";
        QTest::newRow("three bytes") << QList<EnhancedJpeg>{{QByteArray("\xFF\xD8\xFF", 3), 1, 1, false, {}}}
                                     << "page image is neither a Gray4 stream nor a JPEG";
        QTest::newRow("png bytes") << QList<EnhancedJpeg>{{QByteArray("\x89PNG\r\n\x1a\n", 8), 1, 1, false, {}}}
                                   << "page image is neither a Gray4 stream nor a JPEG";
        // The APP0 segment declares 16 bytes, its length field included, and so ends at offset 20.
        // Two zero bytes remain, and the expected error is a missing frame, not a malformed
        // marker.
        QTest::newRow("jpeg without frame")
            << QList<EnhancedJpeg>{{QByteArray::fromHex("ffd8ffe000104a464946000101000001000100000000"), 1, 1, false, {}}}
            << "JPEG had no start-of-frame marker";
    }
    void refusals()
    {
        QFETCH(QList<EnhancedJpeg>, pages);
        QFETCH(QString, message);
        expectStateError([&] { ImagePdfWriter::build(pages); }, message);
    }

    void jpegFrameFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("segments run past the end") << QByteArray::fromHex("ffd8ffe00010") << "JPEG had no start-of-frame marker";
        QTest::newRow("too short for a marker") << QByteArray::fromHex("ffd8ff") << "JPEG had no start-of-frame marker";
        // The message depends on what is cut. A skipped segment that overruns the input, as in the
        // first row, means no frame was found; here the frame marker is present, but the data
        // stops in the middle of the width.
        QTest::newRow("frame cut short") << QByteArray::fromHex("ffd8ffc0001108002000") << "JPEG start-of-frame marker is truncated";
        QTest::newRow("frame of four bytes") << QByteArray::fromHex("ffd8ffc00011") << "JPEG start-of-frame marker is truncated";
        QTest::newRow("no marker byte") << QByteArray::fromHex("ffd81234567890") << "malformed JPEG marker stream";
    }
    void jpegFrameFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        expectStateError([&] { ImagePdfWriter::jpegFrame(bytes); }, message);
    }

    // The DHT length of 4 includes its own two bytes, so skipping it passes the payload 00 ff and
    // lands on the ffc2 frame marker. There 0c is the precision, 0005 the height and 0003 the
    // width, height first. The component count is the first of the appended zeros.
    void jpegFrameSkipsMarkersWithoutLength()
    {
        // RST and TEM markers carry no length; DHT (C4) is not a frame.
        const QByteArray jpeg = QByteArray::fromHex("ffd8" "ffd0" "ff01" "ffc4000400ff" "ffc2000b0c00050003")
            + QByteArray(4, '\0');
        const JpegFrame f = ImagePdfWriter::jpegFrame(jpeg);
        QCOMPARE(f.precision, 12);
        QCOMPARE(f.height, 5);
        QCOMPARE(f.width, 3);
        QCOMPARE(f.components, 0);
    }

    void isJpeg_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("jpeg");
        QTest::newRow("three bytes") << QByteArray::fromHex("ffd8ff") << false;
        QTest::newRow("four bytes") << QByteArray::fromHex("ffd8ffe0") << true;
        QTest::newRow("other") << QByteArray::fromHex("ffd8fe00") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void isJpeg()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, jpeg);
        QCOMPARE(ImagePdfWriter::isJpeg(bytes), jpeg);
    }

    // Every prefix of a real JPEG and random noise either yield a frame or a
    // StateError, and never read a byte past the input (ASan watches the exact
    // allocation).
    void markerWalkStaysInsideItsInput()
    {
        const QByteArray jpeg = jpegOf(cv::Mat(16, 16, CV_8UC3, cv::Scalar(10, 200, 30)));
        QList<QByteArray> inputs;
        // The bound is inclusive, so the complete JPEG is among the inputs and at least one of
        // them has a frame to find.
        for (qsizetype n = 0; n <= jpeg.size(); ++n)
            inputs << jpeg.left(n);
        // The global generator is seeded differently in each run, so the noise is not the same
        // from one run to the next.
        auto *rng = QRandomGenerator::global();
        for (int i = 0; i < 2000; ++i) {
            QByteArray noise(rng->bounded(64), '\0');
            for (auto &c : noise)
                c = char(rng->bounded(256));
            // Half of the noise gets a JPEG start, to take the walk beyond the opening bytes.
            if (i % 2 == 0)
                noise.prepend("\xFF\xD8\xFF");
            // Runs of 0xFF and big lengths stress the skips.
            if (i % 5 == 0)
                noise.append(QByteArray(rng->bounded(8), char(0xFF)));
            inputs << noise;
        }
        int frames = 0;
        for (const QByteArray &input : inputs) {
            // A QByteArray keeps a terminating zero after its data, which would hide a read one
            // byte too far. The vector holds just the input, and fromRawData wraps it without
            // copying, so the vector must outlive the view.
            std::vector<char> exact(input.begin(), input.end());
            const QByteArray view = QByteArray::fromRawData(exact.data(), qsizetype(exact.size()));
            try {
                const JpegFrame f = ImagePdfWriter::jpegFrame(view);
                QVERIFY(f.width >= 0 && f.height >= 0);
                ++frames;
            } catch (const StateError &) {
            }
        }
        QVERIFY(frames > 0);
    }

    void writtenFilesPassQpdfAndRenderBack()
    {
        // A grey ramp in 4-bit grey and a coloured JPEG page.
        const int w = 64, h = 48;
        QByteArray grey(w * h, '\0');
        // The left half is black, the upper right white and the lower right 136. That level is 8 ×
        // 17, so it survives rounding to 4 bits exactly.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                grey[y * w + x] = char(x < w / 2 ? 0 : (y < h / 2 ? 255 : 136));
        // OpenCV orders channels blue, green, red: the page is red with its lower half blue.
        // Swapped channels or a page drawn upside down would both fail the checks below.
        cv::Mat colour(40, 30, CV_8UC3, cv::Scalar(0, 0, 255));
        colour(cv::Rect(0, 20, 30, 20)).setTo(cv::Scalar(255, 0, 0));
        const QByteArray pdf = ImagePdfWriter::build({grayPage(Gray4Encoder::encode(grey, w, h), w, h),
                                                      {jpegOf(colour), 30, 40, false, std::nullopt}});
        QCOMPARE(fixtures::qpdfProblems(pdf), QString());

        int pages = 0;
        // The page is rendered at one pixel per point, so image coordinates carry over directly.
        // The sampled pixels lie well inside their areas, away from blended edges.
        const QImage first = fixtures::renderPdfPage(pdf, 0, w, h, &pages);
        QCOMPARE(pages, 2);
        QVERIFY(!first.isNull());
        QVERIFY(qGray(first.pixel(8, 8)) < 20);
        QVERIFY(qGray(first.pixel(56, 8)) > 235);
        QVERIFY(qAbs(qGray(first.pixel(56, 40)) - 136) < 20);
        const QImage second = fixtures::renderPdfPage(pdf, 1, 30, 40);
        QVERIFY(qRed(second.pixel(15, 5)) > 200 && qBlue(second.pixel(15, 5)) < 60);
        QVERIFY(qBlue(second.pixel(15, 35)) > 200 && qRed(second.pixel(15, 35)) < 60);
    }
};

QTEST_MAIN(tst_ImagePdfWriter)
#include "tst_image_pdf_writer.moc"
