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
constexpr double kGlowMargin = 120;

// The outlines' sizes and blur radii follow the energy in steps of 1/16 (a
// point or two of a halo blurred by ten): a glow breathing with the music
// then shows the same few dozen blurred outlines over and over, each drawn
// once. Opacity follows the energy exactly, so the breathing stays smooth.
double stepped(double energy) {
    return std::round(energy * 16) / 16;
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
    // The meter moves when the audio queue brings new levels, about 47 times
    // a second; a display frame between two of them gets the view of the
    // last one back, which the timeline then neither builds nor draws. While
    // the outlines stay on their step only their fades change: the same
    // view is drawn again with them, not built again.
    struct Shown {
        std::optional<Drive> drive;
        View view;
        double outerStep = -1, innerStep = -1;
        DrawnValue<std::array<double, 2>> fades;  // the halo's, the rim's
    };
    auto shown = std::make_shared<Shown>();
    const View breathing = TimelineView(
        TimelineSchedule::animation(1.0 / 60, !active),
        [source, s, outline, shown](const TimelineContext& t) {
            const Drive d = drive(*source, t.date);
            shown->fades.show({0.35 + 0.6 * d.outer, 0.3 + 0.7 * d.inner}, t);
            if (shown->drive == d) return shown->view;
            const double e1 = stepped(d.outer), e2 = stepped(d.inner);
            const bool sameOutlines = shown->drive && shown->drive->color == d.color &&
                                      shown->outerStep == e1 && shown->innerStep == e2;
            shown->drive = d;
            if (sameOutlines) return shown->view;
            shown->outerStep = e1;
            shown->innerStep = e2;
            const ShapeStyle band =
                LinearGradient{Gradient::colors({d.color, companion(d.color), d.color}),
                               UnitPoint::leading, UnitPoint::trailing};
            const Shape shape = outline.shape();
            const std::shared_ptr<const std::array<double, 2>> fades = shown->fades.reader();
            // Each outline is blurred once per step and then only faded; a
            // blur this wide shows nothing that a quarter (the halo) or half
            // (the rim) of the pixels would not.
            shown->view = ZStack({.alignment = Alignment::top},
                                 {shape.fill(band)
                                      .frame(s.width + 14 + 30 * e1, s.height + 6 + 16 * e1)
                                      .blur(9 + 9 * e1)
                                      .drawingCache(outlineKey(0, d.color, outline, e1), 0.25)
                                      .opacity(std::shared_ptr<const double>(fades, &(*fades)[0])),
                                  shape.fill(band)
                                      .frame(s.width + 4 + 10 * e2, s.height + 2 + 6 * e2)
                                      .blur(3 + 3 * e2)
                                      .drawingCache(outlineKey(1, d.color, outline, e2), 0.5)
                                      .opacity(std::shared_ptr<const double>(fades, &(*fades)[1]))})
                              .frame(s.width + kGlowMargin, s.height + 60, Alignment::top);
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
