/*
 * Builds complete activities with fixed content, so that the same picture comes out whenever a
 * scene is drawn. Nothing is registered here: a test hands the result to the model, which picks
 * the leading, trailing, minimal or expanded view to suit its state. The priorities put the song
 * before the countdown when both are ongoing.
 */
#pragma once
// Sample activities for the island's view tests and snapshots, shaped like
// the real ones: a song playing, a countdown, a volume change and quiet
// activities with indicator dots. Each marks its pieces with ids the tests
// look up.
#include <string>

#include "island/GlassSlider.h"
#include "island/IslandActivity.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace islandtest {

// The corner radius grows with the size, 5 points at 20 and 14 at 56, so the shape looks the same
// at each size used.
inline ui::View artwork(double size) {
    using namespace ui;
    return RoundedRectangle(size / 4)
        .fill(LinearGradient{Gradient::colors({Color::indigo, Color::pink}), UnitPoint::topLeading,
                             UnitPoint::bottomTrailing})
        .frame(size, size);
}

inline ui::View bars() {
    using namespace ui;
    std::vector<View> v;
    // The remainder gives uneven but fixed heights: 5, 10, 15, 9 and 14 points.
    for (int i = 0; i < 5; ++i)
        v.push_back(Capsule().fill(Color::white.opacity(0.85)).frame(2.5, 5 + (i * 5) % 11));
    return HStack({.spacing = 2}, std::move(v));
}

// The slider writes to drag while it is dragged, so the caller's object must outlive every view
// made from this activity.
inline island::IslandActivity nowPlaying(island::SliderDragState& drag) {
    using namespace ui;
    island::IslandActivity a;
    a.id = "now-playing";
    a.priority = 10;
    a.leading = artwork(20).id("np-leading");
    a.trailing = bars().id("np-trailing");
    a.minimal = artwork(22).id("np-minimal");
    a.expanded =
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
               {HStack({.spacing = 12},
                       {artwork(56),
                        VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                               {Text("Lumen Field").font(15, FontWeight::semibold).lineLimit(1),
                                Text("Neon Tide")
                                    .font(12)
                                    .foregroundStyle(ShapeStyle::secondary())
                                    .lineLimit(1)})
                            .layoutPriority(1),
                        Spacer(0), Image("backward.fill").font(15, FontWeight::semibold),
                        Image("pause.fill").font(20, FontWeight::semibold),
                        Image("forward.fill").font(15, FontWeight::semibold)}),
                View(island::GlassSlider("now-playing-progress", 0.35, Color::white, drag, true))
                    .id("np-slider"),
                // A plain white block the tests probe for the content's opacity.
                Fill(Color::white).frame(24, 8).id("np-probe")})
            .id("np-expanded");
    // Below the model's limit of 228, so the height is used in full: under a 32-point notch the
    // island becomes 152 high.
    a.expandedHeight = 120;
    a.showsLeadingWhenExpanded = true;
    return a;
}

// The time is plain text and does not count down, so advancing the clock leaves the content
// unchanged.
inline island::IslandActivity timer(bool bubbleOnLeading = false) {
    using namespace ui;
    island::IslandActivity a;
    a.id = "timer";
    a.priority = 5;
    a.leading = Image("timer").font(13, FontWeight::semibold).foregroundStyle(Color::orange);
    a.trailing = Text("04:59").font(13, FontWeight::semibold).monospacedDigit();
    a.minimal = Image("timer").font(13, FontWeight::semibold).foregroundStyle(Color::orange);
    a.expanded = Text("04:59").font(34, FontWeight::semibold).monospacedDigit();
    a.expandedHeight = 60;
    a.bubbleOnLeading = bubbleOnLeading;
    return a;
}

// Does not make the activity quiet by itself: the caller still has to call setQuiet() with the
// same id. The dot then appears only while the island is hidden.
inline island::IslandActivity quiet(std::string id, ui::Color indicator) {
    island::IslandActivity a;
    a.id = std::move(id);
    a.leading = ui::Circle().fill(indicator).frame(8, 8);
    a.trailing = ui::Text("…");
    a.minimal = ui::Circle().fill(indicator).frame(8, 8);
    a.expanded = ui::Text("Quiet").font(13);
    a.expandedHeight = 40;
    // Without this colour the model would list no dot for the activity; the circles above are just
    // its leading and minimal views.
    a.indicator = indicator;
    return a;
}

}  // namespace islandtest
