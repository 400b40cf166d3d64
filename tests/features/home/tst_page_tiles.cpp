// How a drawn page is cut into strips for the graphics card, and how one
// frame's upload allowance is shared between strips in and out of the window.
#include "features/home/pdf/page_tiles.h"

#include <QQuickWindow>
#include <QtTest>

class TestPageTiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stripsCoverTheImageInBoundedPieces_data();
    void stripsCoverTheImageInBoundedPieces();
    void aStripShowsItsRowsAndOutlivesTheImage();
    void aFrameUploadsStripsInViewFirst();
};

void TestPageTiles::stripsCoverTheImageInBoundedPieces_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("count");
    QTest::newRow("a page at full-HD width") << QSize(1920, 2715) << 10;
    QTest::newRow("a small page, one strip") << QSize(400, 566) << 1;
    QTest::newRow("exactly one strip") << QSize(512, 1024) << 1;
    QTest::newRow("rows wider than a strip, one row each") << QSize(600000, 3) << 3;
    QTest::newRow("nothing") << QSize(0, 10) << 0;
}

void TestPageTiles::stripsCoverTheImageInBoundedPieces()
{
    QFETCH(QSize, size);
    QFETCH(int, count);
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const QList<QRect> strips = page_tiles::strips(size, bytesPerLine);
    QCOMPARE(strips.size(), count);
    int y = 0;
    for (const QRect &strip : strips) {
        QCOMPARE(strip.x(), 0);
        QCOMPARE(strip.width(), size.width());
        QCOMPARE(strip.y(), y); // no gap, no overlap
        QVERIFY(strip.height() >= 1);
        QVERIFY(strip.height() == 1 || qint64(strip.height()) * bytesPerLine <= page_tiles::kStripBytes);
        y += strip.height();
    }
    if (count > 0)
        QCOMPARE(y, size.height());
}

void TestPageTiles::aStripShowsItsRowsAndOutlivesTheImage()
{
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) // every row its own colour
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), image.width(), qRgb(y, 255 - y, (7 * y) % 256));
    const QRect rows(0, 120, 300, 50);
    const QImage expected = image.copy(rows);
    QImage strip = page_tiles::stripOf(image, rows);
    image = QImage(); // the page's own image goes first, as when the reader moves on
    QCOMPARE(strip.size(), rows.size());
    QCOMPARE(strip.convertToFormat(expected.format()), expected);
}

void TestPageTiles::aFrameUploadsStripsInViewFirst()
{
    QQuickWindow window;
    TileUploadBudget *budget = TileUploadBudget::of(&window);
    QCOMPARE(TileUploadBudget::of(&window), budget); // one per window
    const qint64 strip = page_tiles::kStripBytes;
    const auto newFrame = [&] { Q_EMIT window.beforeSynchronizing(); };

    newFrame();
    // The first strip of a frame always goes, however large.
    QVERIFY(budget->take(3 * page_tiles::kInViewFrameBytes, true));
    QVERIFY(!budget->take(strip, true));

    // In view: up to the in-view allowance; out of view only within its own.
    newFrame();
    int inView = 0;
    while (budget->take(strip, true))
        ++inView;
    QCOMPARE(qint64(inView) * strip, page_tiles::kInViewFrameBytes);
    QVERIFY(!budget->take(strip, false));
    newFrame();
    QVERIFY(budget->take(strip, false));
    QVERIFY(!budget->take(strip, false));
    QVERIFY(budget->take(strip, true)); // a strip in view still goes beside it

    // A strip in view that waited holds back those outside it, in its frame
    // and the next, so they never take the allowance it needs.
    newFrame();
    budget->inViewWaiting();
    QVERIFY(!budget->take(strip, false));
    newFrame();
    QVERIFY(!budget->take(strip, false));
    QVERIFY(budget->take(strip, true));
    newFrame();
    QVERIFY(budget->take(strip, false));
}

QTEST_MAIN(TestPageTiles)
#include "tst_page_tiles.moc"
