/*
 * Draws a slider and turns pointer positions into values from 0 to 1. Each build takes the shown
 * value from the shared drag state or the given one, and the gesture writes that state, so a drag
 * comes back as the next build's value. Fill, knob and pointer all use the same inset length,
 * which keeps them aligned. The drag state is captured by address and must outlive the view.
 */
#include "island/GlassSlider.h"

#include <algorithm>
#include <memory>

#include "island/IslandTheme.h"
#include "ui/controls/ControlSupport.h"
#include "ui/core/GeometryReader.h"
#include "ui/drawing/Shape.h"
#include "ui/hosting/ViewRuntime.h"
#include "ui/stacks/Stack.h"

namespace island {

namespace {

constexpr double kTrackHeight = 5;
constexpr double kKnobWidth = 20;
constexpr double kKnobHeight = 12;

// At least 1, so that valueAt() never divides by zero when the width is 20 or less.
double usableLength(double width) {
    return std::max(1.0, width - 2 * GlassSlider::kInset);
}

struct SliderKnob {
    bool dragging;

    ui::View body() const {
        if (dragging && IslandTheme::glassMaterialAvailable()) {
            return ui::Capsule().fill(ui::Color::white.opacity(0.1)).glassEffect(ui::Capsule());
        }
        return ui::Capsule().fill(ui::Color::white).shadow(ui::Color::black.opacity(0.35), 2, 0, 1);
    }
};

}  // namespace

// At width 220 the usable length is 200, so x = 110 gives (110 - 10) / 200 = 0.5 and x = 4 is
// clamped to 0.
double GlassSlider::valueAt(double x, double width) {
    return std::clamp((x - kInset) / usableLength(width), 0.0, 1.0);
}

ui::View GlassSlider::body() const {
    using namespace ui;
    const bool dragging = *drag.active == id;
    const double shown = std::clamp(drag.valueFor(id).value_or(value.value_or(0)), 0.0, 1.0);
    const bool enabled = interactive && value.has_value();
    const bool showsKnob = interactive;
    const Color fillColor = fill;
    // Carries the laid-out width from the geometry reader to the gesture handlers, which run later
    // and take only the pointer position from the drag.
    auto width = std::make_shared<double>(0);

    const View face = GeometryReader([=](const GeometryProxy& g) {
        *width = g.size.width;
        const double along = shown * usableLength(g.size.width);
        // The fill ends under the knob's centre: at 0.5 and width 220 it is 100 + 10 = 110 long,
        // and the knob is shifted by 100.
        return ZStack({.alignment = Alignment::leading},
                      {Capsule().fill(Color::white.opacity(0.18)).frame({.height = kTrackHeight}),
                       Capsule().fill(fillColor).frame(along + kInset, kTrackHeight),
                       when(showsKnob, View(SliderKnob{dragging})
                                           .frame(kKnobWidth, kKnobHeight)
                                           .scaleEffect(dragging ? 1.1 : 1)
                                           .offset(along + kInset - kKnobWidth / 2, 0))})
            .frame(g.size.width, kHeight, Alignment::leading);
    });

    // The drag lives on the shared state, which the host may not observe:
    // ask for a frame so the dragged slider follows the pointer regardless.
    return WithContext([face, width, enabled, dragging, hasValue = value.has_value(), id = id,
                        onChange = onChange, onCommit = onCommit,
                        drag = &drag](const BuildContext& c) {
        std::function<void()> redraw = c.runtime ? c.runtime->invalidator() : nullptr;
        DragGesture gesture;
        gesture.minimumDistance = 0;
        gesture.onChanged = [=](const DragValue& d) {
            if (!enabled) return;
            const double p = valueAt(d.location.x, *width);
            drag->active = id;
            drag->value = p;
            if (onChange) onChange(p);
            if (redraw) redraw();
        };
        gesture.onEnded = [=](const DragValue& d) {
            if (!enabled) return;
            // Computed from the end position, so the commit does not depend on an earlier
            // movement.
            const double p = valueAt(d.location.x, *width);
            if (onCommit) onCommit(p);
            drag->active = std::nullopt;
            drag->value = std::nullopt;
            if (redraw) redraw();
        };
        return face.frame({.height = kHeight})
            .contentShape(Rectangle())
            .gesture(std::move(gesture))
            .opacity(hasValue ? 1 : 0.4)
            .animation(Animation::spring(0.3, 0.65), dragging);
    });
}

}  // namespace island
