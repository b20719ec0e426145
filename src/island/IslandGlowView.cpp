#include "island/IslandGlowView.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "island/IslandShape.h"
#include "island/LevelMeter.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace island {

namespace {

struct Hsb {
    double hue = 0, saturation = 0, brightness = 0;
};

Hsb toHsb(const ui::Rgba& c) {
    const double hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    const double delta = hi - lo;
    Hsb out{0, hi > 0 ? delta / hi : 0, hi};
    if (delta <= 0) return out;
    double h;
    if (hi == c.r)
        h = std::fmod((c.g - c.b) / delta, 6.0);
    else if (hi == c.g)
        h = (c.b - c.r) / delta + 2;
    else
        h = (c.r - c.g) / delta + 4;
    h /= 6;
    out.hue = h < 0 ? h + 1 : h;
    return out;
}

// The outlines' sizes and blur radii follow the energy in steps of 1/32 (a
// fraction of a point): a glow breathing with the music then draws the same
// few dozen blurred outlines over and over, which the drawing layer keeps
// instead of blurring them again every frame. Opacity follows the energy
// exactly, so the breathing stays smooth.
double stepped(double energy) {
    return std::round(energy * 32) / 32;
}

// Everything but the part of the island that an opaque island surely
// covers, whatever its radii are doing: the island is the glow's frame less
// 120 points of width and 60 of height, top-centred, and the part keeps clear
// of the ears (at most 8 points, a little more while springing), the top
// corners of a floating island and the bottom corners (at most 22 points),
// and a point below its top edge, which shows when the island is dragged
// down. It moves with the island's drag; what lies outside it is not limited.
struct CoveredHole {
    bool floating = false;
    ui::Path path(const ui::Rect& r) const {
        constexpr double kSide = 10, kTop = 1, kCorner = 25, kAnywhere = 1e4;
        const double w = r.width - 120, h = r.height - 60;
        const double top = floating ? kCorner : kTop;
        QPainterPath p;
        p.setFillRule(Qt::OddEvenFill);
        p.addRect(QRectF(r.x - kAnywhere, r.y - kAnywhere, r.width + 2 * kAnywhere,
                         r.height + 2 * kAnywhere));
        if (w > 2 * kSide && h > top + kCorner) {
            p.addRect(
                QRectF(r.midX() - w / 2 + kSide, r.y + top, w - 2 * kSide, h - top - kCorner));
        }
        return ui::Path(p);
    }
};

}  // namespace

IslandGlowView::Drive IslandGlowView::drive(const IslandGlow& glow, rt::WallTime at) {
    if (const auto& attention = glow.attention.value()) {
        const double e = attention->energy(at);
        using Kind = IslandGlow::Attention::Kind;
        const ui::Color color = attention->kind == Kind::approval     ? ui::Color::orange
                                : attention->kind == Kind::lowBattery ? ui::Color::red
                                                                      : ui::Color::green;
        return {e, e, color};
    }
    const LevelMeter::Levels levels = LevelMeter::shared().levels(at);
    const double bass = levels.bands.empty() ? 0 : levels.bands[0];
    return {0.4 * levels.level + 0.6 * bass, bass, glow.musicColor.value()};
}

ui::Color IslandGlowView::companion(const ui::Color& color) {
    // The island is always drawn in the dark scheme.
    const Hsb c = toHsb(color.resolve(ui::ColorScheme::dark));
    const double hue = c.hue + 0.93;
    return ui::Color::hsb(hue - std::floor(hue), std::min(1.0, 1.1 * c.saturation),
                          std::min(1.0, 1.1 * c.brightness), 1);
}

ui::View IslandGlowView::body() const {
    using namespace ui;
    const IslandGlow* source = &glow;
    const Size s = size;
    const IslandShape outline{earRadius, bottomRadius + 4, topRadius > 0 ? topRadius + 4 : 0};
    const bool active = glow.active();
    const std::optional<double> covered = opaqueIslandOffset;
    const bool floating = topRadius > 0;
    return TimelineView(TimelineSchedule::animation(1.0 / 60, !active),
                        [source, s, outline, covered, floating](const TimelineContext& t) {
                            const Drive d = drive(*source, t.date);
                            const ShapeStyle band = LinearGradient{
                                Gradient::colors({d.color, companion(d.color), d.color}),
                                UnitPoint::leading, UnitPoint::trailing};
                            const Shape shape = outline.shape();
                            const double e1 = stepped(d.outer), e2 = stepped(d.inner);
                            const View glow =
                                ZStack({.alignment = Alignment::top},
                                       {shape.fill(band)
                                            .frame(s.width + 14 + 30 * e1, s.height + 6 + 16 * e1)
                                            .blur(9 + 9 * e1)
                                            .opacity(0.35 + 0.6 * d.outer),
                                        shape.fill(band)
                                            .frame(s.width + 4 + 10 * e2, s.height + 2 + 6 * e2)
                                            .blur(3 + 3 * e2)
                                            .opacity(0.3 + 0.7 * d.inner)})
                                    .frame(s.width + 120, s.height + 60, Alignment::top);
                            if (!covered) return glow;
                            // The hole follows the island's drag while the glow stays:
                            // both offsets animate alike, so they cancel exactly.
                            return glow.offset(0, -*covered)
                                .clipShape(Shape::custom(CoveredHole{floating}))
                                .offset(0, *covered);
                        })
        .opacity(active ? 1 : 0)
        .animation(Animation::easeInOut(0.5), active)
        .allowsHitTesting(false);
}

}  // namespace island
