/*
 * Turns a battery reading and a style into what the status image needs: texts, colours and a font.
 * StatusLabel fixes the flags and the list of texts, Palette picks colours for that label in a
 * light or dark bar, and StatusFonts chooses the font that StatusFont measures and draws with. Its
 * width and draw step through a text in the same way, so a width measured beforehand is the space
 * the drawing advances over.
 */
#include "statusitem/StatusLabel.h"

#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/drawing/Color.h"
#include "ui/drawing/Font.h"

namespace statusitem {

namespace {

// A whole-number text for a reading, or none for one that is not a number
// (a sensor glitch shows nothing rather than "nan°").
std::optional<std::string> rounded(std::optional<double> value, const char* unit) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double r = std::round(*value);  // halves away from zero
    // The limit also keeps the cast within range. 36.5 gives 37, while a value that rounds to more
    // than 1000000 gives no text.
    if (std::fabs(r) > 1e6) return std::nullopt;
    return std::to_string(static_cast<long long>(r)) + unit;
}

QColor srgb(const app::RGBAColor& c) {
    return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                            float(std::clamp(c.blue, 0.0, 1.0)), float(std::clamp(c.alpha, 0.0, 1.0)));
}

ui::FontWeight uiWeight(app::StatusStyle::FontWeight w) {
    switch (w) {
        case app::StatusStyle::FontWeight::medium: return ui::FontWeight::medium;
        case app::StatusStyle::FontWeight::semibold: return ui::FontWeight::semibold;
        case app::StatusStyle::FontWeight::bold: return ui::FontWeight::bold;
        default: return ui::FontWeight::regular;
    }
}

bool isDigit(QChar c) { return c >= QChar('0') && c <= QChar('9'); }

}  // namespace

// 125 minutes gives 2:05 and -3 gives 0:00, since a negative count is raised to zero; no value
// gives dashes in the same shape.
std::string StatusLabel::timeText(std::optional<int64_t> minutes) {
    if (!minutes) return "\u2013:\u2013\u2013";
    const int64_t m = std::max<int64_t>(0, *minutes);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m / 60),
                  static_cast<long long>(m % 60));
    return text;
}

// A battery counts as low at 20 percent but not at 21, and not at all while on AC.
StatusLabel::StatusLabel(const devices::BatterySnapshot& s, const app::StatusStyle& style)
    : style(style),
      hasBattery(s.hasBattery),
      percent(s.percent),
      charging(s.isCharging),
      onAC(s.onAC),
      low(s.hasBattery && !s.onAC && s.percent < 21),
      lowPowerMode(s.lowPowerMode) {
    // On AC without charging there is no time to tell, so no item is added. Temperature and power
    // below do not depend on a battery.
    if (s.hasBattery && style.showTime) {
        if (!s.onAC)
            items.push_back(timeText(s.minutesToEmpty));
        else if (s.isCharging)
            items.push_back(timeText(s.minutesToFull));
    }
    if (style.showTemperature)
        if (auto t = rounded(s.temperature, "°")) items.push_back(*t);
    if (style.showPower)
        if (auto w = rounded(s.systemPower, "W")) items.push_back(*w);
}

Palette::Palette(const StatusLabel& label, bool dark) {
    const auto scheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
    const auto& style = label.style;
    foreground = style.foregroundColor ? srgb(*style.foregroundColor)
                                       : (dark ? QColor(Qt::white) : QColor(Qt::black));
    std::optional<QColor> status;
    // The first match wins: with all three options on, a battery at 15 percent in low power mode
    // is yellow, not red. Low already excludes AC, so red and green do not compete.
    if (label.lowPowerMode && style.yellowInLowPowerMode)
        status = ui::Color::yellow.toQColor(scheme);
    else if (label.low && style.redWhenLow)
        status = ui::Color::red.toQColor(scheme);
    else if (label.onAC && style.greenOnAC)
        status = ui::Color::green.toQColor(scheme);
    // Status outranks the custom fill, which outranks the foreground; the foreground itself does
    // not take a status colour.
    fill = status ? *status : style.fillColor ? srgb(*style.fillColor) : foreground;
    isAutomatic = !status && !style.foregroundColor && !style.fillColor;
}

