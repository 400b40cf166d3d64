// A reader page drawn as one picture and drawn in strips, side by side in a
// real window: the strips must show exactly the pixels of the whole page. And
// how a tiled page goes to the screen: faster while it stands still, and at
// its new size while a zoom is still settling.
#include "core/diagnostics/app_log.h"
#include "core/pdf/pdf_render_service.h"
#include "features/home/pdf/pdf_document_ref.h"
#include "features/home/pdf/pdf_page_item.h"
#include "support/pdf_fixtures.h"
#include "support/qml_window.h"

#include <QtTest>

namespace {
const char *kSideBySide = R"(
PdfPageItem { objectName: "whole"; x: 0; y: %1; width: %2; height: %3 }
PdfPageItem { objectName: "strips"; x: %2 + 20; y: %1; width: %2; height: %3; tiled: true }
)";
} // namespace

class TestPdfPageItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stripsCoverThePageOnceAndShareItsPixels_data();
    void stripsCoverThePageOnceAndShareItsPixels();
    void stripsShowThePixelsOfTheWholePage_data();
    void stripsShowThePixelsOfTheWholePage();
    void aStandingPageTakesMoreStripsAFrame_data();
    void aStandingPageTakesMoreStripsAFrame();
    void aFrozenPageDrawsTheSizeThatStandsBeforeItThaws();
    void aPageInReachForOneMomentIsNotDrawn_data();
    void aPageInReachForOneMomentIsNotDrawn();
    void aPageThatSharedAWithdrawnRenderIsStillDrawn_data();
    void aPageThatSharedAWithdrawnRenderIsStillDrawn();
};

void TestPdfPageItem::stripsCoverThePageOnceAndShareItsPixels_data()
{
    QTest::addColumn<QSize>("page");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("strips");
    QTest::newRow("fit width at full HD") << QSize(1920, 2715) << qint64(1024 * 1024) << 20;
    QTest::newRow("rows that divide evenly") << QSize(256, 1024) << qint64(256 * 4 * 256) << 4;
    QTest::newRow("smaller than one strip") << QSize(300, 200) << qint64(1024 * 1024) << 1;
    QTest::newRow("a row over the bound still goes, one a strip") << QSize(100, 3) << qint64(10) << 3;
}

void TestPdfPageItem::stripsCoverThePageOnceAndShareItsPixels()
{
    QFETCH(QSize, page);
    QFETCH(qint64, maxBytes);
    QFETCH(int, strips);
    QImage image(page, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), page.width(), qRgb(y % 256, y / 256, 7));
    const QList<PageStrip> cut = pageStrips(image, maxBytes);
    QCOMPARE(cut.size(), strips);
    int next = 0;
    for (const PageStrip &strip : cut) {
        QCOMPARE(strip.rows.top(), next);
        QCOMPARE(strip.rows.width(), page.width());
        QVERIFY(strip.rows.height() == 1 || strip.rows.height() * image.bytesPerLine() <= maxBytes);
        // One row of the neighbours either side, where there is one.
        QCOMPARE(strip.topMargin, strip.rows.top() > 0 ? 1 : 0);
        const int bottomMargin = strip.rows.bottom() < page.height() - 1 ? 1 : 0;
        QCOMPARE(strip.image.height(), strip.topMargin + strip.rows.height() + bottomMargin);
        const int first = strip.rows.top() - strip.topMargin;
        QCOMPARE(strip.image.constBits(), image.constBits() + first * image.bytesPerLine());
        QCOMPARE(strip.image, image.copy(0, first, page.width(), strip.image.height()));
        next = strip.rows.bottom() + 1;
    }
    QCOMPARE(next, page.height());
}

void TestPdfPageItem::stripsShowThePixelsOfTheWholePage_data()
{
    QTest::addColumn<qreal>("y");
    QTest::addColumn<QSize>("box");
    QTest::newRow("the whole page in the window") << 0.0 << QSize(800, 1131);
    QTest::newRow("the top half out of the window") << -560.0 << QSize(800, 1131);
    QTest::newRow("a box wider than the page") << 10.0 << QSize(820, 1000);
}

