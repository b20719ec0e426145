/*
 * Turns a pointer position into a number in a range and draws a track, a filled part and a knob
 * for it. Layout stores the width it was given in a shared cell, and the drag handler reads that
 * cell to convert the pointer's x through sliderValue. The binding holds the value: the drag
 * writes it, and building the view reads it to place the knob.
 */
#include "ui/controls/Slider.h"

#include <algorithm>
#include <cmath>

#include "ui/controls/ControlSupport.h"
#include "ui/core/GeometryReader.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace ui {

namespace {

constexpr double kKnob = 16;
constexpr double kHeight = 20;
constexpr double kTrack = 4;

// Steps count from lower, not from zero. The clamp comes after the rounding because that can
// overshoot: from 0 to 10 with step 4, 10 rounds to 12 and comes back as 10.
double snapped(double v, double lower, double upper, double step) {
    if (step > 0) v = lower + std::round((v - lower) / step) * step;
    return std::clamp(v, std::min(lower, upper), std::max(lower, upper));
}

}  // namespace

double sliderValue(double x, double width, double lower, double upper, double step) {
    // The knob's centre travels from 8 to width - 8: a width of 116 gives a span of 100, and x =
    // 58 the middle. The floor of 1 prevents a division by zero while the width is still 0.
    const double span = std::max(1.0, width - kKnob);
    const double f = std::clamp((x - kKnob / 2) / span, 0.0, 1.0);
    return snapped(lower + f * (upper - lower), lower, upper, step);
}

View Slider(Binding<double> value, double lower, double upper, SliderOptions options) {
    return WithContext([=](const BuildContext& c) {
        const Environment& env = c.env;
        const double v = value.get();
        // An empty range would divide by zero, so its knob rests at the left end.
        const double f = upper == lower ? 0 : std::clamp((v - lower) / (upper - lower), 0.0, 1.0);
        auto width = std::make_shared<double>(0);
        const View face = GeometryReader([=, scheme = env.colorScheme](const GeometryProxy& g) {
            *width = g.size.width;
            const double span = std::max(0.0, g.size.width - kKnob);
            return ZStack({.alignment = Alignment::leading},
                          {Capsule()
                               .fill(controls::track(scheme))
                               .frame(std::max(0.0, g.size.width - kKnob), kTrack)
                               .offset(kKnob / 2, 0),
                           Capsule()
                               .fill(controls::accent())
                               .frame(span * f, kTrack)
                               .offset(kKnob / 2, 0),
                           Circle()
                               .fill(Color::white)
                               .overlay(Circle().strokeBorder(controls::bezelStroke(scheme), 0.5))
                               .shadow(Color::black.opacity(0.25), 1, 0, 0.5)
                               .frame(kKnob, kKnob)
                               .offset(span * f, 0)})
                .frame(g.size.width, kHeight, Alignment::leading);
        });
        auto dragging = std::make_shared<bool>(false);
        DragGesture drag;
        drag.minimumDistance = 0;
        drag.onChanged = [=](const DragValue& d) {
            if (!*dragging) {
                *dragging = true;
                if (options.onEditingChanged) options.onEditingChanged(true);
            }
            const double next = sliderValue(d.location.x, *width, lower, upper, options.step);
            // Moves that snap to the value already bound do not write it again.
            if (next != value.get()) value.set(next);
        };
        drag.onEnded = [=](const DragValue&) {
            *dragging = false;
            if (options.onEditingChanged) options.onEditingChanged(false);
        };
        return face.frame({.height = kHeight})
            .opacity(env.isEnabled ? 1 : controls::kDisabledOpacity)
            .contentShape(Rectangle())
            .gesture(std::move(drag));
    });
}

}  // namespace ui
