/*
 * Lays out grouped settings: `Form` stacks sections in a scroll view and marks the environment,
 * and `Section` puts rows and the lines between them in a rounded box. A section prepares its
 * keyed rows once, when it is called, and leaves the box to a context closure because its colours
 * depend on the colour scheme.
 */
#include "ui/controls/Form.h"

#include "ui/controls/ControlSupport.h"
#include "ui/controls/Label.h"
#include "ui/core/Node.h"
#include "ui/controls/ScrollView.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"

namespace ui {

namespace {

Color groupBackground(ColorScheme s) {
    return s == ColorScheme::dark ? Color::ofWhite(1, 0.05) : Color::ofWhite(0, 0.03);
}

}  // namespace

View Form(std::vector<View> sections) {
    // The flag is set outside the scroll view, so it reaches the controls in every section;
    // PickerView reads it to push its control to the trailing side.
    return ScrollView(VStack({.alignment = HorizontalAlignment::leading, .spacing = 18},
                             std::move(sections))
                          .padding(20)
                          .frame({.maxWidth = inf, .alignment = Alignment::topLeading}))
        .environment([](Environment& e) { e.inGroupedForm = true; });
}

View Section(SectionOptions options, std::vector<View> rows) {
    // The rows keep their own identities; the lines between them are keyed
    // after the row they follow.
    std::vector<std::pair<uint64_t, View>> items;
    const auto entries = flattenChildren(rows);
    for (size_t i = 0; i < entries.size(); ++i) {
        // No line comes before the first row, so three rows give five items. A line's key is
        // hashed from that of the row below it, which keeps it apart from the row's own key and
        // steady when other rows come or go.
        if (i > 0) items.emplace_back(hashCombine(entries[i].key, 0xD1), Divider());
        items.emplace_back(entries[i].key,
                           entries[i]
                               .view.padding(Edges::vertical, 7)
                               .frame({.maxWidth = inf, .alignment = Alignment::leading}));
    }
    return WithContext([options, items = std::move(items)](const BuildContext& c) {
        const Shape box = RoundedRectangle(8);
        const View body =
            VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, {KeyedGroup(items)})
                .padding(Edges::horizontal, 10)
                .background(box.fill(groupBackground(c.env.colorScheme)))
                .overlay(box.strokeBorder(controls::separator(c.env.colorScheme), 0.5));
        return VStack(
            {.alignment = HorizontalAlignment::leading, .spacing = 6},
            {options.header.isEmpty() ? View() : options.header.padding(Edges::leading, 10), body,
             options.footer.isEmpty() ? View() : options.footer.padding(Edges::horizontal, 10)});
    });
}

View LabeledContent(std::string title, View content) {
    return HStack({Text(std::move(title)), Spacer(8), std::move(content)});
}

}  // namespace ui
