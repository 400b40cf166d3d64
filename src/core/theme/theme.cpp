// Builds both schemes once at start; switching between them only notifies.
#include "core/theme/theme.h"

#include "core/theme/hct.h"
#include "core/util/service_registry.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {

// makeScheme reads one of the two tones from a row, light or dark, and asks the row's palette for
// that tone. The palette fixes hue and chroma, so a row varies only lightness between the schemes.
struct RoleTone {
    Theme::Palette palette;
    double light;
    double dark;
};

// Tones of each role, in the order of Theme::Role.
constexpr RoleTone kRoleTones[] = {
    {Theme::Palette::Primary, 40, 80}, // primary
    {Theme::Palette::Primary, 100, 20}, // onPrimary
    {Theme::Palette::Primary, 90, 30}, // primaryContainer
    {Theme::Palette::Primary, 10, 90}, // onPrimaryContainer
    {Theme::Palette::Primary, 80, 40}, // inversePrimary
    {Theme::Palette::Primary, 40, 80}, // surfaceTint
    {Theme::Palette::Primary, 90, 90}, // primaryFixed
    {Theme::Palette::Primary, 80, 80}, // primaryFixedDim
    {Theme::Palette::Primary, 10, 10}, // onPrimaryFixed
    {Theme::Palette::Primary, 30, 30}, // onPrimaryFixedVariant
    {Theme::Palette::Secondary, 40, 80}, // secondary
    {Theme::Palette::Secondary, 100, 20}, // onSecondary
    {Theme::Palette::Secondary, 90, 30}, // secondaryContainer
    {Theme::Palette::Secondary, 10, 90}, // onSecondaryContainer
    {Theme::Palette::Secondary, 90, 90}, // secondaryFixed
    {Theme::Palette::Secondary, 80, 80}, // secondaryFixedDim
    {Theme::Palette::Secondary, 10, 10}, // onSecondaryFixed
    {Theme::Palette::Secondary, 30, 30}, // onSecondaryFixedVariant
    {Theme::Palette::Tertiary, 40, 80}, // tertiary
    {Theme::Palette::Tertiary, 100, 20}, // onTertiary
    {Theme::Palette::Tertiary, 90, 30}, // tertiaryContainer
    {Theme::Palette::Tertiary, 10, 90}, // onTertiaryContainer
    {Theme::Palette::Tertiary, 90, 90}, // tertiaryFixed
    {Theme::Palette::Tertiary, 80, 80}, // tertiaryFixedDim
    {Theme::Palette::Tertiary, 10, 10}, // onTertiaryFixed
    {Theme::Palette::Tertiary, 30, 30}, // onTertiaryFixedVariant
    {Theme::Palette::Error, 40, 80}, // error
    {Theme::Palette::Error, 100, 20}, // onError
    {Theme::Palette::Error, 90, 30}, // errorContainer
    {Theme::Palette::Error, 10, 90}, // onErrorContainer
    {Theme::Palette::Neutral, 98, 6}, // background
    {Theme::Palette::Neutral, 10, 90}, // onBackground
    {Theme::Palette::Neutral, 98, 6}, // surface
    {Theme::Palette::Neutral, 10, 90}, // onSurface
    {Theme::Palette::Neutral, 87, 6}, // surfaceDim
    {Theme::Palette::Neutral, 98, 24}, // surfaceBright
    {Theme::Palette::Neutral, 100, 4}, // surfaceContainerLowest
    {Theme::Palette::Neutral, 96, 10}, // surfaceContainerLow
    {Theme::Palette::Neutral, 94, 12}, // surfaceContainer
    {Theme::Palette::Neutral, 92, 17}, // surfaceContainerHigh
    {Theme::Palette::Neutral, 90, 22}, // surfaceContainerHighest
    {Theme::Palette::NeutralVariant, 90, 30}, // surfaceVariant
    {Theme::Palette::NeutralVariant, 30, 80}, // onSurfaceVariant
    {Theme::Palette::NeutralVariant, 50, 60}, // outline
    {Theme::Palette::NeutralVariant, 80, 30}, // outlineVariant
    {Theme::Palette::Neutral, 20, 90}, // inverseSurface
    {Theme::Palette::Neutral, 95, 20}, // onInverseSurface
    {Theme::Palette::Neutral, 0, 0}, // shadow
    {Theme::Palette::Neutral, 0, 0}, // scrim
};
// This checks the number of rows, not their order: a role added without a row stops the build, but
// two swapped rows compile and give each role the other's colour. It also keeps the index in
// makeScheme inside the colours array, which has Role::Count entries.
static_assert(std::size(kRoleTones) == size_t(Theme::Role::Count));

