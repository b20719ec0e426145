/*
 * Builds the face of a menu button from the environment and opens the menu on a tap. The closure
 * runs again for each build, so the chevron, bezel and dimming follow the environment, while the
 * items stay those given to `Menu`.
 */
#include "ui/controls/Menu.h"

#include "ui/controls/ControlSupport.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

View Menu(View label, std::vector<MenuItem> items) {
    return WithContext([label = std::move(label), items = std::move(items)](const BuildContext& c) {
        const Environment& env = c.env;
        View face = env.menuIndicatorHidden
                        ? label
                        : HStack({.spacing = 4},
                                 {label, Image("chevron.down").font(9, FontWeight::semibold)});
        if (env.menuStyle != MenuStyle::borderlessButton) {
            const Shape bezel = RoundedRectangle(5);
            face = face.padding(EdgeInsets{2, 8, 2, 8})
                       .frame({.minHeight = 22})
                       .background(bezel.fill(controls::bezel(env.colorScheme)))
                       .overlay(bezel.strokeBorder(controls::bezelStroke(env.colorScheme), 0.5))
                       .contentShape(bezel);
        }
        // The runtime and identity are copied out because the tap comes after this context is
        // gone.
        ViewRuntime* rt = c.runtime;
        const uint64_t id = c.identity;
        return face.opacity(env.isEnabled ? 1 : controls::kDisabledOpacity)
            .onTapGesture([rt, id, items] {
                if (!rt || !rt->presenter()) return;
                // The frame is looked up at the click, when layout has run. A face at x 20, y 100
                // and 22 high opens its menu at (20, 122); with no known frame an empty one is
                // used.
                const Rect f = rt->frameOf(id).value_or(Rect{});
                rt->presenter()->showMenu(items, {f.x, f.maxY()});
            });
    });
}

}  // namespace ui
