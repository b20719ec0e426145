#pragma once
// Colours as the views use them: sRGB components with alpha, and for the
// system's named colours a second value for the dark colour scheme.
#include <cstdint>

class QColor;

namespace ui {

enum class ColorScheme : uint8_t { light, dark };

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

class Color {
public:
    constexpr Color() = default;
    // sRGB components 0...1.
    constexpr Color(double r, double g, double b, double a = 1)
        : light_{r, g, b, a}, dark_{r, g, b, a} {}
    static constexpr Color adaptive(Rgba light, Rgba dark) {
        Color c;
        c.light_ = light;
        c.dark_ = dark;
        return c;
    }
    // A grey of the given white level.
    static constexpr Color ofWhite(double level, double alpha = 1) {
        return {level, level, level, alpha};
    }
    static Color hsb(double hue, double saturation, double brightness, double alpha = 1);
    static constexpr Color rgb255(int r, int g, int b) {
        return {r / 255.0, g / 255.0, b / 255.0, 1};
    }

    // Multiplies alpha, as `.opacity(x)` on a colour does.
    constexpr Color opacity(double o) const {
        Color c = *this;
        c.light_.a *= o;
        c.dark_.a *= o;
        return c;
    }
    Rgba resolve(ColorScheme s) const { return s == ColorScheme::dark ? dark_ : light_; }
    QColor toQColor(ColorScheme s) const;
    bool isClear() const { return light_.a <= 0 && dark_.a <= 0; }

    friend bool operator==(const Color&, const Color&) = default;

    // The system's named colours.
    static const Color clear, black, white, gray, red, orange, yellow, green, mint, teal, cyan,
        blue, indigo, purple, pink, brown, accentColor;

private:
    Rgba light_{0, 0, 0, 1};
    Rgba dark_{0, 0, 0, 1};
};

}  // namespace ui