void TestPdfPageItem::stripsShowThePixelsOfTheWholePage()
{
    QFETCH(qreal, y);
    QFETCH(QSize, box);
    QmlWindow w(QString::fromLatin1(kSideBySide).arg(y).arg(box.width()).arg(box.height()), QSize(1700, 1150));
    QVERIFY2(w.ok(), qPrintable(w.errors()));
    // Many strips at this size: a page of 800 pixels is cut every 327 rows.
    QVERIFY(pageStrips(QImage(box, QImage::Format_RGB32), PdfPageItem::kStripBytes).size() >= 3);
    PdfDocumentRef document(QStringLiteral("page"), 1, makeTestPdf(1), w.services().pdfRenderService());
    QTRY_COMPARE(document.status(), PdfDocumentRef::Ready);
    auto *whole = w.find<PdfPageItem>(QStringLiteral("whole"));
    auto *strips = w.find<PdfPageItem>(QStringLiteral("strips"));
    whole->setProperty("document", QVariant::fromValue(&document));
    strips->setProperty("document", QVariant::fromValue(&document));
    QTRY_VERIFY(whole->drawn() && strips->drawn());

    const QImage grab = w.window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(grab.devicePixelRatio(), 1.0);
    const int top = int(std::max(0.0, y));
    const int bottom = int(std::min<qreal>(grab.height(), y + box.height()));
    const QImage left = grab.copy(0, top, box.width(), bottom - top);
    const QImage right = grab.copy(box.width() + 20, top, box.width(), bottom - top);
    int differing = 0;
    QPoint first(-1, -1);
    for (int row = 0; row < left.height(); ++row) {
        for (int col = 0; col < left.width(); ++col) {
            if (left.pixel(col, row) != right.pixel(col, row)) {
                if (!differing++)
                    first = QPoint(col, row + top);
            }
        }
    }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, the first at %2,%3")
                                           .arg(differing).arg(first.x()).arg(first.y())));
    // And the page is on it: its ink and its coloured block.
    QVERIFY(left.pixelColor(box.width() / 2, std::min(left.height() - 1, int(box.height() / 2 - top + y))) != QColor(Qt::white));
}

void TestPdfPageItem::aStandingPageTakesMoreStripsAFrame_data()
{
    QTest::addColumn<bool>("moving");
    QTest::newRow("standing") << false;
    QTest::newRow("moved every frame") << true;
}

void TestPdfPageItem::aStandingPageTakesMoreStripsAFrame()
{
    QFETCH(bool, moving);
    QmlWindow w(QStringLiteral("PdfPageItem { objectName: \"page\"; width: 2000; height: 2829; tiled: true }"),
                QSize(1700, 1150));
    QVERIFY2(w.ok(), qPrintable(w.errors()));
    PdfDocumentRef document(QStringLiteral("page"), 1, makeTestPdf(1), w.services().pdfRenderService());
    QTRY_COMPARE(document.status(), PdfDocumentRef::Ready);
    auto *page = w.find<PdfPageItem>(QStringLiteral("page"));
    // Drawn beforehand, so that the page has its image the moment it gets the document.
    const QSize target = PdfPageItem::deviceSize(page->size(), w.window()->effectiveDevicePixelRatio());
    w.services().pdfRenderService()->prefetch(document.documentId(), 0, target);
    QTRY_VERIFY(!w.services().pdfRenderService()->cachedPage(document.documentId(), 0, target).isNull());
    const int strips =
        int(pageStrips(w.services().pdfRenderService()->cachedPage(document.documentId(), 0, target), PdfPageItem::kStripBytes)
                .size());
    QVERIFY(strips > 2 * PdfPageItem::kStripsPerStillFrame);

    int frames = 0;
    QObject::connect(w.window(), &QQuickWindow::afterAnimating, page, [&] {
        ++frames;
        if (moving)
            page->setY(page->y() - 1);
    });
    page->setProperty("document", QVariant::fromValue(&document));
    QTRY_VERIFY(page->drawn());
    // Moving, never more than the small budget a frame; standing, the small
    // one for the frame that places the page, the large one after.
    const auto framesFor = [strips](int perFrame, int first) { return 1 + (strips - first + perFrame - 1) / perFrame; };
    if (moving)
        QVERIFY2(frames >= framesFor(PdfPageItem::kStripsPerFrame, PdfPageItem::kStripsPerFrame), qPrintable(QString::number(frames)));
    else
        QVERIFY2(frames <= framesFor(PdfPageItem::kStripsPerStillFrame, PdfPageItem::kStripsPerFrame) + 2,
                 qPrintable(QString::number(frames)));
}

