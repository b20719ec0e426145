/*
 * Builds a tappable header with a chevron and, while open, the content below it, indented. The
 * open flag lives in the caller's binding or, failing that, in a runtime cell; building reads it,
 * and a tap writes the opposite through the same binding.
 */
#include "ui/DisclosureGroup.h"

#include "ui/ControlSupport.h"
#include "ui/Image.h"
#include "ui/Shape.h"
#include "ui/Stack.h"
#include "ui/Text.h"
#include "ui/Transaction.h"
#include "ui/ViewRuntime.h"

namespace ui {

View DisclosureGroup(std::string title, View content, std::optional<Binding<bool>> isExpanded) {
    return WithContext([=](const BuildContext& c) {
        std::optional<Binding<bool>> expanded = isExpanded;
        if (!expanded) {
            if (c.runtime) {
                // The flag must outlast a single build, so it sits in a cell found by identity,
                // false at first; setting it invalidates the runtime.
                auto cell = c.runtime->stateCell(c.identity, [] { return std::any(false); });
                ViewRuntime* rt = c.runtime;
                expanded = Binding<bool>([cell] { return *std::any_cast<bool>(&cell->value); },
                                         [cell, rt](const bool& v) {
                                             cell->value = v;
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
                    // Reads the flag at the tap, not from `open`, which was fixed at build time:
                    // two taps before a rebuild go false, true, false.
                    withAnimation(Animation::easeInOut(0.2), [&] { binding.set(!binding.get()); });
                });
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                      {header, when(open, content.padding(Edges::leading, 16))});
    });
}

}  // namespace ui
