/*
 * Builds the choice control from plain titles and an index, either as a row of segments or as a
 * button that opens a menu. `PickerView` chooses the form from the environment when its element is
 * built, then adds the title and the dimming. Both forms name an option by its position in
 * `titles`, dividers included, and report a choice through `choose`. Neither changes `selected`,
 * so a new choice shows once the picker is made again with another index.
 */
#include "ui/controls/Picker.h"

#include "ui/controls/ControlSupport.h"
#include "ui/hosting/Presenter.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

// Two small chevrons, up over down: the pop-up button's indicator.
View popUpIndicator() {
    // The points are fractions of the frame. At 7 by 10 the upper chevron runs from (1.05, 4) over
    // (3.5, 1) to (5.95, 4), and the lower one mirrors it between y = 6 and y = 9.
    return Shape::fromPath([](const Rect& r) {
               const double w = r.width, h = r.height;
               Path p;
               p.move({r.x + 0.15 * w, r.y + 0.4 * h});
               p.addLine({r.midX(), r.y + 0.1 * h});
               p.addLine({r.x + 0.85 * w, r.y + 0.4 * h});
               p.move({r.x + 0.15 * w, r.y + 0.6 * h});
               p.addLine({r.midX(), r.y + 0.9 * h});
               p.addLine({r.x + 0.85 * w, r.y + 0.6 * h});
               return p;
           })
        .stroke(ShapeStyle::foreground(), StrokeStyle{1.3, LineCap::round, LineJoin::round})
        .frame(7, 10);
}

View segmented(const std::vector<std::optional<std::string>>& titles, int selected,
               const std::function<void(int)>& choose, const Environment& env) {
    std::vector<View> segments;
    for (size_t i = 0; i < titles.size(); ++i) {
        // A divider gets no segment but still uses up its index: with "A", a divider and "B", the
        // segments have ids 0 and 2, and a tap on "B" reports 2, its place in the caller's
        // options.
        if (!titles[i]) continue;
        const bool on = static_cast<int>(i) == selected;
        const int index = static_cast<int>(i);
        segments.push_back(
            Text(*titles[i])
                .lineLimit(1)
                .padding(EdgeInsets{2, 10, 2, 10})
                .frame({.maxWidth = inf, .minHeight = 18})
                .background(RoundedRectangle(4)
                                .fill(on ? controls::bezel(env.colorScheme) : Color::clear)
                                .shadow(Color::black.opacity(on ? 0.2 : 0), 0.5, 0, 0.5))
                .contentShape(Rectangle())
                .onTapGesture([choose, index] { choose(index); })
                .id(static_cast<long long>(i)));
    }
    return HStack({.spacing = 0}, std::move(segments))
        .padding(1)
        .background(RoundedRectangle(5).fill(controls::track(env.colorScheme)))
        .fixedSize(true, false);
}

View popUp(const std::vector<std::optional<std::string>>& titles, int selected,
           const std::function<void(int)>& choose, const BuildContext& c) {
    const Environment& env = c.env;
    // An index of -1 or one that names a divider gives an empty label. Only negative values are
    // tested for, so any other `selected` must lie within `titles`.
    const std::string shown = selected >= 0 && titles[static_cast<size_t>(selected)]
                                  ? *titles[static_cast<size_t>(selected)]
                                  : std::string();
    const Shape bezel = RoundedRectangle(5);
    ViewRuntime* rt = c.runtime;
    const uint64_t id = c.identity;
    return HStack({.spacing = 6}, {Text(shown).lineLimit(1), Spacer(0), popUpIndicator()})
        .padding(EdgeInsets{2, 8, 2, 6})
        .frame({.minWidth = 60, .minHeight = 22})
        .background(bezel.fill(controls::bezel(env.colorScheme)))
        .overlay(bezel.strokeBorder(controls::bezelStroke(env.colorScheme), 0.5))
        .fixedSize(true, false)
        .contentShape(bezel)
        .onTapGesture([titles, selected, choose, rt, id] {
            if (!rt || !rt->presenter()) return;
            // The menu is put together at the click, from the titles and selection captured when
            // the button was built.
            std::vector<MenuItem> items;
            for (size_t i = 0; i < titles.size(); ++i) {
                const int index = static_cast<int>(i);
                if (!titles[i]) {
                    items.push_back(MenuItem::divider());
                    continue;
                }
                // Each action keeps its own copy of `index`, as it runs after the loop has ended.
                items.push_back(MenuItem::toggle(*titles[i], index == selected,
                                                 [choose, index] { choose(index); }));
            }
            // `id` belongs to the button's own context, so the point is the lower left corner of
            // the button, without the title beside it.
            const Rect f = rt->frameOf(id).value_or(Rect{});
            rt->presenter()->showMenu(items, {f.x, f.maxY()});
        });
}

}  // namespace

View PickerView(std::string title, std::vector<std::optional<std::string>> titles, int selected,
                std::function<void(int)> choose) {
    return WithContext([=](const BuildContext& c) {
        const Environment& env = c.env;
        // Only `segmented` is tested for, so `automatic` and `menu` both give the pop-up button.
        const View control = env.pickerStyle == PickerStyle::segmented
                                 ? segmented(titles, selected, choose, env)
                                 // The menu opens under the button, so the
                                 // button needs a frame of its own, not the row's.
                                 : WithContext([=](const BuildContext& button) {
                                       return popUp(titles, selected, choose, button);
                                   });
        View row = control;
        // An empty title is left out altogether, so that no blank text and its stack spacing come
        // before the control.
        if (!env.labelsHidden && !title.empty()) {
            row = env.inGroupedForm ? HStack({Text(title), Spacer(8), control})
                                    : HStack({Text(title), control});
        }
        return row.opacity(env.isEnabled ? 1 : controls::kDisabledOpacity);
    });
}

}  // namespace ui
