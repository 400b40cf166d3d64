// The colours of the application: the Material 3 light and dark schemes made
// once from the brand seed, and the one switch between them. QML reads every
// role from here, including those the Material style of Qt Quick Controls lacks.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <array>

// create() names both engines only as pointers, so declarations are enough here and the full
// headers stay in the source file.
class QJSEngine;
class QQmlEngine;

// A colour read from QML goes from the property to its getter, then to role(), which looks it up
// in the scheme that m_dark selects. The role colours, the material aliases and success share
// darkChanged as their notifier, so one switch refreshes all bindings to them. A new role needs an
// enumerator, a row in kRoleTones at the same position, a getter and a property.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged FINAL)
    // Whether things move. The tests switch every animation off with one
    // variable (TAMBREL_ANIMATIONS=off) so that they see each end state at once
    // instead of waiting for it; a test of an animation turns it back on.
    // Animations read it as `duration: Theme.animations ? 250 : 0`.
    Q_PROPERTY(bool animations READ animations WRITE setAnimations NOTIFY animationsChanged FINAL)
    Q_PROPERTY(QColor seed READ seed CONSTANT FINAL)
    // What the Material style takes: Material.primary, .accent, .background, .foreground.
    Q_PROPERTY(QColor materialPrimary READ primary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor materialAccent READ primary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor materialBackground READ surface NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor materialForeground READ onSurface NOTIFY darkChanged FINAL)
    // Confirmation green ("Up to date"); Material 3 has no role for it.
    Q_PROPERTY(QColor success READ success NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor primary READ primary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor primaryFixed READ primaryFixed NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor primaryFixedDim READ primaryFixedDim NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onPrimaryFixed READ onPrimaryFixed NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onPrimaryFixedVariant READ onPrimaryFixedVariant NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor secondaryFixed READ secondaryFixed NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor secondaryFixedDim READ secondaryFixedDim NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onSecondaryFixed READ onSecondaryFixed NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onSecondaryFixedVariant READ onSecondaryFixedVariant NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor tertiaryFixed READ tertiaryFixed NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor tertiaryFixedDim READ tertiaryFixedDim NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onTertiaryFixed READ onTertiaryFixed NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onTertiaryFixedVariant READ onTertiaryFixedVariant NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor error READ error NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onError READ onError NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor background READ background NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surface READ surface NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor outline READ outline NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY darkChanged FINAL)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY darkChanged FINAL)

