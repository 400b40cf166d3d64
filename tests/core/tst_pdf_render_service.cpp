// The render service against real PDFs written in the test.
#include "core/diagnostics/app_log.h"
#include "core/pdf/pdf_render_service.h"
#include "support/pdf_fixtures.h"
#include "support/run_queued.h"

#include <QtTest>

namespace {
struct Outcome {
    PdfDocumentInfo info;
    QImage image;
    QString error;
    bool done = false;
};

QCoro::Task<> openAndRender(PdfRenderService *service, QByteArray bytes, int page, QSize target, Outcome *out)
{
    try {
        out->info = co_await service->openDocument(bytes);
        out->image = co_await service->renderPage(out->info.id, page, target);
    } catch (const std::exception &e) {
        out->error = errorText(e);
    }
    out->done = true;
}

QCoro::Task<> openOnly(PdfRenderService *service, QByteArray bytes, Outcome *out)
{
    try {
        out->info = co_await service->openDocument(bytes);
    } catch (const std::exception &e) {
        out->error = errorText(e);
    }
    out->done = true;
}

QCoro::Task<> renderInto(PdfRenderService *service, int doc, int page, QSize target, RenderPriority priority,
                         QList<int> *order, int tag)
{
    try {
        co_await service->renderPage(doc, page, target, priority);
        order->append(tag);
    } catch (const PdfRenderException &) {
        order->append(-tag);
    }
}

// The warnings and errors AppLog reports while it lives, each as "<message>: <error>".
class LoggedErrors {
public:
    LoggedErrors()
    {
        AppLog::setSink({{}, [this](AppLog::Level, const QString &message, const QString &error, const QString &) {
                             lines << message + QStringLiteral(": ") + error;
                         }});
    }
    ~LoggedErrors() { AppLog::clearSink(); }
    LoggedErrors(const LoggedErrors &) = delete;
    LoggedErrors &operator=(const LoggedErrors &) = delete;

    QStringList lines;
};
} // namespace

class TestPdfRenderService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pixelSizeIsFittedCappedAndBounded_data();
    void pixelSizeIsFittedCappedAndBounded();
    void rendersOnWhiteAtTheFittedSize();
    void translucentInkIsLaidOnWhitePaper();
    void brokenBytesFailWithoutCrashing();
    void hostilePageTreesNeverReachTheRenderer_data();
    void hostilePageTreesNeverReachTheRenderer();
    void readerRendersGoBeforeBackgroundWork();
    void cachedPagesAreServedAtOnceAndDroppedOnClose();
    void prefetchesOfAClosedDocumentAreDroppedQuietly();
    void aFinishedRenderIsKeptByNothingButTheCache();
    void withdrawnRendersLeaveTheQueueUndrawn();
    void aRenderAskedAgainRightAfterItsWithdrawalIsDrawn();
    void aChartOpenedAgainIsKnownAndOtherBytesOfItsLengthAreStillChecked();
    void aRaisedPrefetchGoesBeforeTheVisibleRendersAskedAfterIt();
    void opensUnderwayWhenTheServiceStopsEndEitherWay();
};

void TestPdfRenderService::pixelSizeIsFittedCappedAndBounded_data()
{
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("fit");
    QTest::addColumn<QSize>("expected");
    const QSizeF a4(595, 842);
    QTest::newRow("A4 fitted by height") << a4 << QSize(1920, 1080) << int(RenderFit::KeepAspect) << QSize(763, 1080);
    QTest::newRow("A4 fitted by width") << a4 << QSize(400, 1000) << int(RenderFit::KeepAspect) << QSize(400, 566);
    QTest::newRow("never above 300 dpi") << a4 << QSize(8000, 8000) << int(RenderFit::KeepAspect) << QSize(2479, 3508);
    QTest::newRow("stretch keeps the target") << a4 << QSize(300, 300) << int(RenderFit::Stretch) << QSize(300, 300);
    // A 200-inch square page at 300 dpi would be 3.6 gigapixels.
    QTest::newRow("huge page under the pixel cap") << QSizeF(14400, 14400) << QSize(100000, 100000)
                                                   << int(RenderFit::KeepAspect) << QSize(5792, 5792);
    QTest::newRow("empty target") << a4 << QSize(0, 100) << int(RenderFit::KeepAspect) << QSize();
    QTest::newRow("page without size") << QSizeF(0, 842) << QSize(100, 100) << int(RenderFit::KeepAspect) << QSize();
}

