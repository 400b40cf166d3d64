// The page clean-up on pages drawn in the test: straightening, whitening,
// contrast, trimming, the colour test and the measurements.
#include "core/exceptions/app_exception.h"
#include "features/home/enhance/page_enhancer.h"
#include "support/enhance_fixtures.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using fixtures::toBgra;

// Apart from the size check and the JSON test, the tests here draw a page as an OpenCV matrix,
// turn it into BGRA bytes and hand those with width and height to the static PageEnhancer calls.
// Results are decoded back to grey and checked by pixel statistics and by the PageTransform that
// records what was done. analysePage is both tested and used as a gauge, since several tests
// measure a page before and after its clean-up. The slots share no state: each builds its own
// input, so they can run alone or in any order.
Q_DECLARE_METATYPE(cv::Rect)
Q_DECLARE_METATYPE(cv::Size)

namespace {
// The four switches are passed on by position, so swapping two would still compile and quietly
// test another step. only(true, false, false, false) is straightening alone.
EnhanceOptions only(bool deskew, bool whiten, bool contrast, bool trim) { return {deskew, whiten, contrast, trim}; }

// Brings both output forms to one 8-bit grey matrix, so the same measurements work on either. The
// packed grey form is decoded with the size from the result, while a JPEG carries its own size.
cv::Mat greyOf(const EnhancedJpeg &page)
{
    if (page.isGray4)
        return fixtures::decodeGray4(page.bytes, page.width, page.height);
    const std::vector<uchar> data(page.bytes.begin(), page.bytes.end());
    return cv::imdecode(data, cv::IMREAD_GRAYSCALE);
}

// The ink pixels of a drawn page: everything clearly darker than its paper.
int inkLevel(const cv::Mat &grey, int paper)
{
    // The cut-off is 80 % of the paper level: below 204 for paper 255, below 200 for paper 250.
    cv::Mat mask = grey < paper * 0.8;
    // cv::mean over an empty mask gives 0, which would pass for perfect black ink. Returning 255
    // makes a page that lost its ink fail the "dark enough" checks.
    if (cv::countNonZero(mask) == 0)
        return 255;
    return int(cv::mean(grey, mask)[0]);
}
} // namespace

