// Optimised copies and verdicts over PDFs made in the test, rendered through
// the real render service.
#include "core/pdf/pdf_render_service.h"
#include "features/home/enhance/enhanced_pdf_builder.h"
#include "features/home/enhance/gray4_encoder.h"
#include "features/home/enhance/image_pdf_writer.h"
#include "features/home/enhance/optimisation_advisor.h"
#include "support/enhance_fixtures.h"
#include "support/pdf_fixtures.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

Q_DECLARE_METATYPE(EnhanceOptions)
Q_DECLARE_METATYPE(PageAnalysis)
Q_DECLARE_METATYPE(OptimiseVerdict)

using namespace Qt::StringLiterals;

namespace {
QList<QByteArray> mediaBoxes(const QByteArray &pdf)
{
    QList<QByteArray> out;
    for (qsizetype at = pdf.indexOf("/MediaBox ["); at >= 0; at = pdf.indexOf("/MediaBox [", at + 1))
        out << pdf.mid(at + 11, pdf.indexOf(']', at) - at - 11);
    return out;
}

// A page image at 1 point per pixel: clean black staff lines on white, or the
// same as a grey, tilted scan.
EnhancedJpeg drawnPage(bool scanned)
{
    cv::Mat page = fixtures::staffPage(612, 792);
    if (scanned) {
        page = fixtures::rotated(page, 2.0);
        page.convertTo(page, CV_8UC3, 0.85, 10);
    }
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    const QByteArray bytes(reinterpret_cast<const char *>(grey.data), qsizetype(grey.total()));
    return {Gray4Encoder::encode(bytes, 612, 792), 612, 792, true, std::nullopt};
}
} // namespace

class tst_EnhancedPdfBuilder : public QObject {
    Q_OBJECT
    PdfRenderService *m_renderer = nullptr;

private Q_SLOTS:
    void initTestCase() { m_renderer = new PdfRenderService(this); }

