/*
 * Builds the island's view tree from the model's derived state, as layers centred at the top of
 * the panel. IslandView::body() reads that state, asks IslandShape for the radii and stacks the
 * glow if it has one, the black goo of both sides, the island itself and the bubble's content. The
 * goo and the bubble's content are placed by separate sums that have to agree. IslandGlowLayer
 * draws the glow on its own through the same root(), so it gets the same alignment and spring.
 */
#include "island/IslandView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "island/IslandGlowView.h"
#include "island/IslandShape.h"
#include "island/IslandTheme.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Shape.h"
#include "ui/motion/AnimationModifiers.h"
#include "ui/stacks/Stack.h"

namespace island {

namespace {

using namespace ui;
using Presentation = IslandModel::Presentation;

// The island's layers stacked from the top centre of the panel, springing
// together when the island changes shape.
View root(const IslandModel& model, std::vector<View> layers) {
    const Animation spring =
        IslandTheme::glass() ? Animation::spring(0.55, 0.6) : Animation::spring(0.42, 0.78);
    return ZStack({.alignment = Alignment::top}, std::move(layers))
        .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top})
        .animation(spring, model.animationKey())
        .colorScheme(ColorScheme::dark)
        .foregroundStyle(Color::white);
}

// Used by drawGoo() and by the bubble's offset in body(), and part of the 70 points in
// IslandModel::maximumSize(), so a change here concerns all three.
constexpr double kBubbleGap = 6;

// The bubble and the bridge that grows out of the island's rounded end
// towards it: a black circle that moves from the island's end to the bubble
// and swells from 55 % to full size with `progress`, joined to the end by the
// two-circle metaball bridge while they are close.
void drawGoo(GraphicsContext& g, double width, double progress, double compactWidth,
             double diameter, bool leading) {
    if (progress <= 0.01) return;
    const double R = diameter / 2;
    const double s = leading ? -1 : 1;
    const double y = R;
    // For a compact width of 313 and a diameter of 32, on the trailing side: the edge is 156.5
    // right of the middle, c1 16 inside it and target 22 outside, a trip of 38.
    const double edge = width / 2 + s * compactWidth / 2;
    const double c1 = edge - s * R;
    const double target = edge + s * (R + kBubbleGap);
    const double c2 = c1 + progress * (target - c1);
    // Where progress passes 1 the centre follows it, but the radius stops at R. At 0.5 the circle
    // has gone 19 of the 38 points and its radius is 16 * 0.775 = 12.4.
    const double r2 = R * (0.55 + 0.45 * std::min(progress, 1.0));
    if (r2 > 0) g.fill(Path().addEllipse({c2 - r2, y - r2, 2 * r2, 2 * r2}), Color::black);

    const double d = std::abs(c2 - c1);
    // There is no bridge when one circle lies inside the other or when 5 points or more part them.
    // At rest the gap is 6, so d = 38 is not below 16 + 16 + 5 = 37 and the bubble stands free.
    if (!(R > 0 && r2 > 0 && d > std::abs(R - r2) && d < R + r2 + 5)) return;
    constexpr double pi = std::numbers::pi;
    constexpr double spread = 0.5;
    constexpr double handleSize = 2.4;
    double u1 = 0, u2 = 0;
    if (d < R + r2) {
        // Law of cosines: the angle at each centre between the centre line and the point where the
        // circles cross. Clamping keeps rounding from handing acos a value outside its domain.
        u1 = std::acos(std::clamp((R * R + d * d - r2 * r2) / (2 * R * d), -1.0, 1.0));
        u2 = std::acos(std::clamp((r2 * r2 + d * d - R * R) / (2 * r2 * d), -1.0, 1.0));
    }
    const double theta = c2 >= c1 ? 0 : pi;
    const double sigma = std::acos(std::clamp((R - r2) / d, -1.0, 1.0));
    // Each attachment angle lies halfway (spread) between the crossing point and the point where
    // the common outer tangent touches, given by sigma. For equal circles that do not overlap,
    // sigma is 90 degrees, which on the trailing side puts a1 at 45 and a3 at 135; a2 and a4
    // mirror them across the centre line.
    const double a1 = theta + u1 + (sigma - u1) * spread;
    const double a2 = theta - u1 - (sigma - u1) * spread;
    const double a3 = theta + pi - u2 - (pi - u2 - sigma) * spread;
    const double a4 = theta - pi + u2 + (pi - u2 - sigma) * spread;
    auto at = [&](double cx, double r, double a) {
        return Point{cx + r * std::cos(a), y + r * std::sin(a)};
    };
    const Point p1 = at(c1, R, a1), p2 = at(c1, R, a2), p3 = at(c2, r2, a3), p4 = at(c2, r2, a4);
    const double p13 = std::hypot(p3.x - p1.x, p3.y - p1.y);
    // The handle factor tops out at 0.5 * 2.4 = 1.2 and shrinks when the attachment points or the
    // centres are near each other.
    const double k =
        std::min(spread * handleSize, p13 / (R + r2)) * std::min(1.0, 2 * d / (R + r2));
    auto handle = [](Point p, double length, double a) {
        return Point{p.x + length * std::cos(a), p.y + length * std::sin(a)};
    };
    // Handles stand at right angles to the radii, so the bridge leaves each circle along its
    // tangent and shows no corner.
    const Point h1 = handle(p1, k * R, a1 - pi / 2), h2 = handle(p2, k * R, a2 + pi / 2);
    const Point h3 = handle(p3, k * r2, a3 + pi / 2), h4 = handle(p4, k * r2, a4 - pi / 2);
    Path bridge;
    bridge.move(p1);
    bridge.addCurve(p3, h1, h3);
    bridge.addLine(p4);
    bridge.addCurve(p2, h4, h2);
    bridge.closeSubpath();
    g.fill(bridge, Color::black);
}