// Only the hue of the seed is used. Its chroma and tone are dropped and each palette sets a fixed
// chroma instead, so two seeds of equal hue give the same palettes.
hct::TonalPalette makePalette(QRgb seed, Theme::Palette palette)
{
    const double hue = hct::Hct::fromArgb(seed).hue();
    switch (palette) {
    case Theme::Palette::Primary:
        return {hue, 36.0};
    case Theme::Palette::Secondary:
        return {hue, 16.0};
    case Theme::Palette::Tertiary:
        // The sum can pass a full turn: a hue of 330 gives 390. It therefore goes through
        // sanitizeDegrees before it serves as a hue.
        return {hct::sanitizeDegrees(hue + 60.0), 24.0};
    case Theme::Palette::Neutral:
        return {hue, 6.0};
    case Theme::Palette::NeutralVariant:
        return {hue, 8.0};
    case Theme::Palette::Error:
        break;
    }
    // Error leaves the switch by its break and lands here. Its hue and chroma ignore the seed, so
    // error colours stay the same whatever the brand colour is.
    return {25.0, 84.0};
}

} // namespace

// The variable is compared exactly: when unset it reads as an empty string and animations stay on,
// and "OFF" leaves them on too.
Theme::Theme(QObject *parent)
    : QObject(parent)
    , m_lightScheme(makeScheme(kSeed, false))
    , m_darkScheme(makeScheme(kSeed, true))
    , m_animations(qEnvironmentVariable("TAMBREL_ANIMATIONS") != QLatin1String("off"))
{
}

void Theme::setAnimations(bool on)
{
    if (on == m_animations)
        return;
    // Stored before the signal, because bindings that react to it read the property again at once.
    m_animations = on;
    Q_EMIT animationsChanged();
}

Theme *Theme::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<Theme>(engine);
}

Theme::Scheme Theme::makeScheme(QRgb seed, bool dark)
{
    // The order must follow Theme::Palette, since the loop below uses the enum value as an index
    // into this array. Moving an enumerator without moving its entry here would colour roles from
    // the wrong palette.
    const hct::TonalPalette palettes[] = {
        makePalette(seed, Palette::Primary), makePalette(seed, Palette::Secondary),
        makePalette(seed, Palette::Tertiary), makePalette(seed, Palette::Neutral),
        makePalette(seed, Palette::NeutralVariant), makePalette(seed, Palette::Error),
    };
    Scheme scheme;
    for (size_t i = 0; i < std::size(kRoleTones); ++i) {
        const RoleTone &r = kRoleTones[i];
        // For example, row 1 (onPrimary) takes palette 0 at tone 100 in the light scheme and at
        // tone 20 in the dark one. fromRgb ignores alpha, so the colours are opaque.
        scheme.colours[i] = QColor::fromRgb(palettes[size_t(r.palette)].tone(dark ? r.dark : r.light));
    }
    return scheme;
}

// Works without a Theme object and does not depend on the dark switch. With kSeed, Primary and
// tone 40 it gives the same colour as primary in the light scheme. The palette is built anew on
// each call.
QColor Theme::paletteTone(QRgb seed, Palette palette, double tone)
{
    return QColor::fromRgb(makePalette(seed, palette).tone(tone));
}

void Theme::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    // role() and success() choose by m_dark, so it must hold the new value before darkChanged
    // makes bindings read them again.
    m_dark = dark;
    Q_EMIT darkChanged();
}

QColor Theme::success() const
{
    // Fixed colours, independent of the seed: the lighter green is for the dark scheme, the deeper
    // one for the light scheme.
    return m_dark ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32);
}
