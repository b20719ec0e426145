/*
 * Draws the bound colour as a small swatch and, on a tap, gives the presenter a callback that
 * writes the picked colour back to the binding. The swatch is made from the binding whenever the
 * context closure runs, so it shows the value of that build.
 */
#include "ui/controls/ColorPicker.h"

#include "ui/drawing/Canvas.h"
#include "ui/controls/ControlSupport.h"
#include "ui/hosting/Presenter.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

View checkerboard() {
    return Canvas([](GraphicsContext& g, Size s) {
        const double cell = 4;
        g.fill(Path().addRect({0, 0, s.width, s.height}), Color::white);
        Path dark;
        // Odd rows start one cell in: row 0 fills x = 0, 8, 16 and row 1 fills x = 4, 12, 20. The
        // last cell may pass the canvas edge; the swatch's clip shape cuts it.
        for (int y = 0; y * cell < s.height; ++y)
            for (int x = (y % 2); x * cell < s.width; x += 2)
                dark.addRect({x * cell, y * cell, cell, cell});
        g.fill(dark, Color::ofWhite(0.8));
    });
}

}  // namespace

View ColorPicker(std::string title, Binding<Color> color, bool supportsOpacity) {
    return WithContext([=](const BuildContext& c) {
        const Environment& env = c.env;
        const Shape well = RoundedRectangle(4);
        const View swatch =
            checkerboard()
                .overlay(Fill(color.get()))
                .clipShape(well)
                .overlay(well.strokeBorder(controls::bezelStroke(env.colorScheme), 1))
                .frame(38, 20);
        ViewRuntime* rt = c.runtime;
        // The colour is read at the click, so the dialog starts from the current value, not the
        // one last drawn.
        const View control = swatch.contentShape(well).onTapGesture([rt, color, supportsOpacity] {
            if (!rt || !rt->presenter()) return;
            rt->presenter()->showColorDialog(color.get(), supportsOpacity,
                                             [color](const Color& picked) { color.set(picked); });
        });
        const View row =
            env.labelsHidden || title.empty() ? control : HStack({Text(title), control});
        return row.opacity(env.isEnabled ? 1 : controls::kDisabledOpacity);
    });
}

}  // namespace ui
