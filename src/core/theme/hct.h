// Hue, chroma and tone colour science behind the theme: colours are chosen in a
// perceptual space (CAM16 hue and chroma, CIE L* tone) so that one seed colour
// yields palettes whose tones have predictable contrast against each other.
#pragma once

#include <QRgb>

namespace hct {

// CIE L* (0..100) of an sRGB colour.
double lstarFromArgb(QRgb argb);

struct Cam16 {
    double hue = 0;
    double chroma = 0;
    double j = 0;
    double jstar = 0;
    double astar = 0;
    double bstar = 0;

    static Cam16 fromArgb(QRgb argb);
    static Cam16 fromJch(double j, double chroma, double hue);
    QRgb toArgb() const;
    double distance(const Cam16 &other) const;
};

// A colour given by CAM16 hue, CAM16 chroma and L* tone. When the requested
// chroma is out of the sRGB gamut at that hue and tone, the colour keeps hue and
// tone and takes the highest chroma that fits.
class Hct {
public:
    static Hct from(double hue, double chroma, double tone);
    static Hct fromArgb(QRgb argb);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    QRgb toArgb() const { return m_argb; }

private:
    explicit Hct(QRgb argb);
    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    QRgb m_argb = 0;
};

// All tones (0..100) of one hue at one chroma.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    QRgb tone(double t) const { return Hct::from(m_hue, m_chroma, t).toArgb(); }
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

double sanitizeDegrees(double degrees);

} // namespace hct