void TestPdfRenderService::pixelSizeIsFittedCappedAndBounded()
{
    QFETCH(QSizeF, points);
    QFETCH(QSize, target);
    QFETCH(int, fit);
    QFETCH(QSize, expected);
    const QSize size = renderPixelSize(points, target, RenderFit(fit));
    QCOMPARE(size, expected);
    QVERIFY(qint64(size.width()) * size.height() <= RenderLimits{}.maxPixels);
}

void TestPdfRenderService::rendersOnWhiteAtTheFittedSize()
{
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(3), 1, QSize(600, 600), &out);
    QTRY_VERIFY(out.done);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(out.info.pageCount(), 3);
    QCOMPARE(out.info.pageSizes.at(0).toSize(), QSize(595, 842));
    QCOMPARE(out.image.size(), QSize(424, 600));
    QCOMPARE(out.image.hasAlphaChannel(), false);
    // A corner is paper (white, not transparent black); the middle is page 2's block.
    QCOMPARE(QColor(out.image.pixel(3, 3)), QColor(Qt::white));
    const QColor middle = out.image.pixel(212, 300);
    QVERIFY2(qAbs(middle.red() - pageColor(1).red()) < 8 && qAbs(middle.green() - pageColor(1).green()) < 8,
             qPrintable(middle.name()));
}

void TestPdfRenderService::translucentInkIsLaidOnWhitePaper()
{
    // Opaque blue on the left half, red at half opacity on the lower right
    // quarter, nothing on the upper right.
    const QByteArray content = "0 0 1 rg 0 0 50 100 re f /Half gs 1 0 0 rg 50 0 50 50 re f";
    const QByteArray pdf = rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ExtGState "
                                   "<< /Half << /ca 0.5 >> >> >> /Contents 4 0 R >>",
                                   "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                                       + "\nendstream"});
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, pdf, 0, QSize(100, 100), &out);
    QTRY_VERIFY(out.done);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(out.image.hasAlphaChannel(), false);
    const auto near = [](QColor c, int r, int g, int b) {
        return qAbs(c.red() - r) <= 3 && qAbs(c.green() - g) <= 3 && qAbs(c.blue() - b) <= 3;
    };
    const QColor opaque = out.image.pixel(25, 50);
    const QColor blank = out.image.pixel(75, 25);
    const QColor translucent = out.image.pixel(75, 75);
    QVERIFY2(near(opaque, 0, 0, 255), qPrintable(opaque.name()));
    QVERIFY2(near(blank, 255, 255, 255), qPrintable(blank.name()));
    // Half red over white paper: not red on black, not the ink without its opacity.
    QVERIFY2(near(translucent, 255, 128, 128), qPrintable(translucent.name()));
}

void TestPdfRenderService::brokenBytesFailWithoutCrashing()
{
    PdfRenderService service;
    for (const QByteArray &bytes : {QByteArray(), QByteArray("%PDF-1.4 not really"), makeTestPdf(1).left(200)}) {
        Outcome out;
        openAndRender(&service, bytes, 0, QSize(100, 100), &out);
        QTRY_VERIFY(out.done);
        QVERIFY2(out.error == QStringLiteral("PdfRefusedException: This PDF is damaged and cannot be opened.")
                     || out.error == QStringLiteral("PdfRefusedException: This PDF has no pages."),
                 qPrintable(out.error));
    }
    Outcome outOfRange;
    openAndRender(&service, makeTestPdf(1), 5, QSize(100, 100), &outOfRange);
    QTRY_VERIFY(outOfRange.done);
    QCOMPARE(outOfRange.error, QStringLiteral("PdfRenderException: page 5 is out of range"));
}

