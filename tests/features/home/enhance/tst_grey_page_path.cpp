// A neutral grey page goes through the clean-up in one channel; it must come
// out byte for byte as it would through the three-channel path that colour
// pages take, whichever steps run and however the trim resizes.
#include "features/home/enhance/page_enhancer.h"
#include "support/enhance_fixtures.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <random>

namespace {
// Grey paper darkening to one corner, faded ink, noise: the kind of page the
// contrast stretch tints (its Lab round trip leaves some levels a unit off
// neutral).
cv::Mat scannedPage(int w, int h, double degrees)
{
    const cv::Mat drawn = fixtures::rotated(fixtures::staffPage(w, h), degrees);
    cv::Mat grey;
    cv::cvtColor(drawn, grey, cv::COLOR_BGR2GRAY);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.f, 6.f);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const float paper = 222.f - 30.f * float(x + y) / float(grey.cols + grey.rows);
            const float ink = grey.at<uchar>(y, x) / 255.f;
            grey.at<uchar>(y, x) = cv::saturate_cast<uchar>(40.f + (paper - 40.f) * ink + noise(rng));
        }
    return grey;
}

// Content in a small middle area, so that the crop is smaller than the
// target and the trim enlarges it (the cubic filter).
cv::Mat smallContent()
{
    cv::Mat page(900, 700, CV_8U, cv::Scalar(235));
    scannedPage(260, 340, 0).copyTo(page(cv::Rect(220, 280, 260, 340)));
    return page;
}
} // namespace

class tst_GreyPagePath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameBytesAsThreeChannels_data()
    {
        QTest::addColumn<cv::Mat>("page");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("targetW");
        QTest::addColumn<int>("targetH");
        const cv::Mat scan = scannedPage(700, 900, 2.5);
        const cv::Mat clean = fixtures::staffPage(700, 900);
        const cv::Mat small = smallContent();
        const cv::Mat narrow = scannedPage(50, 70, 0);
        // options: bit 0 deskew, 1 whiten, 2 contrast, 3 trim
        QTest::newRow("scan, all") << scan << 15 << 540 << 690;
        QTest::newRow("scan, all, own size") << scan << 15 << 700 << 900;
        QTest::newRow("scan, no contrast") << scan << 11 << 540 << 690;
        QTest::newRow("scan, contrast only") << scan << 4 << 0 << 0;
        QTest::newRow("scan, whiten and contrast") << scan << 6 << 0 << 0;
        QTest::newRow("scan, trim only, wider target") << scan << 8 << 1000 << 900;
        QTest::newRow("clean page, all") << cv::Mat(clean) << 15 << 540 << 690;
        QTest::newRow("small content, all (enlarged)") << small << 15 << 700 << 900;
        QTest::newRow("small content, trim only (enlarged)") << small << 8 << 700 << 900;
        QTest::newRow("blank, all, resized") << cv::Mat(400, 300, CV_8U, cv::Scalar(200)) << 15 << 250 << 320;
        QTest::newRow("narrow, all") << narrow << 15 << 40 << 56;
        QTest::newRow("dark, contrast") << cv::Mat(120, 90, CV_8U, cv::Scalar(3)) << 4 << 0 << 0;
    }
    void sameBytesAsThreeChannels()
    {
        QFETCH(cv::Mat, page);
        QFETCH(int, options);
        QFETCH(int, targetW);
        QFETCH(int, targetH);
        const EnhanceOptions o{bool(options & 1), bool(options & 2), bool(options & 4), bool(options & 8)};
        const QByteArray bgra = fixtures::toBgra(page);
        const std::optional<int> tw = targetW ? std::optional<int>(targetW) : std::nullopt;
        const std::optional<int> th = targetH ? std::optional<int>(targetH) : std::nullopt;
        const EnhancedJpeg one = PageEnhancer::processToJpeg(bgra, page.cols, page.rows, o, tw, th, nullptr,
                                                             PageEnhancer::GreyPages::OneChannel);
        const EnhancedJpeg three = PageEnhancer::processToJpeg(bgra, page.cols, page.rows, o, tw, th, nullptr,
                                                               PageEnhancer::GreyPages::ThreeChannels);
        QCOMPARE(one.isGray4, three.isGray4);
        QCOMPARE(one.width, three.width);
        QCOMPARE(one.height, three.height);
        QCOMPARE(*one.transform, *three.transform);
        QVERIFY(one.bytes == three.bytes);
    }
};

QTEST_GUILESS_MAIN(tst_GreyPagePath)
#include "tst_grey_page_path.moc"
