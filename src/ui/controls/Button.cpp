/*
 * Makes a tappable view from a label, reading style, size and enabled state from the environment
 * at build time. Automatic and bordered styles get a drawn bezel; with other styles the label is
 * shown as it is.
 */
#include "ui/controls/Button.h"

#include "ui/controls/ControlSupport.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"

namespace ui {

View Button(View label, std::function<void()> action) {
    return WithContext([label = std::move(label),
                        action = std::move(action)](const BuildContext& c) {
        const Environment& env = c.env;
        View face = label;
        if (env.buttonStyle == ButtonStyle::automatic || env.buttonStyle == ButtonStyle::bordered) {
            // A default button loses its accent fill while disabled and looks like an ordinary
            // one.
            const bool prominent = env.isDefaultButton && env.isEnabled;
            const double height = env.controlSize == ControlSize::regular ? 22 : 18;
            const Shape bezel = RoundedRectangle(5);
            // Padding comes before the minimum size and so counts towards it: a label 30 wide
            // makes 50 and is widened to 60, while one 50 wide makes 70.
            face =
                label.foregroundStyle(prominent ? ShapeStyle(Color::white) : ShapeStyle::primary())
                    .lineLimit(1)
                    .padding(Edges::horizontal, 10)
                    .frame({.minWidth = 60, .minHeight = height})
                    .background(bezel.fill(prominent ? controls::accent()
                                                     : controls::bezel(env.colorScheme)))
                    .overlay(bezel.strokeBorder(controls::bezelStroke(env.colorScheme), 0.5))
                    .contentShape(bezel);
        }
        // Always the same modifiers, so that enabling keeps the identity.
        return face.opacity(env.isEnabled ? 1 : controls::kDisabledOpacity).onTapGesture(action);
    });
}

View Button(std::string title, std::function<void()> action) {
    return Button(Text(std::move(title)), std::move(action));
}

}  // namespace ui