void TestPdfRenderService::hostilePageTreesNeverReachTheRenderer_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QString>("error");
    QByteArray refs;
    for (int i = 0; i < 100000; ++i)
        refs += "3 0 R ";
    QTest::newRow("page tree lists itself")
        << pageTreePdf("3 0 R 2 0 R", 2)
        << "PdfRefusedException: This PDF is damaged (its list of pages loops back on itself) and cannot be opened.";
    QTest::newRow("one page listed 100000 times")
        << pageTreePdf(refs, 100000) << "PdfRefusedException: This PDF has more than 2,000 pages, the most a chart can have.";
}

// Such a file once held the PDFium lock without end; now it is refused before
// the render thread sees it, and the next chart draws as usual.
void TestPdfRenderService::hostilePageTreesNeverReachTheRenderer()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QString, error);
    PdfRenderService service;
    Outcome hostile;
    openAndRender(&service, pdf, 0, QSize(100, 100), &hostile);
    // Reading 100,000 page references takes seconds in the sanitizer build on
    // a loaded machine: the check is that it is refused, not how fast.
    QTRY_VERIFY_WITH_TIMEOUT(hostile.done, 60000);
    QCOMPARE(hostile.error, error);
    Outcome next;
    openAndRender(&service, makeTestPdf(1), 0, QSize(100, 100), &next);
    QTRY_VERIFY(next.done);
    QCOMPARE(next.error, QString());
    QVERIFY(!next.image.isNull());
}

void TestPdfRenderService::readerRendersGoBeforeBackgroundWork()
{
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(6), 0, QSize(50, 50), &out);
    QTRY_VERIFY(out.done);
    // Queue background work first; the reader's render queued after it still
    // comes out ahead of all but the one already running.
    QList<int> order;
    for (int i = 0; i < 5; ++i)
        renderInto(&service, out.info.id, i, QSize(1400, 1400), RenderPriority::Background, &order, i);
    renderInto(&service, out.info.id, 5, QSize(300, 300), RenderPriority::Visible, &order, 99);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 6, 20000);
    QVERIFY2(order.indexOf(99) <= 1, qPrintable(QString::number(order.indexOf(99))));
}

void TestPdfRenderService::cachedPagesAreServedAtOnceAndDroppedOnClose()
{
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(2), 0, QSize(200, 200), &out);
    QTRY_VERIFY(out.done);
    QVERIFY(!service.cachedPage(out.info.id, 0, QSize(200, 200)).isNull());
    QVERIFY(service.cachedPage(out.info.id, 1, QSize(200, 200)).isNull());
    service.prefetch(out.info.id, 1, QSize(200, 200));
    QTRY_VERIFY(!service.cachedPage(out.info.id, 1, QSize(200, 200)).isNull());
    service.setCacheBudget(service.cachedPage(out.info.id, 1, QSize(200, 200)).sizeInBytes());
    QVERIFY(service.cachedPage(out.info.id, 0, QSize(200, 200)).isNull());
    service.closeDocument(out.info.id);
    QCOMPARE(service.cacheBytes(), 0);
    // Rendering a closed document fails cleanly.
    QList<int> order;
    renderInto(&service, out.info.id, 0, QSize(10, 10), RenderPriority::Visible, &order, 1);
    QTRY_COMPARE(order, QList<int>{-1});
}

// The reader closes a document while its neighbouring pages are still queued:
// they are dropped without an error, while a real prefetch failure is logged.
void TestPdfRenderService::prefetchesOfAClosedDocumentAreDroppedQuietly()
{
    LoggedErrors logged;
    const QStringList &errors = logged.lines;
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(6), 0, QSize(50, 50), &out);
    QTRY_VERIFY(out.done);
    const QSize big(1400, 1400);
    for (int page = 1; page < 6; ++page)
        service.prefetch(out.info.id, page, big);
    service.closeDocument(out.info.id);
    // At most the one render already running gets through.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (int page = 1; page < 6; ++page)
            if (service.isRendering(out.info.id, page, big))
                return false;
        return true;
    }(), 20000);
    int drawn = 0;
    for (int page = 1; page < 6; ++page)
        drawn += service.cachedPage(out.info.id, page, big).isNull() ? 0 : 1;
    QVERIFY2(drawn <= 1, qPrintable(QString::number(drawn)));
    // A prefetch asked after the close is moot as well.
    service.prefetch(out.info.id, 2, QSize(40, 40));
    QTRY_VERIFY(!service.isRendering(out.info.id, 2, QSize(40, 40)));
    testsupport::runQueued(); // an error it reports is queued by now
    QCOMPARE(errors, QStringList());

    Outcome other;
    openAndRender(&service, makeTestPdf(1), 0, QSize(50, 50), &other);
    QTRY_VERIFY(other.done);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("pdf: prefetch failed")));
    service.prefetch(other.info.id, 7, QSize(40, 40));
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("pdf: prefetch failed")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QStringLiteral("page 7 is out of range")), qPrintable(errors.first()));
}

