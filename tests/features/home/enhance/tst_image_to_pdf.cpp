// Admission of imported files: PDFs, pictures of every accepted type, refusals
// with their messages, EXIF orientation, transparency, bit depth and the caps.
#include "features/home/enhance/image_pdf_writer.h"
#include "features/home/enhance/image_to_pdf.h"
#include "support/enhance_fixtures.h"
#include "support/pdf_fixtures.h"

#include <QProcess>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
QByteArray encoded(const cv::Mat &image, const char *ext, std::vector<int> params = {})
{
    std::vector<uchar> out;
    if (!cv::imencode(ext, image, out, params))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

// An upright test picture: a dark block in the top-left quarter on white.
cv::Mat upright(int w = 120, int h = 80)
{
    cv::Mat image(h, w, CV_8UC3, cv::Scalar::all(255));
    image(cv::Rect(0, 0, w / 2, h / 2)).setTo(cv::Scalar::all(0));
    return image;
}

// A JPEG with an EXIF block that holds one Orientation entry.
QByteArray withOrientation(const QByteArray &jpeg, int orientation, bool bigEndian)
{
    QByteArray tiff;
    auto u16 = [&](int v) { bigEndian ? tiff.append(char(v >> 8)).append(char(v)) : tiff.append(char(v)).append(char(v >> 8)); };
    auto u32 = [&](int v) { bigEndian ? (u16(v >> 16), u16(v)) : (u16(v), u16(v >> 16)); };
    tiff.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    u16(1);
    u16(274);
    u16(3);
    u32(1);
    u16(orientation);
    u16(0);
    u32(0);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(app1.size()) + 2;
    app1.prepend(char(length & 0xFF)).prepend(char(length >> 8)).prepend("\xFF\xE1");
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

AdmittedFile admitted(const QString &name, const QByteArray &bytes, QString *error = nullptr)
{
    auto outcome = fixtures::outcomeOf(ImageToPdf::admit(name, bytes));
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const FormatException &e) {
            if (error)
                *error = e.message();
        } catch (const std::exception &e) {
            if (error)
                *error = QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
        }
        return {};
    }
    return *outcome.value;
}

// A TIFF of `pages` grey pages, page i black in its i-th third.
QByteArray multiPageTiff(const QTemporaryDir &dir, int pages)
{
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("book.tif"))).toStdString();
    std::vector<cv::Mat> mats;
    for (int i = 0; i < pages; ++i) {
        cv::Mat page(30, 20, CV_8UC1, cv::Scalar::all(255));
        page(cv::Rect(0, (i % 3) * 10, 20, 10)).setTo(cv::Scalar::all(0));
        mats.push_back(page);
    }
    if (!cv::imwritemulti(path, mats))
        return {};
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray mediaBox(const QByteArray &pdf)
{
    const qsizetype at = pdf.indexOf("/MediaBox [");
    return at < 0 ? QByteArray() : pdf.mid(at + 11, pdf.indexOf(']', at) - at - 11);
}
} // namespace