// QtTest runs the private slots. One ending in _data fills the table for the slot of the same
// name, which then runs once per row.
class tst_PageEnhancer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tiltedPageComesBackStraight_data()
    {
        QTest::addColumn<double>("degrees");
        // Whole degrees: the line search steps in degrees, so a tilt between
        // two steps is found to about a third of a degree only.
        for (double d : {0.5, 1.0, 2.0, 3.0, 5.0, 8.0, 12.0, 15.0})
            for (double sign : {1.0, -1.0})
                QTest::addRow("%+.1f", sign * d) << sign * d;
    }
    void tiltedPageComesBackStraight()
    {
        QFETCH(double, degrees);
        const cv::Mat page = fixtures::rotated(fixtures::staffPage(900, 1160), degrees);
        const QByteArray bgra = toBgra(page);

        // The measured tilt has no sign: pages at +5 and -5 both have to read 5, within 0.2. The
        // skew in the transform further down is signed.
        const PageAnalysis before = PageEnhancer::analysePage(bgra, page.cols, page.rows);
        if (qAbs(degrees) > 0.75)
            QVERIFY2(qAbs(before.skewDegrees - qAbs(degrees)) <= 0.2, qPrintable(QString::number(before.skewDegrees)));
        else
            QVERIFY(before.skewDegrees <= 0.75);

        const EnhancedJpeg out = PageEnhancer::processToJpeg(bgra, page.cols, page.rows, only(true, false, false, false));
        QVERIFY(out.transform);
        // Tilts up to 0.75 degrees are left alone. Of the rows, only +0.5 and -0.5 fall under that
        // limit, and for them the recorded skew must be exactly 0.
        const bool corrected = qAbs(degrees) > 0.75;
        // A counter-clockwise tilt makes lines rise to the right: the fix turns clockwise.
        if (corrected)
            QVERIFY2(qAbs(out.transform->skew + degrees) <= 0.2, qPrintable(QString::number(out.transform->skew)));
        else
            QCOMPARE(out.transform->skew, 0.0);
        const cv::Mat straightened = greyOf(out);
        const PageAnalysis after = PageEnhancer::analysePage(toBgra(straightened), out.width, out.height);
        // A corrected page may keep 0.2 degrees of tilt. An uncorrected one keeps its own, so the
        // 0.5 rows may read up to 0.7.
        QVERIFY2(after.skewDegrees <= (corrected ? 0.2 : qAbs(degrees) + 0.2), qPrintable(QString::number(after.skewDegrees)));
    }

    void pageWithoutLongLinesIsNotRotated()
    {
        // cv::Mat takes rows before columns, so this page is 600 wide and 800 high, the order used
        // in the calls below.
        cv::Mat page(800, 600, CV_8UC3, cv::Scalar::all(255));
        for (int y = 60; y < 740; y += 40)
            cv::putText(page, "la la la", {60, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar::all(0), 1);
        const QByteArray bgra = toBgra(fixtures::rotated(page, 4));
        // QCOMPARE's tolerance for doubles is relative, so against 0.0 only an exact zero passes:
        // the tilt of 4 degrees must not be guessed at from short strokes.
        QCOMPARE(PageEnhancer::analysePage(bgra, 600, 800).skewDegrees, 0.0);
        QCOMPARE(PageEnhancer::processToJpeg(bgra, 600, 800, only(true, false, false, false)).transform->skew, 0.0);
    }

    void greyPaperComesBackWhite_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("page") << 800;
        // Narrower than 64: the background comes from the full image.
        QTest::newRow("narrow strip") << 48;
    }
    void greyPaperComesBackWhite()
    {
        QFETCH(int, width);
        // Integer division gives 1066 for the wide page and 64 for the narrow strip.
        const int height = width * 4 / 3;
        // Uneven grey paper: darker towards the bottom right, as under a lamp.
        cv::Mat page = fixtures::staffPage(width, height, 255, 30);
        cv::Mat shade(height, width, CV_32FC3);
        // The factor falls from 0.82 at the top left to about 0.72 at the bottom right, so white
        // paper of 255 ends up between roughly 209 and 184.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shade.at<cv::Vec3f>(y, x) = cv::Vec3f::all(float(0.72 + 0.1 * (1.0 - double(x + y) / (width + height))));
        // Mat::mul needs both matrices to have the same type, so the page becomes float for the
        // shading and goes back to 8 bits afterwards.
        page.convertTo(page, CV_32FC3);
        page = page.mul(shade);
        page.convertTo(page, CV_8UC3);
        cv::Mat grey;
        cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
        // Checks the input itself: if the paper were already this light, the test for 245 below
        // would prove little.
        QVERIFY(fixtures::percentile(grey, 0.9) < 215);

        const EnhancedJpeg out = PageEnhancer::processToJpeg(toBgra(page), width, height, only(false, true, false, false));
        const cv::Mat cleaned = greyOf(out);
        QVERIFY2(fixtures::percentile(cleaned, 0.9) >= 245, qPrintable(QString::number(fixtures::percentile(cleaned, 0.9))));
        if (width >= 64)
            QVERIFY(inkLevel(cleaned, 255) < 80);
        QCOMPARE(PageEnhancer::analysePage(toBgra(cleaned), width, height).paperLevel >= 245, true);
    }

    // A dark scan whose page lies tilted on the glass: straightening fills the
    // corners it uncovers white, and the cleaned copy's edges are paper as
    // white as the rest, not grey bands along the filled corners.
    void darkTiltedScanComesBackWithWhiteEdges_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<bool>("threeChannels");
        QTest::newRow("+3, grey page") << 3.0 << false;
        QTest::newRow("-5, grey page") << -5.0 << false;
        QTest::newRow("+4, as a colour page goes") << 4.0 << true;
    }
    void darkTiltedScanComesBackWithWhiteEdges()
    {
        QFETCH(double, degrees);
        QFETCH(bool, threeChannels);
        const int w = 900, h = 1160;
        const cv::Mat flat = fixtures::staffPage(w, h, 110, 25);
        // A positive angle turns counter-clockwise in OpenCV, so the correction has the opposite
        // sign: the +3 row expects a skew near -3, and the sum below is near 0.
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(w / 2.0f, h / 2.0f), degrees, 1.0);
        cv::Mat scan;
        // The dark paper runs to the scan's edges.
        cv::warpAffine(flat, scan, m, flat.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

        const EnhancedJpeg out = PageEnhancer::processToJpeg(
            toBgra(scan), w, h, EnhanceOptions::allOn(), w, h, nullptr,
            threeChannels ? PageEnhancer::GreyPages::ThreeChannels : PageEnhancer::GreyPages::OneChannel);
        QVERIFY(out.transform);
        QVERIFY2(qAbs(out.transform->skew + degrees) <= 0.3, qPrintable(QString::number(out.transform->skew)));
        const cv::Mat cleaned = greyOf(out);
        QCOMPARE(cleaned.cols, w);
        // For a width of 900 this is 7 pixels; the lower bound of 4 keeps a narrow result from
        // being judged on almost nothing.
        const int strip = std::max(cleaned.cols / 125, 4);
        for (const auto &[name, rect] : {std::pair{"left", cv::Rect(0, 0, strip, cleaned.rows)},
                                         std::pair{"right", cv::Rect(cleaned.cols - strip, 0, strip, cleaned.rows)}}) {
            const cv::Mat edge = cleaned(rect);
            // The share of edge pixels darker than 235. In a strip of 7 x 1160 pixels the limit of
            // 0.002 lets 16 of them through, enough for stray specks but not for a band.
            const double grey = double(cv::countNonZero(edge < 235)) / double(edge.total());
            QVERIFY2(grey <= 0.002, qPrintable(QStringLiteral("%1 edge: %2 % grey, darkest %3")
                                                   .arg(QLatin1String(name))
                                                   .arg(grey * 100, 0, 'f', 1)
                                                   .arg(fixtures::percentile(edge, 0.0))));
        }
        QVERIFY(fixtures::percentile(cleaned, 0.9) >= 245);
        // Keeps white edges from being won by washing out the whole page: with no ink left
        // inkLevel gives 255 and this fails.
        QVERIFY(inkLevel(cleaned, 255) < 100);
    }

    void fadedInkComesBackDark()
    {
        const cv::Mat page = fixtures::staffPage(800, 1040, 250, 150);
        cv::Mat grey;
        cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
        // Both ink measurements use paper 250, so the cut-off stays at 200 and the two means can
        // be compared. The drawn ink of 150 lies under it from the start.
        const int before = inkLevel(grey, 250);
        const EnhancedJpeg out = PageEnhancer::processToJpeg(toBgra(page), 800, 1040, only(false, true, true, false));
        const cv::Mat cleaned = greyOf(out);
        const int after = inkLevel(cleaned, 250);
        QVERIFY2(after <= before - 25, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY(fixtures::percentile(cleaned, 0.9) >= 245);
    }

    void darkPageKeepsItsLightness()
    {
        // 0.63 x p90 <= 1: the lookup table would divide by almost nothing.
        const cv::Mat page(40, 40, CV_8UC3, cv::Scalar::all(1));
        const EnhancedJpeg out = PageEnhancer::processToJpeg(toBgra(page), 40, 40, only(false, false, true, false));
        // The input is 1 everywhere, so only a slight lift is allowed; a single pixel above 17
        // fails the test.
        QCOMPARE(cv::countNonZero(greyOf(out) > 17), 0);
    }

    void marginsAreTrimmedToTheTargetAspect_data()
    {
        // QtTest stores columns as meta types, which is why cv::Rect and cv::Size are declared as
        // such at the top.
        QTest::addColumn<cv::Rect>("content");
        QTest::addColumn<cv::Size>("target");
        // Page 1040 x 1346 (rendered 1.3 times larger), content in its middle.
        QTest::newRow("tall content") << cv::Rect(300, 200, 300, 900) << cv::Size(800, 1035);
        QTest::newRow("wide content") << cv::Rect(150, 500, 700, 200) << cv::Size(800, 1035);
        // Only 30 pixels lie to the left and 40 above, so a crop laid evenly around the content
        // can run past the page and has to be kept inside.
        QTest::newRow("content near the edge") << cv::Rect(30, 40, 250, 300) << cv::Size(800, 1035);
    }
    void marginsAreTrimmedToTheTargetAspect()
    {
        QFETCH(cv::Rect, content);
        QFETCH(cv::Size, target);
        cv::Mat page(1346, 1040, CV_8UC3, cv::Scalar::all(255));
        const cv::Mat staff = fixtures::staffPage(content.width, content.height);
        staff.copyTo(page(content));
        // The frame puts ink on all four sides of the box, so the whole rectangle counts as
        // content whatever the staff page leaves blank at its own edges.
        cv::rectangle(page, content, cv::Scalar::all(0), 3);
        const EnhancedJpeg out = PageEnhancer::processToJpeg(toBgra(page), page.cols, page.rows,
                                                             only(false, false, false, true), target.width, target.height);
        QCOMPARE(out.width, target.width);
        QCOMPARE(out.height, target.height);
        const PageTransform t = *out.transform;
        const cv::Rect crop(t.cx, t.cy, t.cw, t.ch);
        QVERIFY(crop.x >= 0 && crop.y >= 0 && crop.br().x <= page.cols && crop.br().y <= page.rows);
        // The intersection equals the content only when the crop holds all of it.
        QVERIFY2((crop & content) == content, "crop cuts the content");
        // The crop has whole pixels, so its ratio can only come close to 800 / 1035, about 0.773.
        QVERIFY(qAbs(double(crop.width) / crop.height - double(target.width) / target.height) < 0.01);
        // The full page of 1040 x 1346 has nearly the target's ratio and would pass every crop
        // check above, so this one proves that something was trimmed.
        QVERIFY(crop.width < page.cols || crop.height < page.rows);
        const double before = PageEnhancer::analysePage(toBgra(page), page.cols, page.rows).marginFraction;
        const double after = PageEnhancer::analysePage(toBgra(greyOf(out)), out.width, out.height).marginFraction;
        QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QCOMPARE(t.ow, target.width);
        QCOMPARE(t.sw, page.cols);
    }

    // A page 1 point wide and 100,000 long renders to a strip of a few
    // pixels; its reduced copies once had no column at all and failed.
    void stripPagesAreCleanedAndMeasured_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("tall") << 3 << 20000;
        QTest::newRow("wide") << 20000 << 3;
        QTest::newRow("one pixel") << 1 << 1;
    }
    void stripPagesAreCleanedAndMeasured()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        cv::Mat page(h, w, CV_8UC1, cv::Scalar::all(230));
        const QByteArray bgra = toBgra(page);
        (void)PageEnhancer::analysePage(bgra, w, h);
        // The target equals the page size, so not even a side of 1 or 3 pixels may be rounded
        // away.
        const EnhancedJpeg out = PageEnhancer::processToJpeg(bgra, w, h, EnhanceOptions::allOn(), w, h);
        QCOMPARE(out.width, w);
        QCOMPARE(out.height, h);
    }

    void blankPageIsOnlyResized()
    {
        const cv::Mat page(130, 100, CV_8UC3, cv::Scalar::all(255));
        const EnhancedJpeg out = PageEnhancer::processToJpeg(toBgra(page), 100, 130, only(false, false, false, true), 77, 100);
        // With no content to trim to, the crop is the full 100 x 130 page and only the output size
        // changes, to 77 x 100.
        QCOMPARE(*out.transform, (PageTransform{0, 100, 130, 0, 0, 100, 130, 77, 100}));
        // A blank page counts as having no margin at all, not as being all margin.
        QCOMPARE(PageEnhancer::analysePage(toBgra(page), 100, 130).marginFraction, 0.0);
    }

    void colourThresholdIsStrictlyMoreThanOneInFiveHundred_data()
    {
        QTest::addColumn<int>("colouredPixels");
        QTest::addColumn<bool>("jpeg");
        // 500 x 200 = 100000 pixels, no downscale below 640.
        QTest::newRow("none") << 0 << false;
        QTest::newRow("exactly 0.2 %") << 200 << false;
        QTest::newRow("one more") << 201 << true;
    }
    void colourThresholdIsStrictlyMoreThanOneInFiveHundred()
    {
        QFETCH(int, colouredPixels);
        QFETCH(bool, jpeg);
        cv::Mat page(200, 500, CV_8UC3, cv::Scalar::all(200));
        // Spreads the coloured pixels three apart, 100 to a row, so none touch: number 150 goes to
        // row 3, column 150, and number 200 starts row 6.
        for (int i = 0; i < colouredPixels; ++i)
            page.at<cv::Vec3b>(i / 100 * 3, i % 100 * 3) = cv::Vec3b(200, 200, 226); // red a little over 25
        const EnhancedJpeg out = PageEnhancer::processToJpeg(toBgra(page), 500, 200, EnhanceOptions::allOff());
        QCOMPARE(out.isGray4, !jpeg);
        QCOMPARE(*out.transform, PageTransform::identity(500, 200));
        // FF D8 FF is how a JPEG stream begins, so the bytes themselves must agree with the
        // isGray4 flag.
        QCOMPARE(out.bytes.startsWith("\xFF\xD8\xFF"), jpeg);
    }

    void measurements()
    {
        // Black ink box on pure white with a wide margin.
        cv::Mat page(200, 100, CV_8UC3, cv::Scalar::all(255));
        // The box covers 50 x 100 of 100 x 200 pixels, a quarter. It is solid, so the white share
        // and the share outside the ink's bounds are both 0.75.
        page(cv::Rect(25, 50, 50, 100)).setTo(cv::Scalar::all(0));
        const PageAnalysis a = PageEnhancer::analysePage(toBgra(page), 100, 200);
        QCOMPARE(a.paperLevel, 255);
        QCOMPARE(a.inkLevel, 0);
        QCOMPARE(a.whiteFraction, 0.75);
        QCOMPARE(a.marginFraction, 0.75);
        QCOMPARE(a.skewDegrees, 0.0);
        // Fewer than 100 pixels: the 1st percentile has a target of 0.
        const cv::Mat tiny(9, 9, CV_8UC3, cv::Scalar::all(200));
        // 81 pixels give a target that rounds down to 0, which level 0 already meets, so the ink
        // reads 0 although every pixel is 200.
        QCOMPARE(PageEnhancer::analysePage(toBgra(tiny), 9, 9).inkLevel, 0);
    }

    void bufferSizeIsCheckedFirst_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // A 2 x 3 page needs exactly 24 bytes; 23 and 28 must both be refused.
        QTest::newRow("one short") << 4 * 6 - 1 << 2 << 3;
        QTest::newRow("too long") << 4 * 6 + 4 << 2 << 3;
        QTest::newRow("negative size") << 0 << -2 << 3;
        // 65536 x 65536 is 2^32 pixels, more than an int holds, and must end in the same
        // StateError as a plain mismatch.
        QTest::newRow("overflowing size") << 16 << 65536 << 65536;
    }
    void bufferSizeIsCheckedFirst()
    {
        QFETCH(int, bytes);
        QFETCH(int, w);
        QFETCH(int, h);
        const QByteArray bgra(bytes, char(255));
        QVERIFY_THROWS_EXCEPTION(StateError, PageEnhancer::processToJpeg(bgra, w, h, EnhanceOptions::allOn()));
        QVERIFY_THROWS_EXCEPTION(StateError, PageEnhancer::analysePage(bgra, w, h));
    }

    void transformsAsJson()
    {
        // The nine values stand in the order skew, source size, crop x, y, width and height,
        // output size. The text is compared whole, so key order and the "0.0" for a whole skew are
        // fixed too.
        const QString json = encodePageTransforms({PageTransform::identity(10, 20), {-1.25, 3, 4, 1, 2, 3, 4, 5, 6}});
        QCOMPARE(json, QStringLiteral("[{\"skew\":0.0,\"sw\":10,\"sh\":20,\"cx\":0,\"cy\":0,\"cw\":10,\"ch\":20,\"ow\":10,\"oh\":20},"
                                      "{\"skew\":-1.25,\"sw\":3,\"sh\":4,\"cx\":1,\"cy\":2,\"cw\":3,\"ch\":4,\"ow\":5,\"oh\":6}]"));
        QCOMPARE(encodePageTransforms({}), QStringLiteral("[]"));
    }

    void workerGivesTheSameResult()
    {
        const cv::Mat page = fixtures::rotated(fixtures::staffPage(400, 520, 235, 40), 2);
        const QByteArray bgra = toBgra(page);
        const EnhancedJpeg direct = PageEnhancer::processToJpeg(bgra, 400, 520, EnhanceOptions::allOn(), 300, 390);
        // waitFor runs an event loop until the coroutine is done, so the worker's result can be
        // compared here directly.
        const EnhancedJpeg viaWorker = QCoro::waitFor(
            PageEnhancer::enhanceBgraToJpeg(bgra, 400, 520, EnhanceOptions::allOn(), 300, 390));
        // Comparing byte for byte also requires the clean-up to be repeatable for the same input.
        QCOMPARE(viaWorker.bytes, direct.bytes);
        QCOMPARE(*viaWorker.transform, *direct.transform);
        // Three bytes cannot hold a 2 x 2 page, which needs 16. The error has to travel through
        // the coroutine and come out with its type intact, as the rethrow shows.
        const auto failed = fixtures::outcomeOf(PageEnhancer::enhanceBgraToJpeg(QByteArray(3, 0), 2, 2, {}));
        QVERIFY_THROWS_EXCEPTION(StateError, std::rethrow_exception(failed.error));
    }
};

// Sets up a QCoreApplication without any window system, enough for the event loop that waitFor
// needs. The moc include follows because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(tst_PageEnhancer)
#include "tst_page_enhancer.moc"