// A reader scrolling through a long chart renders page after page: once a
// page has left the cache, nothing inside the service may still hold its image.
void TestPdfRenderService::aFinishedRenderIsKeptByNothingButTheCache()
{
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(2), 0, QSize(200, 200), &out);
    QTRY_VERIFY(out.done);
    QVERIFY(!out.image.isNull());
    // A budget of one page: the next render pushes page 0 out of the cache.
    service.setCacheBudget(out.image.sizeInBytes());
    QList<int> order;
    renderInto(&service, out.info.id, 1, QSize(200, 200), RenderPriority::Visible, &order, 1);
    QTRY_COMPARE(order, QList<int>{1});
    QVERIFY(service.cachedPage(out.info.id, 0, QSize(200, 200)).isNull());
    QTRY_VERIFY(out.image.isDetached());
}

// A page zoomed on before its render came takes back the render of the size
// it left: one still queued never reaches PDFium and fails as withdrawn
// (quietly for a prefetch that shared it); the one already under way and
// those not withdrawn go on.
void TestPdfRenderService::withdrawnRendersLeaveTheQueueUndrawn()
{
    LoggedErrors logged;
    const QStringList &errors = logged.lines;
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(6), 0, QSize(50, 50), &out);
    QTRY_VERIFY(out.done);
    const QSize big(700, 700);
    QList<int> order;
    {
        // The render thread takes at most one render while PDFium is held
        // here: the first still queued when it wakes, which on a busy machine
        // may come after some of the withdrawals below.
        QMutexLocker pdfium(&pdfiumMutex());
        for (int page = 1; page <= 5; ++page)
            renderInto(&service, out.info.id, page, big, RenderPriority::Visible, &order, page);
        service.prefetch(out.info.id, 3, big); // shares page 3's render
        for (int page = 1; page <= 4; ++page)
            service.withdraw(out.info.id, page, big);
        service.withdraw(out.info.id, 5, QSize(40, 40)); // none at that size: nothing happens
    }
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, 20000);
    std::sort(order.begin(), order.end());
    // The one under way, if any, is drawn; every other withdrawn one failed.
    const auto drawn = std::find_if(order.cbegin(), order.cend(), [](int tag) { return tag >= 1 && tag <= 4; });
    const int underWay = drawn == order.cend() ? 0 : *drawn;
    QList<int> expected{5};
    for (int page = 1; page <= 4; ++page)
        expected << (page == underWay ? page : -page);
    std::sort(expected.begin(), expected.end());
    QVERIFY2(order == expected, qPrintable(QDebug::toString(order)));
    for (int page = 1; page <= 4; ++page) {
        if (page == underWay)
            continue;
        QVERIFY(service.cachedPage(out.info.id, page, big).isNull());
        QVERIFY(!service.isRendering(out.info.id, page, big));
    }
    QVERIFY(!service.cachedPage(out.info.id, 5, big).isNull());
    // A render withdrawn after it was drawn leaves the cache as it is.
    service.withdraw(out.info.id, 5, big);
    QVERIFY(!service.cachedPage(out.info.id, 5, big).isNull());
    testsupport::runQueued();
    QCOMPARE(errors, QStringList());
}

