#pragma once
// The one horizontal slider of the island and the hub: a thin track with a
// filled part and a knob, showing a value between 0 and 1 and turning pointer
// drags into values.
//
// - Shown value: the shared drag state's live value for this slider's id if
//   it is being dragged, else `value`, else 0; clamped to 0...1.
// - 18 points high, as wide as offered (W). With L = max(1, W - 20), a value f
//   puts the knob's centre at f * L + 10, and a pointer at x maps to
//   clamp((x - 10) / L, 0, 1), so the knob lands under the pointer.
// - A drag (a plain click counts) of an interactive slider with a value sets
//   the shared state and calls `onChange` at every movement; at its end it
//   calls `onCommit` first and then clears the shared state, so `onCommit`
//   still sees the live value. Without a value or when not interactive the
//   pointer does nothing (the slider still takes it), and a slider without a
//   value is drawn at 40 % opacity.
// Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "island/SliderDragState.h"
#include "ui/core/View.h"
#include "ui/drawing/Color.h"

namespace island {

struct GlassSlider {
    GlassSlider(std::string id, std::optional<double> value, ui::Color fill, SliderDragState& drag,
                bool interactive, std::function<void(double)> onChange = {},
                std::function<void(double)> onCommit = {})
        : id(std::move(id)),
          value(value),
          fill(fill),
          drag(drag),
          interactive(interactive),
          onChange(std::move(onChange)),
          onCommit(std::move(onCommit)) {}

    std::string id;
    std::optional<double> value;
    ui::Color fill;
    SliderDragState& drag;
    bool interactive;
    std::function<void(double)> onChange;
    std::function<void(double)> onCommit;

    static constexpr double kHeight = 18;
    static constexpr double kInset = 10;  // half the knob: the value's 0 and 1 sit this far in

    // The value under horizontal position `x` of a slider `width` wide.
    static double valueAt(double x, double width);

    ui::View body() const;
};

}  // namespace island