class tst_ImageToPdf : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void admission_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("error");
        const QByteArray pdf = makeTestPdf(2);
        const cv::Mat picture = upright();
        QTest::newRow("pdf") << "Chart.pdf" << pdf << "Chart.pdf" << QString();
        QTest::newRow("jpeg") << "scan.jpeg" << encoded(picture, ".jpg") << "scan.pdf" << QString();
        QTest::newRow("png") << "a.b.png" << encoded(picture, ".png") << "a.b.pdf" << QString();
        QTest::newRow("bmp") << "photo" << encoded(picture, ".bmp") << "photo.pdf" << QString();
        QTest::newRow("tiff") << "page.tif" << encoded(picture, ".tiff") << "page.pdf" << QString();
        QTest::newRow("webp") << "page.webp" << encoded(picture, ".webp") << "page.pdf" << QString();
        QTest::newRow("only an extension") << ".png" << encoded(picture, ".png") << ".png.pdf" << QString();
        QTest::newRow("image named pdf") << "chart.pdf" << encoded(picture, ".png") << "chart.pdf" << QString();
        QTest::newRow("empty") << "x.pdf" << QByteArray() << QString() << "The file is empty.";
        QTest::newRow("text") << "notes.txt" << QByteArray("Bar 12: repeat twice\n") << QString()
                              << "This file is not a PDF or an image.";
        QTest::newRow("fake png") << "fake.png" << QByteArray("\x89PNG\r\n\x1a\nnot really a picture at all")
                                  << QString() << "This image could not be decoded.";
        QTest::newRow("wave") << "take.wav" << QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20) << QString()
                              << "This file is not a PDF or an image.";
        QTest::newRow("damaged pdf") << "broken.pdf" << QByteArray("%PDF-1.7\nthis is no PDF\n") << QString()
                                     << "This PDF is damaged and cannot be opened.";
    }
    void admission()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, storedName);
        QFETCH(QString, error);
        QString refusal;
        const AdmittedFile file = admitted(name, bytes, &refusal);
        QCOMPARE(refusal, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(file.name, storedName);
        if (bytes.startsWith("%PDF-")) {
            QCOMPARE(file.bytes, bytes);
            return;
        }
        QCOMPARE(fixtures::qpdfProblems(file.bytes), QString());
        QCOMPARE(mediaBox(file.bytes), QByteArray("0 0 120 80"));
        const QImage page = fixtures::renderPdfPage(file.bytes, 0, 120, 80);
        QVERIFY(qGray(page.pixel(20, 20)) < 60);
        QVERIFY(qGray(page.pixel(100, 60)) > 200);
    }

    void passwordProtectedPdfIsRefused()
    {
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
        const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
        QFile out(plain);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(makeTestPdf(1));
        out.close();
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"),
                                   {QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("owner"),
                                    QStringLiteral("256"), QStringLiteral("--"), plain, locked}),
                 0);
        QFile in(locked);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QString refusal;
        admitted(QStringLiteral("locked.pdf"), in.readAll(), &refusal);
        QCOMPARE(refusal, QStringLiteral("This PDF is protected by a password and cannot be opened."));
    }

    // Stray bytes between two segments are a warning that loses no pixel.
    void jpegWithStrayBytesIsEmbeddedUnchanged()
    {
        QByteArray jpeg = encoded(upright(64, 48), ".jpg");
        jpeg.insert(jpeg.indexOf("\xFF\xDA"), QByteArray("\x00\x00\x00", 3));
        QString refusal;
        const AdmittedFile file = admitted(QStringLiteral("stray.jpg"), jpeg, &refusal);
        QCOMPARE(refusal, QString());
        QVERIFY(file.bytes.contains(jpeg));
    }

    void plainJpegIsEmbeddedUnchanged()
    {
        const QByteArray jpeg = encoded(upright(64, 48), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 80});
        const QByteArray pdf = ImageToPdf::convert(jpeg);
        QVERIFY(pdf.contains("/Length " + QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"));
        QCOMPARE(mediaBox(pdf), QByteArray("0 0 64 48"));
    }

    // libjpeg fills what is missing with grey and only warns; such a file is refused.
    void damagedJpegsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Noise, so that the scan data is most of the file and a cut falls in it.
        cv::Mat noise(150, 200, CV_8UC3);
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
        const QByteArray jpeg = encoded(noise, ".jpg");
        QTest::newRow("cut in half") << jpeg.left(jpeg.size() / 2);
        QTest::newRow("cut just before its end marker") << jpeg.left(jpeg.size() - 40);
        QTest::newRow("cut, turned by EXIF") << withOrientation(jpeg, 6, false).left(jpeg.size() / 2);
        // The frame claims 480 x 640 over the data of 200 x 150.
        QByteArray claims = jpeg;
        const qsizetype sof = claims.indexOf("\xFF\xC0");
        claims[sof + 5] = char(0x01); claims[sof + 6] = char(0xE0); claims[sof + 7] = char(0x02); claims[sof + 8] = char(0x80);
        QTest::newRow("frame larger than its data") << claims;
    }
    void damagedJpegsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QString refusal;
        admitted(QStringLiteral("cut.jpg"), bytes, &refusal);
        QCOMPARE(refusal, QStringLiteral("This image is damaged and cannot be imported."));
    }

    void exifOrientationComesOutUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("1") << 1 << false;
        QTest::newRow("3") << 3 << false;
        QTest::newRow("6") << 6 << false;
        QTest::newRow("6 big-endian") << 6 << true;
        QTest::newRow("8") << 8 << false;
    }
    void exifOrientationComesOutUpright()
    {
        QFETCH(int, orientation);
        QFETCH(bool, bigEndian);
        // Stored turned the other way, so that applying the orientation makes it upright.
        cv::Mat stored = upright();
        if (orientation == 3)
            cv::rotate(stored, stored, cv::ROTATE_180);
        else if (orientation == 6)
            cv::rotate(stored, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
        else if (orientation == 8)
            cv::rotate(stored, stored, cv::ROTATE_90_CLOCKWISE);
        const QByteArray jpeg = withOrientation(encoded(stored, ".jpg"), orientation, bigEndian);
        const QByteArray pdf = ImageToPdf::convert(jpeg);
        QCOMPARE(pdf.contains(jpeg), orientation == 1);
        QCOMPARE(mediaBox(pdf), QByteArray("0 0 120 80"));
        const QImage page = fixtures::renderPdfPage(pdf, 0, 120, 80);
        QVERIFY(qGray(page.pixel(20, 20)) < 60);
        QVERIFY(qGray(page.pixel(100, 20)) > 200);
        QVERIFY(qGray(page.pixel(20, 60)) > 200);
    }

    void transparencyBecomesWhite_data()
    {
        QTest::addColumn<QByteArray>("ext");
        QTest::newRow("png") << QByteArray(".png");
        QTest::newRow("tiff") << QByteArray(".tiff");
    }
    void transparencyBecomesWhite()
    {
        QFETCH(QByteArray, ext);
        // Left: fully transparent black; middle: half-transparent black; right: opaque red.
        cv::Mat image(20, 30, CV_8UC4, cv::Scalar(0, 0, 0, 0));
        image(cv::Rect(10, 0, 10, 20)).setTo(cv::Scalar(0, 0, 0, 128));
        image(cv::Rect(20, 0, 10, 20)).setTo(cv::Scalar(0, 0, 255, 255));
        const QImage page = fixtures::renderPdfPage(ImageToPdf::convert(encoded(image, ext.constData())), 0, 30, 20);
        QVERIFY(qGray(page.pixel(4, 10)) > 245);
        QVERIFY2(qAbs(qGray(page.pixel(14, 10)) - 127) < 12, qPrintable(QString::number(qGray(page.pixel(14, 10)))));
        QVERIFY(qRed(page.pixel(25, 10)) > 200 && qGreen(page.pixel(25, 10)) < 60);
    }

    void greyAndDeepPicturesBecomeGreyPages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("ext");
        QTest::newRow("grey") << CV_8UC1 << QByteArray(".png");
        QTest::newRow("16-bit grey") << CV_16UC1 << QByteArray(".png");
        QTest::newRow("16-bit colour") << CV_16UC3 << QByteArray(".png");
        QTest::newRow("grey tiff") << CV_8UC1 << QByteArray(".tiff");
        QTest::newRow("16-bit grey tiff") << CV_16UC1 << QByteArray(".tiff");
    }
    void greyAndDeepPicturesBecomeGreyPages()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, ext);
        const bool deep = CV_MAT_DEPTH(type) == CV_16U;
        const double full = deep ? 65535 : 255;
        cv::Mat image(20, 40, type, cv::Scalar::all(full));
        image(cv::Rect(0, 0, 20, 20)).setTo(cv::Scalar::all(full * 0.2));
        const QByteArray bytes = encoded(image, ext.constData());
        const QByteArray pdf = ImageToPdf::convert(bytes);
        QVERIFY(pdf.contains("/BitsPerComponent 4 /Filter /FlateDecode"));
        const QImage page = fixtures::renderPdfPage(pdf, 0, 40, 20);
        QVERIFY2(qAbs(qGray(page.pixel(5, 10)) - 51) < 12, qPrintable(QString::number(qGray(page.pixel(5, 10)))));
        QVERIFY(qGray(page.pixel(35, 10)) > 245);
    }

    void colourPictureBecomesAJpegPage()
    {
        cv::Mat image(40, 40, CV_8UC3, cv::Scalar(255, 255, 255));
        image(cv::Rect(0, 0, 10, 10)).setTo(cv::Scalar(200, 40, 40));
        QVERIFY(ImageToPdf::convert(encoded(image, ".png")).contains("/Filter /DCTDecode"));
    }

    // Decoded from memory: the import works where no temporary file can be made.
    void multiPageTiffKeepsEveryPage()
    {
        QTemporaryDir dir;
        const QByteArray tiff = multiPageTiff(dir, 3);
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("no-such-folder"))));
        const QByteArray pdf = ImageToPdf::convert(tiff);
        qputenv("TMPDIR", oldTmp);
        int count = 0;
        for (int i = 0; i < 3; ++i) {
            const QImage page = fixtures::renderPdfPage(pdf, i, 20, 30, &count);
            QCOMPARE(count, 3);
            QVERIFY2(qGray(page.pixel(10, i * 10 + 5)) < 40, qPrintable(QString::number(i)));
            QVERIFY(qGray(page.pixel(10, ((i + 1) % 3) * 10 + 5)) > 215);
        }
    }

    void damagedOrLoopedTiffs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTemporaryDir dir;
        const QByteArray tiff = multiPageTiff(dir, 3);
        const QString damaged = QStringLiteral("This image is damaged and cannot be imported.");
        QTest::newRow("cut in half") << tiff.left(tiff.size() / 2) << damaged;
        // The last page's link to the next page points back at the first.
        QByteArray looped = tiff;
        quint32 ifd = qFromLittleEndian<quint32>(looped.constData() + 4);
        const quint32 first = ifd;
        for (;;) {
            const quint32 entries = qFromLittleEndian<quint16>(looped.constData() + ifd);
            const qsizetype link = ifd + 2 + 12 * entries;
            const quint32 next = qFromLittleEndian<quint32>(looped.constData() + link);
            if (next == 0) {
                qToLittleEndian<quint32>(first, looped.data() + link);
                break;
            }
            ifd = next;
        }
        QTest::newRow("page chain loops: each page once") << looped << QString();
        QTest::newRow("only a header") << QByteArray("II\x2A\x00\x08\x00\x00\x00", 8) << damaged;
    }
    void damagedOrLoopedTiffs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QString refusal;
        const AdmittedFile file = admitted(QStringLiteral("book.tif"), bytes, &refusal);
        QCOMPARE(refusal, error);
        if (error.isEmpty()) {
            int count = 0;
            fixtures::renderPdfPage(file.bytes, 0, 20, 30, &count);
            QCOMPARE(count, 3);
        }
    }

    void picturesBeyondThePixelCapAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Headers that claim 30000 x 30000 pixels over a few bytes of data.
        QByteArray png = encoded(cv::Mat(2, 2, CV_8UC1, cv::Scalar::all(0)), ".png");
        png[16] = 0; png[17] = 0; png[18] = char(0x75); png[19] = char(0x30);
        png[20] = 0; png[21] = 0; png[22] = char(0x75); png[23] = char(0x30);
        QTest::newRow("png") << png;
        QByteArray jpeg = encoded(cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(0)), ".jpg");
        const qsizetype sof = jpeg.indexOf("\xFF\xC0");
        jpeg[sof + 5] = char(0x75); jpeg[sof + 6] = char(0x30); jpeg[sof + 7] = char(0x75); jpeg[sof + 8] = char(0x30);
        QTest::newRow("jpeg") << jpeg;
        QByteArray bmp = encoded(cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(0)), ".bmp");
        bmp[18] = char(0x30); bmp[19] = char(0x75); bmp[22] = char(0x30); bmp[23] = char(0x75);
        QTest::newRow("bmp") << bmp;
    }
    void picturesBeyondThePixelCapAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QString refusal;
        admitted(QStringLiteral("bomb.png"), bytes, &refusal);
        QCOMPARE(refusal, QStringLiteral("This image is too large (30000 x 30000 pixels; at most 50 megapixels)."));
    }
};

QTEST_MAIN(tst_ImageToPdf)
#include "tst_image_to_pdf.moc"
