#pragma once
// Fonts by size, weight and design. The system font is Inter; the
// monospaced design is DejaVu Sans Mono. Inter has no rounded cut, so the
// rounded design draws in Inter and stays recorded on the font.
#include <cstdint>
#include <string>

class QFont;
class QPaintDevice;

namespace ui {

enum class FontWeight : uint8_t {
    ultraLight,
    thin,
    light,
    regular,
    medium,
    semibold,
    bold,
    heavy,
    black
};
enum class FontDesign : uint8_t { standard, rounded, monospaced, serif };

struct Font {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    bool monospacedDigits = false;
    bool italic = false;

    static Font system(double size, FontWeight weight = FontWeight::regular,
                       FontDesign design = FontDesign::standard) {
        return Font{size, weight, design};
    }
    // The text styles, at the desktop sizes.
    static Font largeTitle() { return system(26); }
    static Font title() { return system(22); }
    static Font title2() { return system(17); }
    static Font title3() { return system(15); }
    static Font headline() { return system(13, FontWeight::bold); }
    static Font body() { return system(13); }
    static Font callout() { return system(12); }
    static Font subheadline() { return system(11); }
    static Font footnote() { return system(10); }
    static Font caption() { return system(10); }
    static Font caption2() { return system(10); }

    Font weighted(FontWeight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font designed(FontDesign d) const {
        Font f = *this;
        f.design = d;
        return f;
    }
    Font monospacedDigit() const {
        Font f = *this;
        f.monospacedDigits = true;
        return f;
    }
    Font bold() const { return weighted(FontWeight::bold); }
    Font scaled(double s) const {
        Font f = *this;
        f.size *= s;
        return f;
    }

    friend bool operator==(const Font&, const Font&) = default;
};

// The numeric weight (100 ... 900) a weight maps to.
int numericWeight(FontWeight w);

// The Qt font for `font` at its size in points. Hinting is off so that a
// text measures the same at every scale. Registers the font files on first
// use.
QFont makeQFont(const Font& font);

// The paint device text is measured against: 72 dots per inch, so that one
// font point is one layout point.
QPaintDevice* measureDevice();

// Registers Inter, the monospaced face and the symbol font with Qt (once).
void ensureFontsLoaded();

}  // namespace ui