    void letterPageSizes_data()
    {
        QTest::addColumn<EnhanceOptions>("options");
        QTest::addColumn<QByteArray>("mediaBox");
        QTest::addColumn<int>("renderedWidth");
        // Without trim the 225-dpi size is truncated; with trim the target is rounded.
        QTest::newRow("whiten only") << EnhanceOptions{false, true, false, false} << QByteArray("0 0 1912 2475") << 1912;
        QTest::newRow("trim") << EnhanceOptions{false, false, false, true} << QByteArray("0 0 1913 2475") << 2486;
    }
    void letterPageSizes()
    {
        QFETCH(EnhanceOptions, options);
        QFETCH(QByteArray, mediaBox);
        QFETCH(int, renderedWidth);
        QList<EnhancedPdfBuilder::PageReport> reports;
        const auto outcome = fixtures::outcomeOf(
            EnhancedPdfBuilder::build(makeTestPdf(2, QPageSize(QPageSize::Letter)), options, m_renderer, &reports));
        QVERIFY(!outcome.error);
        const EnhancedPdfResult &result = *outcome.value;
        QCOMPARE(result.pageCount, 2);
        QCOMPARE(result.transforms.size(), 2);
        QCOMPARE(mediaBoxes(result.pdf), (QList<QByteArray>{mediaBox, mediaBox}));
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].renderedWidth, renderedWidth);
        QCOMPARE(result.transforms[0].sw, renderedWidth);
        QCOMPARE(fixtures::qpdfProblems(result.pdf), QString());
        int pages = 0;
        QVERIFY(!fixtures::renderPdfPage(result.pdf, 1, 191, 247, &pages).isNull());
        QCOMPARE(pages, 2);
    }

    void hugePageIsRenderedWithinThePixelBudget()
    {
        const QByteArray poster = makeTestPdf(1, QPageSize(QSizeF(3000, 3000), QPageSize::Point));
        QList<EnhancedPdfBuilder::PageReport> reports;
        const auto outcome = fixtures::outcomeOf(
            EnhancedPdfBuilder::build(poster, EnhanceOptions::allOff(), m_renderer, &reports));
        QVERIFY(!outcome.error);
        QCOMPARE(reports.size(), 1);
        const qint64 pixels = qint64(reports[0].renderedWidth) * reports[0].renderedHeight;
        QVERIFY(pixels <= EnhancedPdfBuilder::maxPagePixels);
        QVERIFY(pixels > EnhancedPdfBuilder::maxPagePixels * 9 / 10);
    }

    void unreadableSourceFails()
    {
        const auto outcome = fixtures::outcomeOf(
            EnhancedPdfBuilder::build(QByteArray("%PDF-1.4\nnothing here"), EnhanceOptions::allOn(), m_renderer));
        QVERIFY(outcome.error);
    }

    void verdicts_data()
    {
        QTest::addColumn<QList<bool>>("scannedPages");
        QTest::addColumn<int>("improved");
        QTest::addColumn<bool>("bornDigital");
        QTest::addColumn<bool>("worthSuggesting");
        QTest::newRow("born digital") << QList<bool>{false, false} << 0 << true << false;
        QTest::newRow("one of three scanned") << QList<bool>{false, true, false} << 1 << false << true;
        QTest::newRow("one of four scanned") << QList<bool>{false, true, false, false} << 1 << false << false;
        QTest::newRow("all scanned") << QList<bool>{true, true} << 2 << false << true;
    }
    void verdicts()
    {
        QFETCH(QList<bool>, scannedPages);
        QFETCH(int, improved);
        QFETCH(bool, bornDigital);
        QFETCH(bool, worthSuggesting);
        QList<EnhancedJpeg> pages;
        for (bool scanned : scannedPages)
            pages << drawnPage(scanned);
        const auto outcome = fixtures::outcomeOf(OptimisationAdvisor::analyse(ImagePdfWriter::build(pages), m_renderer));
        QVERIFY(!outcome.error);
        const OptimiseVerdict v = *outcome.value;
        QCOMPARE(v, (OptimiseVerdict{int(scannedPages.size()), improved, bornDigital}));
        QCOMPARE(v.worthSuggesting(), worthSuggesting);
    }

    // Engravings are all vectors: thin staff lines drawn with soft edges at
    // one pixel per point, slanted beams and curved slurs. They are born
    // digital and never offered the clean-up.
    void engravedChartsAreBornDigital_data()
    {
        using Bars = QList<QList<int>>;
        QTest::addColumn<double>("staffSpace");
        QTest::addColumn<Bars>("bars");
        const Bars busy{{1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2}, {4, 4}, {2, 1, 1, 4}};
        // Long notes and a few runs: little of the page is solid black.
        const Bars sparse{{8}, {8}, {4, 4}, {4, 2, 2}, {1, 1, 1, 1, 4}};
        QTest::newRow("busy part") << 5.0 << busy;
        QTest::newRow("busy part, large staff") << 7.0 << busy;
        QTest::newRow("sparse part") << 5.0 << sparse;
        QTest::newRow("sparse part, large staff") << 7.0 << sparse;
    }
    void engravedChartsAreBornDigital()
    {
        QFETCH(double, staffSpace);
        QFETCH(QList<QList<int>>, bars);
        const QByteArray pdf = makeEngravedPdf(2, staffSpace, bars);
        const QList<PageAnalysis> pages = fixtures::measuredPages(pdf, m_renderer);
        QCOMPARE(pages.size(), 2);
        for (qsizetype i = 0; i < pages.size(); ++i)
            QVERIFY2(OptimisationAdvisor::isDigital(pages[i]),
                     qPrintable(u"page %1: "_s.arg(i + 1) + fixtures::describe(pages[i])));
        const auto outcome = fixtures::outcomeOf(OptimisationAdvisor::analyse(pdf, m_renderer));
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, (OptimiseVerdict{2, 0, true}));
        QVERIFY(!outcome.value->worthSuggesting());
    }

    // Small print drawn in black comes out grey at one pixel per point, as a
    // scan's faded ink does; drawn twice as fine the print is black and the
    // scan stays grey. A book is born digital, a faded scan on white paper is
    // offered the clean-up.
    void greyInkIsLookedAtCloser_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<OptimiseVerdict>("verdict");
        QTest::newRow("book in 10 point print") << makeBookPdf(3, 10) << OptimiseVerdict{3, 0, true};
        QTest::newRow("book in 12 point print") << makeBookPdf(3, 12) << OptimiseVerdict{3, 0, true};
        cv::Mat faded = fixtures::staffPage(612, 792, 255, 70);
        cv::cvtColor(faded, faded, cv::COLOR_BGR2GRAY);
        const QByteArray bytes(reinterpret_cast<const char *>(faded.data), qsizetype(faded.total()));
        const EnhancedJpeg page{Gray4Encoder::encode(bytes, 612, 792), 612, 792, true, std::nullopt};
        QTest::newRow("faded ink on white paper") << ImagePdfWriter::build({page, page}) << OptimiseVerdict{2, 2, false};
        // Once a page is neither digital nor closer to it, the chart is not
        // born digital; its small print is still looked at closer, or it
        // would count as improved.
        const QImage fadedCover =
            QImage(faded.data, faded.cols, faded.rows, int(faded.step), QImage::Format_Grayscale8).copy();
        QTest::newRow("faded cover before small print") << makeBookPdf(2, 10, fadedCover) << OptimiseVerdict{3, 1, false};
    }
    void greyInkIsLookedAtCloser()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(OptimiseVerdict, verdict);
        for (const PageAnalysis &page : fixtures::measuredPages(pdf, m_renderer)) {
            QVERIFY2(!OptimisationAdvisor::isDigital(page) && OptimisationAdvisor::isImprovable(page),
                     qPrintable(fixtures::describe(page)));
            QVERIFY2(OptimisationAdvisor::needsCloserLook(page), qPrintable(fixtures::describe(page)));
        }
        const auto outcome = fixtures::outcomeOf(OptimisationAdvisor::analyse(pdf, m_renderer));
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, verdict);
        QCOMPARE(outcome.value->worthSuggesting(), !verdict.bornDigital);
    }

    void pageClasses_data()
    {
        QTest::addColumn<PageAnalysis>("analysis");
        QTest::addColumn<bool>("digital");
        QTest::addColumn<bool>("improvable");
        QTest::newRow("clean") << PageAnalysis{0, 255, 0, 0.9, 0.05} << true << false;
        QTest::newRow("wide margins") << PageAnalysis{0, 255, 0, 0.9, 0.2} << true << true;
        QTest::newRow("slightly grey paper") << PageAnalysis{0, 240, 0, 0.1, 0} << false << true;
        QTest::newRow("skew 0.75") << PageAnalysis{0.75, 255, 0, 0.9, 0} << false << false;
        QTest::newRow("skew 0.76") << PageAnalysis{0.76, 255, 0, 0.9, 0} << false << true;
        QTest::newRow("skew 0.25") << PageAnalysis{0.25, 255, 0, 0.9, 0} << false << false;
        QTest::newRow("grey ink") << PageAnalysis{0, 255, 26, 0.9, 0} << false << true;
        // Less than 1 % of the page is black, but the darkest of its marks are.
        QTest::newRow("thin black lines") << PageAnalysis{0, 255, 25, 0.86, 0.3, 0} << true << true;
        QTest::newRow("faded marks") << PageAnalysis{0, 255, 60, 0.9, 0, 40} << false << true;
        QTest::newRow("grey ink on off-white paper") << PageAnalysis{0, 250, 40, 0.7, 0, 40} << false << true;
    }
    void pageClasses()
    {
        QFETCH(PageAnalysis, analysis);
        QFETCH(bool, digital);
        QFETCH(bool, improvable);
        QCOMPARE(OptimisationAdvisor::isDigital(analysis), digital);
        QCOMPARE(OptimisationAdvisor::isImprovable(analysis), improvable);
        // Where the advisor does not measure the skew, no tilt would have
        // changed the page's class or given it a closer look.
        if (!OptimisationAdvisor::skewCounts(analysis)) {
            for (double skew : {0.0, 0.3, 0.8, 5.0}) {
                PageAnalysis tilted = analysis;
                tilted.skewDegrees = skew;
                QCOMPARE(OptimisationAdvisor::isDigital(tilted), digital);
                QCOMPARE(OptimisationAdvisor::isImprovable(tilted), improvable);
                QVERIFY(!OptimisationAdvisor::needsCloserLook(tilted));
            }
        }
    }
};

QTEST_MAIN(tst_EnhancedPdfBuilder)
#include "tst_enhanced_pdf_builder.moc"
