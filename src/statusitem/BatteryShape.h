#pragma once
// The battery of the menu-bar image in its three shapes (filled, classic,
// ring) with its charge level, the digits or the charging glyph inside, and
// the bolt and plug glyphs with their masks.
//
// Coordinates are the menu-bar image's points: origin at the bottom left, y
// up, the image 22 points high. The painter given to the drawing functions
// works in points with y down over those 22 points (see `StatusCanvas`).
// Main thread (fonts); the glyphs are made once per process on first use.
#include <QImage>
#include <QPainter>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "statusitem/StatusLabel.h"

namespace statusitem {

// The menu-bar image's space on a painter: rectangles and points given with
// the origin at the bottom left and y up land where they belong in a
// 22-point-high image drawn with y down.
struct StatusCanvas {
    static constexpr double height = 22;
    static QRectF rect(double x, double y, double w, double h) {
        return QRectF(x, height - y - h, w, h);
    }
    static double baseline(double y) { return height - y; }
};

// A glyph image and its size in points (the pixels are drawn at a higher
// resolution than any menu bar asks for).
struct GlyphImage {
    QImage image;
    double scale = 1;  // pixels per point
    QSizeF size() const { return QSizeF(image.width() / scale, image.height() / scale); }
};

// The glyph pictures of the menu-bar image. A pair is a glyph and its mask:
// the mask is cleared out of what lies below before the glyph is drawn, so
// the glyph stands free on the charge level.
struct SystemGlyphs {
    struct Pair {
        GlyphImage glyph;
        GlyphImage mask;
    };
    // A named picture of the system's own battery artwork, where the system
    // has one.
    using Resources = std::function<std::optional<GlyphImage>(std::string_view name)>;

    std::optional<GlyphImage> outline;  // "battery-outline"
    std::optional<GlyphImage> cap;      // "battery-cap"
    std::optional<Pair> bolt;           // "battery-bolt", else "bolt.fill"
    std::optional<Pair> plug;           // "battery-plug", else the power plug symbols

    // The glyphs of this system: it has no battery artwork of its own, so
    // the symbols and our own drawing stand in. Made once.
    static const SystemGlyphs& shared();
    static SystemGlyphs make(const Resources& resources);
    // The artwork `name` with its "<name>-mask" when both exist, else the
    // first of `symbols` that exists, at 10 points bold, with a mask grown
    // by one point on every side; none when neither exists.
    static std::optional<Pair> pair(const Resources& resources, std::string_view name,
                                    const std::vector<std::string_view>& symbols);
};

// A copy of `image` whose opaque pixels are painted in `color`.
QImage tinted(const QImage& image, const QColor& color);

struct BatteryShape {
    StatusLabel label;
    bool digitsInside = false;
    double scale = 1;  // the settings' scale `s`
    const SystemGlyphs* glyphs = &SystemGlyphs::shared();

    // The charge as a fraction, clamped to 0...1.
    double level() const;
    void drawFilled(QPainter& p, double x, double centerY, const Palette& colors) const;
    void drawClassic(QPainter& p, double x, double centerY, const Palette& colors) const;
    void drawRing(QPainter& p, double x, double centerY, const Palette& colors) const;
    // The bold font of the digits inside a shape.
    StatusFont digitFont(double size) const;
    // The bolt while charging, the plug on the power adapter, centred in the
    // body (y-up points) over a cleared margin; nothing with digits inside.
    void drawCenteredGlyph(QPainter& p, const QRectF& body, const Palette& colors) const;
};

}  // namespace statusitem
