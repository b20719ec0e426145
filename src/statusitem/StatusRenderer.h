#pragma once
// The menu-bar image: 22 points high and as wide as its parts, from left to
// right the text block of the label's items, a percentage, a charging or
// plug glyph, the battery and a percentage. Everything follows from a
// `StatusLabel`; nothing is kept between calls. Main thread (fonts).
#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "statusitem/BatteryShape.h"
#include "statusitem/StatusLabel.h"

namespace statusitem {

// A drawn menu-bar image. A template image is drawn black on black; whoever
// shows it paints it in the colour of the bar it stands on.
struct StatusImage {
    QImage image;         // premultiplied ARGB, `scale` pixels per point
    double width = 1;     // points
    double height = 22;   // points
    double scale = 2;
    bool isTemplate = false;
};

struct StatusRenderer {
    StatusRenderer() = delete;

    // The items as one line, or two when `twoLine` is on and there are at
    // least two items; lines are right-aligned with their capitals centred
    // on the middle line.
    struct TextBlock {
        std::vector<std::string> lines;
        StatusFont font;
        double width = 0;  // of the widest line

        TextBlock(const std::vector<std::string>& items, const app::StatusStyle& style);
        void drawRightAligned(QPainter& p, const QRectF& upRect, const QColor& color) const;
    };

    struct Layout {
        std::optional<TextBlock> items;
        std::optional<std::string> leadingPercent;
        std::optional<std::string> trailingPercent;
        const SystemGlyphs::Pair* outsideGlyph = nullptr;
        std::optional<BatteryShape> battery;
        StatusFont percentFont;
        double width = 1;  // whole points, at least 1

        explicit Layout(const StatusLabel& label,
                        const SystemGlyphs& glyphs = SystemGlyphs::shared());
        void draw(QPainter& p, const StatusLabel& label, const Palette& colors) const;
        // The battery's width in units of the scale.
        static double batteryUnits(const StatusLabel& label);
    };

    // `dark` is the bar's appearance; with `allowTemplate` an image in the
    // automatic colours comes back as a template. `scale` is the pixels per
    // point of the bar's screen.
    static StatusImage image(const StatusLabel& label, bool dark, bool allowTemplate,
                             double scale = 2,
                             const SystemGlyphs& glyphs = SystemGlyphs::shared());
};

}  // namespace statusitem
