/*
 * Builds a clickable header and, while open, the indented content under it. The open state is
 * always reached through a binding, either the caller's or one made here over a state cell, so the
 * drawing and the tap handler need not know which it is.
 */
#include "ui/controls/DisclosureGroup.h"

#include "ui/controls/ControlSupport.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Transaction.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

View DisclosureGroup(std::string title, View content, std::optional<Binding<bool>> isExpanded) {
    return WithContext([=](const BuildContext& c) {
        // A local copy, since the captured optional is const here and must stay empty for later
        // builds.
        std::optional<Binding<bool>> expanded = isExpanded;
        if (!expanded) {
            if (c.runtime) {
                // The cell is looked up by identity, so a rebuild under the same identity finds
                // the earlier state; the closure gives the first value, collapsed.
                auto cell = c.runtime->stateCell(c.identity, [] { return std::any(false); });
                ViewRuntime* rt = c.runtime;
                expanded = Binding<bool>([cell] { return *std::any_cast<bool>(&cell->value); },
                                         [cell, rt](const bool& v) {
                                             cell->value = v;
                                             // Storing the value draws nothing by itself; the next
                                             // build reads it.
                                             rt->invalidate();
                                         });
            } else {
                expanded = Binding<bool>::constant(false);
            }
        }
        const bool open = expanded->get();
        const View header =
            HStack({.spacing = 6}, {Image("chevron.right")
                                        .font(10, FontWeight::semibold)
                                        .rotationEffect(Angle::degrees(open ? 90 : 0)),
                                    Text(title), Spacer(0)})
                .contentShape(Rectangle())
                .onTapGesture([binding = *expanded] {
                    // The value is read at the click, not taken from `open`, which belongs to the
                    // build that made this handler.
                    withAnimation(Animation::easeInOut(0.2), [&] { binding.set(!binding.get()); });
                });
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                      {header, when(open, content.padding(Edges::leading, 16))});
    });
}

}  // namespace ui
