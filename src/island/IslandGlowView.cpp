#include "island/IslandGlowView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "island/IslandShape.h"
#include "island/LevelMeter.h"
#include "ui/drawing/Covered.h"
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

// The glow's frame is this much wider than the island's.
constexpr double kGlowMargin = 2 * IslandGlowView::reachBeside;

// The outlines' sizes and blur radii follow the energy in steps of 1/16 (a
// point or two of a halo blurred by ten): a glow breathing with the music
// then shows the same few dozen blurred outlines over and over, each drawn
// once. Opacity follows the energy exactly, so the breathing stays smooth.
constexpr size_t kSteps = 17;
size_t step(double energy) {
    return static_cast<size_t>(std::lround(std::clamp(energy, 0.0, 1.0) * (kSteps - 1)));
}

// The key of one blurred outline's picture: what it shows but for its size
// (which the picture's own key holds).
uint64_t outlineKey(int layer, const ui::Color& color, const IslandShape& outline, double step) {
    const ui::Rgba c = color.resolve(ui::ColorScheme::dark);
    uint64_t h = static_cast<uint64_t>(layer) + 0x6C6F77;
    for (double v :
         {c.r, c.g, c.b, c.a, outline.earRadius, outline.bottomRadius, outline.topRadius, step}) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = ui::hashCombine(h, bits);
    }
    return h;
}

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
    // The meter moves when the sound server brings new levels, 30 times a
    // second: the music's glow draws at that rate, on the frames the level
    // bars draw on (one grid for every timeline), so that one display frame
    // carries both; attention's rhythms depend on the clock alone and
    // breathe at display rate. A frame that finds the levels as they were
    // gets the view of the last one back, which the timeline then neither
    // builds nor draws. Each outline is there at every step of its
    // breathing, all but the one shown faded out: a new level only changes
    // the fades, and the same view is drawn again with them, not built
    // again (until the colour changes).
    struct Shown {
        std::optional<Color> color;  // of the outlines in `view`
        View view;
        DrawnValue<std::array<double, 2 * kSteps>> fades;  // the halo's steps, the rim's
    };
    auto shown = std::make_shared<Shown>();
    const double interval = glow.attention->has_value() ? 1.0 / 60 : LevelMeter::pushInterval;
    const View breathing = TimelineView(
        TimelineSchedule::animation(interval, !active),
        [source, s, outline, shown](const TimelineContext& t) {
            const Drive d = drive(*source, t.date);
            std::array<double, 2 * kSteps> fades{};
            fades[step(d.outer)] = 0.35 + 0.6 * d.outer;
            fades[kSteps + step(d.inner)] = 0.3 + 0.7 * d.inner;
            shown->fades.show(fades, t);
            if (shown->color == d.color) return shown->view;
            shown->color = d.color;
            const ShapeStyle band =
                LinearGradient{Gradient::colors({d.color, companion(d.color), d.color}),
                               UnitPoint::leading, UnitPoint::trailing};
            const Shape shape = outline.shape();
            const std::shared_ptr<const std::array<double, 2 * kSteps>> faded =
                shown->fades.reader();
            // Each outline is blurred once per step and then only faded; a
            // blur this wide shows nothing that a quarter (the halo) or half
            // (the rim) of the pixels would not.
            struct Layer {
                double width, height, blur;                    // beyond the island, at rest
                double widthGrowth, heightGrowth, blurGrowth;  // at full energy, more
                double resolution;
            };
            const Layer layers[] = {{14, 6, 9, 30, 16, 9, 0.25}, {4, 2, 3, 10, 6, 3, 0.5}};
            std::vector<View> outlines;
            for (size_t layer = 0; layer < 2; ++layer) {
                const Layer& l = layers[layer];
                for (size_t i = 0; i < kSteps; ++i) {
                    const double e = double(i) / (kSteps - 1);
                    outlines.push_back(
                        shape.fill(band)
                            .frame(s.width + l.width + l.widthGrowth * e,
                                   s.height + l.height + l.heightGrowth * e)
                            .blur(l.blur + l.blurGrowth * e)
                            .drawingCache(outlineKey(int(layer), d.color, outline, e), l.resolution)
                            .opacity(std::shared_ptr<const double>(faded,
                                                                   &(*faded)[layer * kSteps + i])));
                }
            }
            shown->view = ZStack({.alignment = Alignment::top}, std::move(outlines))
                              .frame(s.width + kGlowMargin, s.height + IslandGlowView::reachBelow, Alignment::top);
            return shown->view;
        });
    std::vector<Rect> hidden;
    if (underOpaqueIsland && topRadius <= 0) {
        // The island's outline (see IslandShape::path) with its ears and
        // bottom corners left out, a point in from its soft edge; the island
        // sits at the top, centred in the glow's frame.
        const double w = s.width, h = s.height, x = kGlowMargin / 2;
        const double e = std::max(0.0, std::min(w / 4, earRadius));
        const double b = std::max(0.0, std::min({h / 2, (w - 2 * e) / 2, bottomRadius}));
        hidden.push_back({x + e + b, 0, w - 2 * (e + b), h - 1});
        hidden.push_back({x + e + 1, 0, w - 2 * (e + 1), h - b});
        std::erase_if(hidden, [](const Rect& r) { return r.width <= 0 || r.height <= 0; });
    }
    return (hidden.empty() ? breathing : coveredWithin(breathing, std::move(hidden)))
        .opacity(active ? 1 : 0)
        .animation(Animation::easeInOut(0.5), active)
        .allowsHitTesting(false);
}

}  // namespace island
