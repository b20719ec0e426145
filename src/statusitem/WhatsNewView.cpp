/*
 * Builds the what's-new card as one view tree: a title line with the close button above a
 * scrolling column with one row per item. The rows are collected first and then moved into the
 * column. Only the column sits in the scroll view, so the title and button stay in place however
 * many items there are.
 */
#include "statusitem/WhatsNewView.h"

#include <limits>

#include "app/L10n.h"
#include "statusitem/UpdateCardView.h"
#include "ui/controls/Label.h"
#include "ui/controls/ScrollView.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace statusitem {

using namespace ui;

View WhatsNewView::body() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<View> rows;
    // Numbers the rows for their ids and counts each item, with or without a `how` text. If only
    // the second item has one, its label is "whats-new-how-1" inside "whats-new-item-1", so the
    // two numbers always match.
    int index = 0;
    for (const auto& item : items) {
        std::vector<View> texts{Text(item.title).font(12, FontWeight::semibold),
                                Text(item.detail).font(11).foregroundColor(Color::white.opacity(0.75))};
        // An empty `how` adds no label, so the text column holds two or three views.
        if (!item.how.empty())
            texts.push_back(Label(item.how, "slider.horizontal.below.rectangle")
                                .font(10.5)
                                .foregroundColor(Color::white.opacity(0.5))
                                .id("whats-new-how-" + std::to_string(index)));
        rows.push_back(HStack({.alignment = VerticalAlignment::top, .spacing = 10},
                              {Image(item.symbol)
                                   .font(14, FontWeight::semibold)
                                   .foregroundColor(Color::green)
                                   .frame({.width = 20}),
                               VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                                      std::move(texts))})
                           .id("whats-new-item-" + std::to_string(index)));
        ++index;
    }
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                  {HStack({Text(app::L("Velka Notch %@'da yeni", {version}))
                               .font(13, FontWeight::semibold)
                               .lineLimit(1),
                           Spacer(0), smallPill(app::L("Tamam"), 11.5, 12, close).id("whats-new-close")}),
                   ScrollView(VStack({.alignment = HorizontalAlignment::leading, .spacing = 12},
                                     std::move(rows))
                                  .padding(Edges::bottom, 8)
                                  .frame({.maxWidth = inf, .alignment = Alignment::leading}))})
        .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
}

}  // namespace statusitem