// The canvas is redrawn for each in-between value p, while the spring is keyed to the target
// progress. It spans the full width, so hit testing is off to keep it from taking clicks outside
// the bubble.
View GooBubble(double progress, double compactWidth, double diameter, bool leading) {
    return Animatable(progress,
                      [=](double p) {
                          return Canvas([=](GraphicsContext& g, Size s) {
                              drawGoo(g, s.width, p, compactWidth, diameter, leading);
                          });
                      })
        .frame({.maxWidth = inf})
        .frame({.height = diameter})
        .allowsHitTesting(false)
        .animation(Animation::spring(1.1, 0.62), progress);
}

struct BlurFade {
    bool active;
    View body(const View& content) const {
        return content.blur(active ? 6 : 0)
            .opacity(active ? 0 : 1)
            .scaleEffect(active ? 0.88 : 1, UnitPoint::top);
    }
};

View background(const Shape& outline, Presentation presentation, Size island, double notchHeight,
                bool glass) {
    if (!glass) return outline.fill(Color::black);
    // The notch's share of the height: 32 of 260 gives 0.12, so the band is solid down to 12 % and
    // gone by 24 %. The floor of 1 avoids dividing by zero when the island has no height.
    const double r = notchHeight / std::max(island.height, 1.0);
    const LinearGradient topBand{
        Gradient::withStops({{Color::black, 0},
                             {Color::black, std::min(0.3, r)},
                             {Color::black.opacity(0), std::min(0.5, r + 0.12)}}),
        UnitPoint::top, UnitPoint::bottom};
    // Clipped rather than masked: a mask draws into a layer of its own, where
    // the glass would find no backdrop to blur.
    return ZStack(
        {Rectangle().fill(Color::black.opacity(0.25)).glassEffect(Rectangle()).clipShape(outline),
         Fill(topBand).clipShape(outline),
         outline.fill(Color::black).opacity(presentation == Presentation::expanded ? 0 : 1)});
}

}  // namespace

View DropletSag(const View& content, EquatableValue trigger) {
    if (!IslandTheme::glass()) return content;
    struct Scale {
        double x = 1, y = 1;
    };
    const Spring spring = Spring::withDuration(0.5, 0);
    // Height and width run opposite ways, 1.08 against 0.96, then 0.97 against 1.02, and both
    // settle at 1 after 0.18 + 0.2 + 0.3 = 0.68 s.
    auto track = [&](double first, double second) {
        return KeyframeTrack({SpringKeyframe(first, 0.18, spring),
                              SpringKeyframe(second, 0.2, spring),
                              SpringKeyframe(1.0, 0.3, spring)});
    };
    return content.keyframeAnimator<Scale>(
        Scale{}, trigger,
        [](const View& v, const Scale& s) { return v.scaleEffect(s.x, s.y, UnitPoint::top); },
        {{&Scale::y, track(1.08, 0.97)}, {&Scale::x, track(0.96, 1.02)}});
}

AnyTransition IslandView::islandContent() {
    return AnyTransition::asymmetric(AnyTransition::modifier(BlurFade{true}, BlurFade{false})
                                         .animation(Animation::spring(0.3, 0.9).delay(0.05)),
                                     AnyTransition::modifier(BlurFade{true}, BlurFade{false})
                                         .animation(Animation::easeIn(0.12)));
}

View IslandView::content(const IslandActivity& activity, Presentation presentation) const {
    const Size notch = model.notchSize.value();
    switch (presentation) {
        case Presentation::hidden:
            return View();
        case Presentation::compact:
            // The spacer keeps the notch's width clear. Of 313 points the padding takes 24 and the
            // notch 185, which leaves 104 for the two sides together.
            return HStack({.spacing = 0},
                          {activity.leading, Spacer(notch.width), activity.trailing})
                .padding(Edges::horizontal, 12)
                .frame({.height = notch.height});
        case Presentation::expanded:
            return VStack({.spacing = 0},
                          {HStack({.spacing = 0},
                                  {when(activity.showsLeadingWhenExpanded, activity.leading),
                                   Spacer(notch.width), activity.trailing})
                               .frame({.height = notch.height}),
                           activity.expanded.frame({.maxWidth = inf, .maxHeight = inf})
                               .padding(Edges::bottom, 6)})
                .padding(Edges::horizontal, 22);
    }
    return View();
}

