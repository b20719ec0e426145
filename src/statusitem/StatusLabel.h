#pragma once
// What the menu-bar battery item says, in which colours and in which font:
// the whole input of the menu-bar image. A label is built from one battery
// reading and the settings record alone, so a sample reading draws exactly
// like a live one; its equality is what decides whether the image on screen
// must be drawn again. Pure values; any thread.
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <string>
#include <vector>

#include "app/StatusStyle.h"
#include "devices/BatteryReader.h"

class QPainter;

namespace statusitem {

struct StatusLabel {
    app::StatusStyle style;
    bool hasBattery = false;
    int64_t percent = 0;  // as read, not clamped
    bool charging = false;
    bool onAC = false;
    bool low = false;
    bool lowPowerMode = false;
    // Time, temperature and power texts, in that order, as switched on.
    std::vector<std::string> items;

    StatusLabel() = default;
    StatusLabel(const devices::BatterySnapshot& snapshot, const app::StatusStyle& style);

    // The time item's text for a number of minutes ("1:35"), or the
    // placeholder "–:––" without one.
    static std::string timeText(std::optional<int64_t> minutes);

    // Memberwise: the whole settings record takes part, so changing any
    // setting makes a new label.
    friend bool operator==(const StatusLabel&, const StatusLabel&) = default;
};

struct Palette {
    QColor foreground;  // outline, nub, glyphs and texts
    QColor fill;        // the charge level
    // Neither a custom nor a status colour applies: the image may be a
    // template that the menu bar tints for its own appearance.
    bool isAutomatic = true;

    Palette() = default;
    Palette(const StatusLabel& label, bool dark);
    Palette(QColor foreground, QColor fill, bool isAutomatic)
        : foreground(foreground), fill(fill), isAutomatic(isAutomatic) {}
    // Black on black, for template images.
    static const Palette& templatePalette();
};

// A text font of the menu-bar image. Digits always take the advance of the
// widest digit, so a changing percentage or time does not jitter.
class StatusFont {
public:
    explicit StatusFont(QFont font);

    const QFont& font() const { return font_; }
    double pointSize() const { return font_.pointSizeF(); }
    double width(const std::string& text) const;
    double capHeight() const { return capHeight_; }
    // Below the baseline, negative (as the menu bar's fonts report it).
    double descender() const { return -descent_; }
    // Draws `text` with its baseline at `baseline`, in a painter whose y
    // grows downwards.
    void draw(QPainter& p, double x, double baseline, const std::string& text,
              const QColor& color) const;

private:
    QFont font_;
    QFontMetricsF metrics_;
    double digitAdvance_ = 0;
    double capHeight_ = 0;
    double descent_ = 0;
};

struct StatusFonts {
    StatusFonts() = delete;
    // The family of the settings when it is installed (the design does not
    // apply to it), else the system font of the chosen weight and design.
    // Never fails.
    static StatusFont font(const app::StatusStyle& style, double size);
};

}  // namespace statusitem
