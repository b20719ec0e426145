/*
 * Defines the named colours as light and dark pairs, converts hue, saturation and brightness to
 * RGB, and hands colours to Qt. A colour carries both variants until toQColor picks the one for
 * the scheme.
 */
#include "ui/drawing/Color.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr Color named(int lr, int lg, int lb, int dr, int dg, int db) {
    return Color::adaptive({lr / 255.0, lg / 255.0, lb / 255.0, 1},
                           {dr / 255.0, dg / 255.0, db / 255.0, 1});
}
}  // namespace

const Color Color::clear{0, 0, 0, 0};
const Color Color::black{0, 0, 0, 1};
const Color Color::white{1, 1, 1, 1};
const Color Color::gray = named(142, 142, 147, 152, 152, 157);
const Color Color::red = named(255, 59, 48, 255, 69, 58);
const Color Color::orange = named(255, 149, 0, 255, 159, 10);
const Color Color::yellow = named(255, 204, 0, 255, 214, 10);
const Color Color::green = named(40, 205, 65, 50, 215, 75);
const Color Color::mint = named(0, 199, 190, 102, 212, 207);
const Color Color::teal = named(89, 173, 196, 106, 196, 220);
const Color Color::cyan = named(85, 190, 240, 90, 200, 245);
const Color Color::blue = named(0, 122, 255, 10, 132, 255);
const Color Color::indigo = named(88, 86, 214, 94, 92, 230);
const Color Color::purple = named(175, 82, 222, 191, 90, 242);
const Color Color::pink = named(255, 45, 85, 255, 55, 95);
const Color Color::brown = named(162, 132, 94, 172, 142, 104);
// Copies blue, so it must stay below it: definitions in one file are initialised in order.
const Color Color::accentColor = Color::blue;

Color Color::hsb(double hue, double saturation, double brightness, double alpha) {
    // Hue counts in turns and wraps, so 1.25 and -0.75 both act as 0.25.
    const double h = (hue - std::floor(hue)) * 6.0;
    const double s = std::clamp(saturation, 0.0, 1.0), v = std::clamp(brightness, 0.0, 1.0);
    // A tiny negative hue can round up to a full turn, giving h = 6; the remainder brings it back
    // to sector 0.
    const int i = static_cast<int>(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    // Hue 0.25 at full saturation and brightness gives h = 1.5, sector 1 and f = 0.5, so p = 0, q
    // = 0.5 and the result is (0.5, 1, 0).
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0:
            return {v, t, p, alpha};
        case 1:
            return {q, v, p, alpha};
        case 2:
            return {p, v, t, alpha};
        case 3:
            return {p, q, v, alpha};
        case 4:
            return {t, p, v, alpha};
        default:
            return {v, p, q, alpha};
    }
}

QColor Color::toQColor(ColorScheme s) const {
    const Rgba c = resolve(s);
    // Neither the constructors nor opacity() limit components: alpha 0.8 after opacity(1.5) is
    // 1.2, and goes to Qt as 1.
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(clamp01(c.r)), static_cast<float>(clamp01(c.g)),
                            static_cast<float>(clamp01(c.b)), static_cast<float>(clamp01(c.a)));
}

}  // namespace ui
