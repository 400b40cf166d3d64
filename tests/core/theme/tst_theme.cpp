// The colour schemes made from the brand seed: the colour science is checked
// against the published baseline Material 3 palette, the brand schemes against
// the tone each role must have.
#include "core/theme/hct.h"
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "core/theme/theme.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Compares red, green and blue one by one, both ends of the tolerance included, and leaves alpha
// out. With the default of 2, 0xFF6750A4 matches 0xFF6852A4 (red differs by 1, green by 2) but not
// 0xFF6753A4, where green differs by 3.
bool near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Takes the shorter way round the colour circle: 350 and 10 differ by 340, so the result is
// min(340, 20) = 20. Both angles must lie within one turn, since a difference above 360 would come
// out negative and pass any upper limit.
double hueDistance(double a, double b)
{
    const double d = std::abs(a - b);
    return std::min(d, 360.0 - d);
}

} // namespace

// Two slots hold the palette mathematics against fixed colours, two measure the finished brand
// schemes, and the last one follows a scheme into QML bindings. A slot with a _data twin runs once
// for each row of that twin.
class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void palettesMatchTheBaselineScheme_data()
    {
        QTest::addColumn<double>("hueShift");
        QTest::addColumn<double>("chroma"); // < 0: the seed's own chroma, at least 48
        QTest::addColumn<double>("tone");
        QTest::addColumn<uint>("expected");

        QTest::newRow("primary 40") << 0.0 << -1.0 << 40.0 << 0xFF6750A4u;
        QTest::newRow("primary 90") << 0.0 << -1.0 << 90.0 << 0xFFEADDFFu;
        QTest::newRow("primary 80") << 0.0 << -1.0 << 80.0 << 0xFFD0BCFFu;
        QTest::newRow("primary 10") << 0.0 << -1.0 << 10.0 << 0xFF21005Du;
        QTest::newRow("secondary 40") << 0.0 << 16.0 << 40.0 << 0xFF625B71u;
        QTest::newRow("secondary 90") << 0.0 << 16.0 << 90.0 << 0xFFE8DEF8u;
        // The tertiary palette is the seed's hue turned by 60 degrees at a low chroma of 24; the
        // other rows keep the hue and differ in chroma and tone.
        QTest::newRow("tertiary 40") << 60.0 << 24.0 << 40.0 << 0xFF7D5260u;
        QTest::newRow("neutral 99") << 0.0 << 4.0 << 99.0 << 0xFFFFFBFEu;
        QTest::newRow("neutral 10") << 0.0 << 4.0 << 10.0 << 0xFF1C1B1Fu;
        QTest::newRow("neutral variant 50") << 0.0 << 8.0 << 50.0 << 0xFF79747Eu;
        QTest::newRow("neutral variant 30") << 0.0 << 8.0 << 30.0 << 0xFF49454Fu;
        // At tones 0 and 100 no colour is left, so a requested chroma of 48 must still end in pure
        // black and pure white.
        QTest::newRow("black") << 0.0 << 48.0 << 0.0 << 0xFF000000u;
        QTest::newRow("white") << 0.0 << 48.0 << 100.0 << 0xFFFFFFFFu;
    }

    void palettesMatchTheBaselineScheme()
    {
        QFETCH(double, hueShift);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        QFETCH(uint, expected);

        // The seed is written out here instead of taken from Theme::kSeed, because the expected
        // colours belong to this seed and must not move with the brand colour.
        const hct::Hct seed = hct::Hct::fromArgb(0xFF6750A4);
        // The -1 in the primary rows selects the seed's own chroma, raised to 48 if it is weaker;
        // the other rows pass their chroma unchanged.
        const double c = chroma < 0 ? std::max(48.0, seed.chroma()) : chroma;
        const hct::TonalPalette palette(hct::sanitizeDegrees(seed.hue() + hueShift), c);
        const QRgb got = palette.tone(tone);
        QVERIFY2(near(got, expected), qPrintable(QStringLiteral("%1 instead of %2")
                                                     .arg(QColor(got).name(), QColor(expected).name())));
    }

    void errorPaletteMatchesTheBaseline()
    {
        // The error palette has a fixed hue and chroma, so it does not depend on a seed.
        const hct::TonalPalette error(25.0, 84.0);
        QVERIFY(near(error.tone(40), 0xFFBA1A1A));
        QVERIFY(near(error.tone(80), 0xFFFFB4AB));
        QVERIFY(near(error.tone(90), 0xFFFFDAD6));
        QVERIFY(near(error.tone(10), 0xFF410002));
    }

    void brandRolesHaveTheirTones_data()
    {
        // The role travels through the table as an int and is cast back to Theme::Role to index
        // the scheme.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("tone");

        using R = Theme::Role;
        QTest::newRow("primary light") << int(R::Primary) << false << 40.0;
        QTest::newRow("primary dark") << int(R::Primary) << true << 80.0;
        QTest::newRow("onPrimary light") << int(R::OnPrimary) << false << 100.0;
        QTest::newRow("onPrimary dark") << int(R::OnPrimary) << true << 20.0;
        QTest::newRow("primaryContainer light") << int(R::PrimaryContainer) << false << 90.0;
        QTest::newRow("primaryContainer dark") << int(R::PrimaryContainer) << true << 30.0;
        QTest::newRow("secondaryContainer light") << int(R::SecondaryContainer) << false << 90.0;
        QTest::newRow("onSecondaryContainer dark") << int(R::OnSecondaryContainer) << true << 90.0;
        QTest::newRow("error light") << int(R::Error) << false << 40.0;
        QTest::newRow("surface light") << int(R::Surface) << false << 98.0;
        QTest::newRow("surface dark") << int(R::Surface) << true << 6.0;
        QTest::newRow("surfaceContainer light") << int(R::SurfaceContainer) << false << 94.0;
        QTest::newRow("surfaceContainer dark") << int(R::SurfaceContainer) << true << 12.0;
        QTest::newRow("outline light") << int(R::Outline) << false << 50.0;
        QTest::newRow("inverseSurface light") << int(R::InverseSurface) << false << 20.0;
        QTest::newRow("inverseSurface dark") << int(R::InverseSurface) << true << 90.0;
    }

    void brandRolesHaveTheirTones()
    {
        QFETCH(int, role);
        QFETCH(bool, dark);
        QFETCH(double, tone);

        const Theme::Scheme scheme = Theme::makeScheme(Theme::kSeed, dark);
        const QRgb colour = scheme[Theme::Role(role)].rgb();
        // The tone is measured back from the finished RGB colour, not read from the palette.
        // Rounding to 8-bit channels shifts it slightly, so a role at tone 40 may measure between
        // 39.4 and 40.6.
        QVERIFY2(std::abs(hct::lstarFromArgb(colour) - tone) < 0.6,
                 qPrintable(QStringLiteral("tone %1").arg(hct::lstarFromArgb(colour))));
    }

    void brandPrimaryKeepsTheSeedHue()
    {
        const double seedHue = hct::Hct::fromArgb(Theme::kSeed).hue();
        for (bool dark : {false, true}) {
            const auto scheme = Theme::makeScheme(Theme::kSeed, dark);
            for (Theme::Role r : {Theme::Role::Primary, Theme::Role::PrimaryContainer}) {
                const hct::Hct got = hct::Hct::fromArgb(scheme[r].rgb());
                // Rounding to whole channel values also turns the hue a little, hence a margin of
                // 3 degrees instead of equality.
                QVERIFY2(hueDistance(got.hue(), seedHue) < 3.0, qPrintable(scheme[r].name()));
            }
            // Light blues run out of gamut early; the base colour keeps its colourfulness.
            QVERIFY(hct::Hct::fromArgb(scheme[Theme::Role::Primary].rgb()).chroma() > 30.0);
        }
        // Tertiary sits 60 degrees round the wheel.
        const hct::Hct tertiary = hct::Hct::fromArgb(Theme::makeScheme(Theme::kSeed, false)[Theme::Role::Tertiary].rgb());
        // The sum is wrapped before the comparison to meet the one-turn rule of hueDistance: a
        // seed hue of 320 would give 380, which becomes 20.
        QVERIFY(hueDistance(tertiary.hue(), hct::sanitizeDegrees(seedHue + 60.0)) < 3.0);
    }

    void qmlFollowsTheDarkSwitch()
    {
        AppServices services;
        QQmlEngine engine;
        // The engine has to be prepared before the component is loaded, as the QML text imports
        // Tambrel and binds to its Theme.
        prepareQmlEngine(&engine, services);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tambrel\nQtObject {\n"
                          "  property color primary: Theme.primary\n"
                          "  property color surface: Theme.surfaceContainerHigh\n"
                          "  property color material: Theme.materialBackground\n}",
                          QUrl());
        // Declared after the services, the engine and the component, so the object and its
        // bindings are destroyed before them.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));

        Theme *theme = services.theme();
        theme->setDark(false);
        const auto light = Theme::makeScheme(Theme::kSeed, false);
        const auto dark = Theme::makeScheme(Theme::kSeed, true);
        QCOMPARE(object->property("primary").value<QColor>(), light[Theme::Role::Primary]);
        QCOMPARE(object->property("material").value<QColor>(), light[Theme::Role::Surface]);

        // The spy starts after the switch to light, so that call is not counted. Of the two
        // setDark(true) calls that follow only the first changes anything, which gives a count of
        // 1.
        QSignalSpy changed(theme, &Theme::darkChanged);
        theme->setDark(true);
        theme->setDark(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(object->property("primary").value<QColor>(), dark[Theme::Role::Primary]);
        QCOMPARE(object->property("surface").value<QColor>(), dark[Theme::Role::SurfaceContainerHigh]);
        theme->setDark(false);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