// A zoom step freezes the pages at their old images, scaled: a size that
// stands is drawn and shown while they are still frozen, one passed on the
// way never is, and the thaw has nothing left to draw.
void TestPdfPageItem::aFrozenPageDrawsTheSizeThatStandsBeforeItThaws()
{
    QmlWindow w(QStringLiteral("PdfPageItem { objectName: \"page\"; width: 400; height: 566; tiled: true }"),
                QSize(900, 1200));
    QVERIFY2(w.ok(), qPrintable(w.errors()));
    PdfDocumentRef document(QStringLiteral("page"), 1, makeTestPdf(1), w.services().pdfRenderService());
    QTRY_COMPARE(document.status(), PdfDocumentRef::Ready);
    auto *page = w.find<PdfPageItem>(QStringLiteral("page"));
    page->setProperty("document", QVariant::fromValue(&document));
    QTRY_VERIFY(page->drawn());

    const qreal dpr = w.window()->effectiveDevicePixelRatio();
    const auto cached = [&](QSizeF size) {
        return !w.services().pdfRenderService()->cachedPage(document.documentId(), 0, PdfPageItem::deviceSize(size, dpr)).isNull();
    };
    page->setFrozen(true);
    page->setSize(QSizeF(600, 849));
    page->setSize(QSizeF(800, 1131));
    QVERIFY(!page->drawn());
    QTRY_VERIFY(page->drawn());
    QVERIFY(page->isFrozen());
    QVERIFY(cached(QSizeF(800, 1131)));
    QVERIFY(!cached(QSizeF(600, 849)));
    page->setFrozen(false);
    QVERIFY(page->drawn());

    // Without a size that stands, the page stays as it was until the thaw.
    page->setFrozen(true);
    page->setSize(QSizeF(700, 990));
    page->setFrozen(false);
    QVERIFY(!page->drawn());
    QTRY_VERIFY(page->drawn());
    QVERIFY(cached(QSizeF(700, 990)));
}

void TestPdfPageItem::aPageInReachForOneMomentIsNotDrawn_data()
{
    QTest::addColumn<bool>("urgent");
    QTest::newRow("a neighbour") << false;
    QTest::newRow("in view") << true;
}

// A zoom step resizes the pages before the view scrolls to keep the point
// under the fingers, so for that moment pages far from the view are in reach
// and the pages in view out of it. The far ones must not be drawn, and the
// page in view draws its new size as if it had stayed.
void TestPdfPageItem::aPageInReachForOneMomentIsNotDrawn()
{
    QFETCH(bool, urgent);
    QmlWindow w(QStringLiteral("Item {\n"
                               "PdfPageItem { objectName: \"shown\"; width: 400; height: 566; tiled: true }\n"
                               "PdfPageItem { objectName: \"far\"; x: 420; width: 400; height: 566; tiled: true; active: false }\n"
                               "}"),
                QSize(900, 1200));
    QVERIFY2(w.ok(), qPrintable(w.errors()));
    PdfDocumentRef document(QStringLiteral("page"), 2, makeTestPdf(2), w.services().pdfRenderService());
    QTRY_COMPARE(document.status(), PdfDocumentRef::Ready);
    auto *shown = w.find<PdfPageItem>(QStringLiteral("shown"));
    auto *far = w.find<PdfPageItem>(QStringLiteral("far"));
    far->setPageIndex(1);
    shown->setProperty("document", QVariant::fromValue(&document));
    far->setProperty("document", QVariant::fromValue(&document));
    QTRY_VERIFY(shown->drawn());

    PdfRenderService *service = w.services().pdfRenderService();
    const qreal dpr = w.window()->effectiveDevicePixelRatio();
    const QSizeF zoomed(800, 1131);
    const QSize target = PdfPageItem::deviceSize(zoomed, dpr);
    // One turn of the event loop, as the zoom step makes it.
    shown->setFrozen(true);
    far->setFrozen(true);
    far->setSize(zoomed);
    far->setUrgent(urgent);
    far->setActive(true);
    shown->setSize(zoomed);
    shown->setActive(false);
    far->setActive(false);
    shown->setActive(true);

    QTRY_VERIFY(shown->drawn());
    QVERIFY(shown->isFrozen());
    QVERIFY(!service->cachedPage(document.documentId(), 0, target).isNull());
    // Its render would have been queued first, and drawn first.
    QVERIFY(service->cachedPage(document.documentId(), 1, target).isNull());
    QVERIFY(!service->isRendering(document.documentId(), 1, target));
    QVERIFY(!far->drawn());
}