// Dragging up fades the content as it moves: an offset of -60 gives opacity 0.5, and from -72 on
// it stays at 0.4.
View IslandView::body() const {
    const Presentation presentation = model.presentation();
    const Size size = model.islandSize();
    const Size notch = model.notchSize.value();
    const double drag = model.dragOffset.value();
    const auto primary = model.primary();
    const auto secondary = model.secondary();
    const bool showsBubble = model.showsBubble();
    const auto indicators = model.indicators();
    const bool glass = IslandTheme::glass();
    const IslandShape radii =
        IslandShape::forPresentation(presentation, size.height, model.floating.value());
    const Shape outline = radii.shape();

    std::vector<View> layers;
    if (glow) {
        layers.push_back(IslandGlowView{*glow, size, radii.earRadius, radii.bottomRadius,
                                        radii.topRadius, !glass && drag == 0});
    }

    // The goo of each side: grown while the bubble shows on that side.
    const bool bubbleLeading = secondary && secondary->bubbleOnLeading;
    for (bool leading : {false, true}) {
        // Both sides are built each time, so the side that loses its bubble still has goo whose
        // progress can run back from 1 to 0. The width passed on is the compact one, not
        // size.width, so the goo stays in place when the island expands.
        const double progress = showsBubble && leading == bubbleLeading ? 1 : 0;
        layers.push_back(GooBubble(progress, notch.width + 128, notch.height, leading));
    }

    // The island.
    const View contentLayer =
        ZStack({.alignment = Alignment::top},
               {when(presentation != Presentation::hidden && primary.has_value(),
                     primary ? content(*primary, presentation)
                                   .id(primary->id + "-" + IslandModel::name(presentation))
                                   .transition(islandContent())
                             : View())})
            .frame(size.width, size.height, Alignment::top)
            .opacity(1 - std::min(0.6, -drag / 120))
            .clipShape(outline);
    std::vector<View> dots;
    for (const Color& c : indicators) dots.push_back(Circle().fill(c).frame(6, 6));
    // indicators() is empty unless the island is hidden, so the dots do not compete with an
    // activity's content. A notch would cover the middle, hence the trailing edge.
    const View indicatorRow =
        when(!indicators.empty(),
             HStack({.spacing = 4}, std::move(dots))
                 .padding(Edges::horizontal, 10)
                 .frame({.maxWidth = inf,
                         .maxHeight = inf,
                         .alignment = notch.width > 0 ? Alignment::trailing : Alignment::center})
                 .transition(AnyTransition::opacity()));
    auto tapIsland = onTapIsland;
    layers.push_back(
        DropletSag(ZStack({.alignment = Alignment::top},
                          {background(outline, presentation, size, notch.height, glass),
                           contentLayer, indicatorRow})
                       .frame(size.width, size.height)
                       .contentShape(Rectangle())
                       .onTapGesture([tapIsland] {
                           if (tapIsland) tapIsland();
                       })
                       .offset(0, drag),
                   presentation));

    // The bubble, a gap away from the island's side.
    if (showsBubble && secondary) {
        auto tapBubble = onTapBubble;
        // Has to match target in drawGoo(). The bubble shows in the compact state alone, where 16
        // + 313 / 2 + 6 = 178.5 puts its content on the goo's circle. The content's fade-in waits
        // 0.5 s, which gives the goo time to move out first.
        const double shift = notch.height / 2 + size.width / 2 + kBubbleGap;
        layers.push_back(
            secondary->minimal.id(secondary->id)
                .frame(notch.height, notch.height)
                .contentShape(Circle())
                .onTapGesture([tapBubble] {
                    if (tapBubble) tapBubble();
                })
                .offset(secondary->bubbleOnLeading ? -shift : shift, 0)
                .transition(AnyTransition::asymmetric(
                    AnyTransition::opacity().animation(Animation::easeOut(0.35).delay(0.5)),
                    AnyTransition::opacity().animation(Animation::easeIn(0.2)))));
    } else {
        layers.push_back(View());
    }

    return root(model, std::move(layers));
}

// Size and radii are computed as in IslandView::body(); the two have to stay alike, or the glow
// would not fit the outline drawn above it.
View IslandGlowLayer::body() const {
    const Presentation presentation = model.presentation();
    const Size size = model.islandSize();
    const IslandShape radii =
        IslandShape::forPresentation(presentation, size.height, model.floating.value());
    // The island view above this layer is opaque unless it is glass, and
    // stays where the glow puts it unless it is dragged.
    return root(model,
                {IslandGlowView{glow, size, radii.earRadius, radii.bottomRadius, radii.topRadius,
                                !IslandTheme::glass() && model.dragOffset.value() == 0}});
}

}  // namespace island