public:
    // Written as 0xAARRGGBB: opaque, with red 4E, green 8A and blue FF. It is fixed at compile
    // time, which is why the seed property can be CONSTANT.
    static constexpr QRgb kSeed = 0xFF4E8AFF;

    // The values double as indexes into the palette array in makeScheme, so a change of order or a
    // new enumerator must be made there as well, and a new one also needs its case in makePalette.
    enum class Palette { Primary, Secondary, Tertiary, Neutral, NeutralVariant, Error };
    Q_ENUM(Palette)

    enum class Role {
        // Enumerators count up from 0 without gaps, because each value is an index both into
        // kRoleTones and into Scheme::colours. OnPrimary is 1, so it takes the second row of the
        // table. Insert or move a role here and in the table together.
        Primary,
        OnPrimary,
        PrimaryContainer,
        OnPrimaryContainer,
        // Takes the tone that Primary has in the opposite scheme: 80 in light, 40 in dark.
        InversePrimary,
        // Has the same palette and tones as Primary, so the two are equal in both schemes.
        SurfaceTint,
        // The Fixed roles, here and in the secondary and tertiary groups, use one tone for both
        // schemes (90, Dim 80, On 10, OnVariant 30), so their colours do not change when dark is
        // switched.
        PrimaryFixed,
        PrimaryFixedDim,
        OnPrimaryFixed,
        OnPrimaryFixedVariant,
        // Secondary and Tertiary repeat the tones of the primary group in their own palettes,
        // without counterparts to InversePrimary and SurfaceTint.
        Secondary,
        OnSecondary,
        SecondaryContainer,
        OnSecondaryContainer,
        SecondaryFixed,
        SecondaryFixedDim,
        OnSecondaryFixed,
        OnSecondaryFixedVariant,
        Tertiary,
        OnTertiary,
        TertiaryContainer,
        OnTertiaryContainer,
        TertiaryFixed,
        TertiaryFixedDim,
        OnTertiaryFixed,
        OnTertiaryFixedVariant,
        // The error group has the usual four roles but no Fixed ones, and its palette does not
        // depend on the seed.
        Error,
        OnError,
        ErrorContainer,
        OnErrorContainer,
        // Background and Surface share palette and tones (98 light, 6 dark), as do OnBackground
        // and OnSurface (10 and 90).
        Background,
        OnBackground,
        Surface,
        OnSurface,
        // SurfaceDim equals Surface in the dark scheme (tone 6) and SurfaceBright equals it in the
        // light one (tone 98); each differs from Surface only in the other scheme.
        SurfaceDim,
        SurfaceBright,
        // From Lowest to Highest the tones fall in the light scheme (100, 96, 94, 92, 90) and rise
        // in the dark one (4, 10, 12, 17, 22). A higher container thus moves further from white in
        // light and from black in dark.
        SurfaceContainerLowest,
        SurfaceContainerLow,
        SurfaceContainer,
        SurfaceContainerHigh,
        SurfaceContainerHighest,
        // This role and the next three come from the NeutralVariant palette, whose chroma is 8
        // against 6 for Neutral.
        SurfaceVariant,
        OnSurfaceVariant,
        Outline,
        // Nearer in tone to the surface than Outline: 80 against 98 in light and 30 against 6 in
        // dark, where Outline has 50 and 60. It draws the fainter line.
        OutlineVariant,
        // Dark on a light scheme (tone 20) and light on a dark one (tone 90); OnInverseSurface
        // runs the other way with 95 and 20.
        InverseSurface,
        OnInverseSurface,
        // Shadow and Scrim have tone 0 in both schemes, which is black whatever the seed.
        Shadow,
        Scrim,
        // Not a role but the number of roles, so it must stay last. It sizes Scheme::colours and
        // is checked against the table; used as an index it would be one past the end.
        Count
    };

    // One finished set of colours, indexed by Role. A fresh Scheme holds invalid QColors until
    // makeScheme has filled each entry.
    struct Scheme {
        std::array<QColor, size_t(Role::Count)> colours;
        // Does no bounds check, so pass only real roles, not Count.
        QColor operator[](Role r) const { return colours[size_t(r)]; }
    };

    // The composition root holds the application's one theme; QML reaches
    // it as a singleton. Animations follow TAMBREL_ANIMATIONS ("off" in tests).
    explicit Theme(QObject *parent);
    // The QML engine calls this to get the singleton because Theme has no default constructor.
    // Giving the constructor's parent a default value would make the engine prefer that
    // constructor and create a second Theme of its own.
    static Theme *create(QQmlEngine *engine, QJSEngine *);

    // Both schemes for a seed (tonal-spot palettes, standard contrast).
    static Scheme makeScheme(QRgb seed, bool dark);
    // The tone of one palette made from a seed.
    static QColor paletteTone(QRgb seed, Palette palette, double tone);

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    bool animations() const { return m_animations; }
    void setAnimations(bool on);
    QColor seed() const { return QColor::fromRgba(kSeed); }
    // The single place where a role is resolved against the current scheme. Both schemes are ready
    // by then, so a read is only a lookup and a copy.
    QColor role(Role r) const { return (m_dark ? m_darkScheme : m_lightScheme)[r]; }
    QColor success() const;

    // These getters go through role() rather than keep a colour of their own, so they follow the
    // dark switch at once. This one also backs materialPrimary and materialAccent.
    QColor primary() const { return role(Role::Primary); }
    QColor onPrimary() const { return role(Role::OnPrimary); }
    QColor primaryContainer() const { return role(Role::PrimaryContainer); }
    QColor onPrimaryContainer() const { return role(Role::OnPrimaryContainer); }
    QColor inversePrimary() const { return role(Role::InversePrimary); }
    QColor surfaceTint() const { return role(Role::SurfaceTint); }
    QColor primaryFixed() const { return role(Role::PrimaryFixed); }
    QColor primaryFixedDim() const { return role(Role::PrimaryFixedDim); }
    QColor onPrimaryFixed() const { return role(Role::OnPrimaryFixed); }
    QColor onPrimaryFixedVariant() const { return role(Role::OnPrimaryFixedVariant); }
    QColor secondary() const { return role(Role::Secondary); }
    QColor onSecondary() const { return role(Role::OnSecondary); }
    QColor secondaryContainer() const { return role(Role::SecondaryContainer); }
    QColor onSecondaryContainer() const { return role(Role::OnSecondaryContainer); }
    QColor secondaryFixed() const { return role(Role::SecondaryFixed); }
    QColor secondaryFixedDim() const { return role(Role::SecondaryFixedDim); }
    QColor onSecondaryFixed() const { return role(Role::OnSecondaryFixed); }
    QColor onSecondaryFixedVariant() const { return role(Role::OnSecondaryFixedVariant); }
    QColor tertiary() const { return role(Role::Tertiary); }
    QColor onTertiary() const { return role(Role::OnTertiary); }
    QColor tertiaryContainer() const { return role(Role::TertiaryContainer); }
    QColor onTertiaryContainer() const { return role(Role::OnTertiaryContainer); }
    QColor tertiaryFixed() const { return role(Role::TertiaryFixed); }
    QColor tertiaryFixedDim() const { return role(Role::TertiaryFixedDim); }
    QColor onTertiaryFixed() const { return role(Role::OnTertiaryFixed); }
    QColor onTertiaryFixedVariant() const { return role(Role::OnTertiaryFixedVariant); }
    QColor error() const { return role(Role::Error); }
    QColor onError() const { return role(Role::OnError); }
    QColor errorContainer() const { return role(Role::ErrorContainer); }
    QColor onErrorContainer() const { return role(Role::OnErrorContainer); }
    QColor background() const { return role(Role::Background); }
    QColor onBackground() const { return role(Role::OnBackground); }
    // Also backs materialBackground, with onSurface behind materialForeground, so Material
    // controls match the surfaces drawn from the roles.
    QColor surface() const { return role(Role::Surface); }
    QColor onSurface() const { return role(Role::OnSurface); }
    QColor surfaceDim() const { return role(Role::SurfaceDim); }
    QColor surfaceBright() const { return role(Role::SurfaceBright); }
    QColor surfaceContainerLowest() const { return role(Role::SurfaceContainerLowest); }
    QColor surfaceContainerLow() const { return role(Role::SurfaceContainerLow); }
    QColor surfaceContainer() const { return role(Role::SurfaceContainer); }
    QColor surfaceContainerHigh() const { return role(Role::SurfaceContainerHigh); }
    QColor surfaceContainerHighest() const { return role(Role::SurfaceContainerHighest); }
    QColor surfaceVariant() const { return role(Role::SurfaceVariant); }
    QColor onSurfaceVariant() const { return role(Role::OnSurfaceVariant); }
    QColor outline() const { return role(Role::Outline); }
    QColor outlineVariant() const { return role(Role::OutlineVariant); }
    QColor inverseSurface() const { return role(Role::InverseSurface); }
    QColor onInverseSurface() const { return role(Role::OnInverseSurface); }
    QColor shadow() const { return role(Role::Shadow); }
    QColor scrim() const { return role(Role::Scrim); }

Q_SIGNALS:
    // Sent only on a real change, after the new value is stored. It stands for a change of all
    // scheme colours, not just of the dark flag.
    void darkChanged();
    void animationsChanged();

private:
    bool m_dark = false;
    // Both are filled in the constructor and only read afterwards; setDark changes which one
    // role() uses, not their contents.
    Scheme m_lightScheme;
    Scheme m_darkScheme;
    // The constructor's initialiser replaces this default with the result of the environment
    // check.
    bool m_animations = true;
};