// Two pages side by side turn back by one: the right one now wants the image
// the left one was waiting for, and asks for it before the left one takes
// that render back: either already waiting on that queued render (the
// withdrawal fails its wait, and it asks again), or with its request still
// posted (it starts a render of its own). The right one still ends up drawn,
// and nothing is logged as a failure.
void TestPdfPageItem::aPageThatSharedAWithdrawnRenderIsStillDrawn_data()
{
    QTest::addColumn<bool>("joined");
    QTest::newRow("waiting on the withdrawn render") << true;
    QTest::newRow("asking once it was withdrawn") << false;
}

void TestPdfPageItem::aPageThatSharedAWithdrawnRenderIsStillDrawn()
{
    QFETCH(bool, joined);
    QStringList logged;
    AppLog::setSink({{}, [&logged](AppLog::Level, const QString &message, const QString &error, const QString &) {
                         logged << message + QStringLiteral(": ") + error;
                     }});
    const auto restoreLog = qScopeGuard([] { AppLog::clearSink(); });
    QmlWindow w(QStringLiteral("Item {\n"
                               "PdfPageItem { objectName: \"left\"; width: 300; height: 424 }\n"
                               "PdfPageItem { objectName: \"right\"; x: 300; width: 300; height: 424; pageIndex: 3 }\n"
                               "}"),
                QSize(700, 500));
    QVERIFY2(w.ok(), qPrintable(w.errors()));
    PdfRenderService *service = w.services().pdfRenderService();
    PdfDocumentRef document(QStringLiteral("page"), 1, makeTestPdf(5), service);
    QTRY_COMPARE(document.status(), PdfDocumentRef::Ready);
    auto *left = w.find<PdfPageItem>(QStringLiteral("left"));
    auto *right = w.find<PdfPageItem>(QStringLiteral("right"));
    left->setProperty("document", QVariant::fromValue(&document));
    right->setProperty("document", QVariant::fromValue(&document));
    QTRY_VERIFY(left->drawn() && right->drawn());

    {
        // The render thread waits on a render of its own meanwhile, so those
        // asked for below stay queued.
        QMutexLocker pdfium(&pdfiumMutex());
        runDetached(service->renderPage(document.documentId(), 4, QSize(50, 50)), QStringLiteral("decoy"));
        left->setPageIndex(2);
        QCoreApplication::sendPostedEvents(left, QEvent::MetaCall); // it asks for page 2
        QVERIFY(service->isRendering(document.documentId(), 2, PdfPageItem::deviceSize(left->size(), w.window()->effectiveDevicePixelRatio())));
        // The next turn back, the right page's binding first.
        right->setPageIndex(2);
        if (joined)
            QCoreApplication::sendPostedEvents(right, QEvent::MetaCall); // it waits on the left one's render
        left->setPageIndex(1);
    }
    QTRY_VERIFY(left->drawn() && right->drawn());
    QCOMPARE(right->pageIndex(), 2);
    QCOMPARE(logged, QStringList());
}

QTEST_MAIN(TestPdfPageItem)
#include "tst_pdf_page_item.moc"
