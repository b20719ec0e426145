/*
 * Shows a Boolean as a sliding switch or a checkmark box and flips it when tapped. The public
 * builder defers its work to `WithContext`, so the style, size, label visibility and enabled state
 * come from the environment in force where the toggle is built. It picks one of two face builders,
 * sets the label beside the face, and puts the tap on the finished row, so the faces themselves
 * only draw.
 */
#include "ui/controls/Toggle.h"

#include "ui/controls/ControlSupport.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"

namespace ui {

namespace {

// A size without a case of its own falls through to the regular 32 by 18.
Size switchSize(ControlSize s) {
    switch (s) {
        case ControlSize::regular:
            return {32, 18};
        case ControlSize::small:
            return {26, 15};
        case ControlSize::mini:
            return {22, 13};
    }
    return {32, 18};
}

View switchFace(bool on, const Environment& env) {
    const Size size = switchSize(env.controlSize);
    // The knob is a circle padded by 1.5 inside a square as high as the track, so at regular size
    // it is 18 - 2 * 1.5 = 15 points across. Flipping the overlay's alignment moves it to the
    // other end.
    return Capsule()
        .fill(on ? controls::accent() : controls::track(env.colorScheme))
        .frame(size.width, size.height)
        .overlay(Circle()
                     .fill(Color::white)
                     .shadow(Color::black.opacity(0.25), 0.5, 0, 0.5)
                     .padding(1.5)
                     .frame(size.height, size.height),
                 on ? Alignment::trailing : Alignment::leading)
        .animation(Animation::spring(0.25, 0.8), on);
}

View checkbox(bool on, const Environment& env) {
    const double side = env.controlSize == ControlSize::regular ? 14 : 12;
    const Shape box = RoundedRectangle(3.5);
    // The checkmark is present in both states and only its opacity changes, so the tree keeps the
    // same structure when the value flips.
    return box.fill(on ? controls::accent() : controls::bezel(env.colorScheme))
        .overlay(box.strokeBorder(on ? Color::clear : controls::bezelStroke(env.colorScheme), 0.5))
        .overlay(Image("checkmark")
                     .font(side * 0.7, FontWeight::bold)
                     .foregroundStyle(Color::white)
                     .opacity(on ? 1 : 0))
        .frame(side, side);
}

}  // namespace

View Toggle(View label, Binding<bool> isOn) {
    return WithContext([label = std::move(label), isOn](const BuildContext& c) {
        const Environment& env = c.env;
        const bool on = isOn.get();
        const bool asSwitch = env.toggleStyle == ToggleStyle::switchStyle ||
                              (env.toggleStyle == ToggleStyle::automatic && env.inGroupedForm);
        View row;
        if (asSwitch) {
            const View face = switchFace(on, env);
            if (env.labelsHidden) {
                row = face;
            } else if (env.inGroupedForm) {
                row = HStack({label, Spacer(8), face});
            } else {
                row = HStack({label, face});
            }
        } else {
            const View box = checkbox(on, env);
            row = env.labelsHidden ? box : HStack({.spacing = 6}, {box, label});
        }
        // The rectangular content shape makes gaps in the row clickable too. The tap reads the
        // binding again instead of using the captured `on`, so it flips the value current at that
        // moment.
        return row.opacity(env.isEnabled ? 1 : controls::kDisabledOpacity)
            .contentShape(Rectangle())
            .onTapGesture([isOn] { isOn.set(!isOn.get()); });
    });
}

View Toggle(std::string title, Binding<bool> isOn) {
    return Toggle(Text(std::move(title)), std::move(isOn));
}

}  // namespace ui