const Palette& Palette::templatePalette() {
    static const Palette palette(QColor(Qt::black), QColor(Qt::black), true);
    return palette;
}

StatusFont::StatusFont(QFont font)
    : font_(std::move(font)), metrics_(font_, ui::measureDevice()) {
    // The widest digit sets the step for all ten, so a text keeps its width when 11 becomes 88.
    for (char d = '0'; d <= '9'; ++d)
        digitAdvance_ = std::max(digitAdvance_, metrics_.horizontalAdvance(QChar(d)));
    capHeight_ = metrics_.capHeight();
    descent_ = metrics_.descent();
}

double StatusFont::width(const std::string& text) const {
    const QString s = QString::fromStdString(text);
    double w = 0;
    QString run;
    for (QChar c : s) {
        if (isDigit(c)) {
            // Other characters are measured as whole runs, as draw paints them; 2:05 is three
            // digit steps plus the advance of the colon.
            if (!run.isEmpty()) w += metrics_.horizontalAdvance(run), run.clear();
            w += digitAdvance_;
        } else {
            run += c;
        }
    }
    if (!run.isEmpty()) w += metrics_.horizontalAdvance(run);
    return w;
}

void StatusFont::draw(QPainter& p, double x, double baseline, const std::string& text,
                      const QColor& color) const {
    const QString s = QString::fromStdString(text);
    p.save();
    p.setFont(font_);
    p.setPen(color);
    QString run;
    auto flush = [&] {
        if (run.isEmpty()) return;
        p.drawText(QPointF(x, baseline), run);
        x += metrics_.horizontalAdvance(run);
        run.clear();
    };
    for (QChar c : s) {
        if (isDigit(c)) {
            flush();
            // Each digit centred in the widest digit's advance.
            const double own = metrics_.horizontalAdvance(c);
            // With a step of 8 and a digit 5 wide, the digit moves in by 1.5 and x still advances
            // by 8.
            p.drawText(QPointF(x + (digitAdvance_ - own) / 2, baseline), QString(c));
            x += digitAdvance_;
        } else {
            run += c;
        }
    }
    flush();
    p.restore();
}

StatusFont StatusFonts::font(const app::StatusStyle& style, double size) {
    using W = app::StatusStyle::FontWeight;
    ui::ensureFontsLoaded();
    // A size that is zero, negative or not finite becomes 13, and 500 becomes 200.
    const double points = size > 0 && std::isfinite(size) ? std::min(size, 200.0) : 13.0;
    if (style.fontFamily && !style.fontFamily->empty()) {
        const QString family = QString::fromStdString(*style.fontFamily);
        // A family that is not installed falls through to the system font in the chosen design,
        // rather than leaving Qt to substitute one.
        if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
            QFont f(family);
            f.setPointSizeF(points);
            f.setWeight(style.fontWeight == W::bold       ? QFont::Bold
                        : style.fontWeight == W::semibold ? QFont::DemiBold
                        : style.fontWeight == W::medium   ? QFont::Medium
                                                          : QFont::Normal);
            f.setHintingPreference(QFont::PreferNoHinting);
            f.setStyleStrategy(QFont::PreferAntialias);
            return StatusFont(f);
        }
    }
    const auto design = style.fontDesign == app::StatusStyle::FontDesign::monospaced
                            ? ui::FontDesign::monospaced
                        : style.fontDesign == app::StatusStyle::FontDesign::rounded
                            ? ui::FontDesign::rounded
                            : ui::FontDesign::standard;
    return StatusFont(ui::makeQFont(ui::Font::system(points, uiWeight(style.fontWeight), design)));
}

}  // namespace statusitem