// A page that wants an image whose render another page just took back asks
// for it before the withdrawal has reached the render's awaiters: it gets a
// render of its own, not the one taken back.
void TestPdfRenderService::aRenderAskedAgainRightAfterItsWithdrawalIsDrawn()
{
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(4), 0, QSize(50, 50), &out);
    QTRY_VERIFY(out.done);
    const QSize big(300, 300);
    QList<int> order;
    {
        QMutexLocker pdfium(&pdfiumMutex());
        renderInto(&service, out.info.id, 3, QSize(60, 60), RenderPriority::Visible, &order, 3); // under way
        renderInto(&service, out.info.id, 1, big, RenderPriority::Visible, &order, 1);
        service.withdraw(out.info.id, 1, big);
        renderInto(&service, out.info.id, 1, big, RenderPriority::Visible, &order, 10);
    }
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 20000);
    QVERIFY2(order.contains(10), qPrintable(QDebug::toString(order)));
    QVERIFY(!service.cachedPage(out.info.id, 1, big).isNull());
}

// The same chart opened again opens as before; bytes of the same length
// that never passed the check are still checked, and refused.
void TestPdfRenderService::aChartOpenedAgainIsKnownAndOtherBytesOfItsLengthAreStillChecked()
{
    PdfRenderService service;
    const QByteArray good = pageTreePdf("3 0 R", 1);
    const QByteArray looped = pageTreePdf("2 0 R", 1);
    QCOMPARE(looped.size(), good.size());
    for (int round = 0; round < 2; ++round) {
        Outcome out;
        openAndRender(&service, QByteArray(good.constData(), good.size()), 0, QSize(40, 40), &out);
        QTRY_VERIFY(out.done);
        QCOMPARE(out.error, QString());
        QCOMPARE(out.info.pageCount(), 1);
        QVERIFY(!out.image.isNull());
        service.closeDocument(out.info.id);
    }
    Outcome hostile;
    openOnly(&service, looped, &hostile);
    QTRY_VERIFY(hostile.done);
    QVERIFY2(hostile.error.contains(QStringLiteral("loops back on itself")), qPrintable(hostile.error));
}

// A neighbour's page that comes into view while its render waits goes up to
// the pages in view, in the order they were asked for: before a page asked
// for after it, behind one asked for before it.
void TestPdfRenderService::aRaisedPrefetchGoesBeforeTheVisibleRendersAskedAfterIt()
{
    PdfRenderService service;
    Outcome out;
    openAndRender(&service, makeTestPdf(6), 0, QSize(50, 50), &out);
    QTRY_VERIFY(out.done);
    const QSize big(700, 700);
    QList<int> order;
    {
        // The render thread takes at most page 1 while PDFium is held here.
        QMutexLocker pdfium(&pdfiumMutex());
        renderInto(&service, out.info.id, 1, big, RenderPriority::Visible, &order, 1);
        renderInto(&service, out.info.id, 2, big, RenderPriority::Prefetch, &order, 2);
        renderInto(&service, out.info.id, 3, big, RenderPriority::Prefetch, &order, 3);
        renderInto(&service, out.info.id, 4, big, RenderPriority::Visible, &order, 4);
        service.raise(out.info.id, 3, big);
        service.raise(out.info.id, 5, big); // nothing queued for it: nothing happens
    }
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 20000);
    QCOMPARE(order, (QList<int>{1, 3, 4, 2}));
}

// The check of an open runs on a worker that queues the load itself: a
// service gone meanwhile must fail the open, never queue onto a dead thread.
void TestPdfRenderService::opensUnderwayWhenTheServiceStopsEndEitherWay()
{
    const QByteArray pdf = makeTestPdf(40);
    std::array<Outcome, 6> outs;
    {
        PdfRenderService service;
        for (Outcome &out : outs)
            openOnly(&service, pdf, &out);
    }
    for (const Outcome &out : outs) {
        QTRY_VERIFY(out.done);
        if (!out.error.isEmpty())
            QCOMPARE(out.error, QStringLiteral("PdfRenderException: the render service has stopped"));
        else
            QCOMPARE(out.info.pageCount(), 40);
    }
}

QTEST_MAIN(TestPdfRenderService)
#include "tst_pdf_render_service.moc"
