/*
 * Draws the shared card, header and notice, and computes which rows of a long list are worth
 * building. `HubLazyRows` calls `window` whenever the scroll offset changes and rebuilds rows only
 * if the resulting range or its other inputs differ.
 */
#include "hub/HubRows.h"

#include <algorithm>
#include <cmath>

#include "hub/HubIsland.h"
#include "rt/Text.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"

namespace hub {

using namespace ui;

// The background is applied even at opacity 0, so turning tile backgrounds on changes only the
// colour and not the structure of the view.
View hubCard(const View& content, double cornerRadius) {
    return content.background(Color::white.opacity(HubIsland::tileBackgrounds ? 0.08 : 0),
                              RoundedRectangle(cornerRadius));
}

View HubSectionHeader::body() const {
    // Locale-free: the dotted small i of "Bildirimler" becomes a plain I.
    std::vector<View> row{Text(rt::uppercased(title))
                              .font(10, FontWeight::semibold)
                              .tracking(0.6)
                              .foregroundColor(Color::white.opacity(0.5)),
                          Spacer()};
    // Without an action the row ends in the spacer, and the title stays at the leading edge.
    if (action) {
        row.push_back(Button(Text(action->title)
                                 .font(10.5, FontWeight::medium)
                                 .foregroundColor(Color::white.opacity(0.6)),
                             action->run)
                          .buttonStyle(ButtonStyle::plain));
    }
    return HStack(std::move(row)).padding(Edges::horizontal, 4).frame(FrameOptions{.height = 22});
}

View HubNotice::body() const {
    std::vector<View> row{
        Image(symbol)
            .font(14, FontWeight::semibold)
            .foregroundColor(Color::white.opacity(0.5))
            .frame(FrameOptions{.width = 22}),
        Text(text).font(11).foregroundColor(Color::white.opacity(0.65)).fixedSize(false, true),
        Spacer(4),
    };
    if (button) {
        row.push_back(Button(Text(button->title)
                                 .font(11, FontWeight::semibold)
                                 .padding(Edges::horizontal, 10)
                                 .frame(FrameOptions{.height = 24})
                                 .background(Color::white.opacity(0.16), Capsule())
                                 .contentShape(Capsule()),
                             button->run)
                          .buttonStyle(ButtonStyle::plain)
                          .id("hub-notice-button"));
    }
    return hubCard(HStack({.spacing = 8}, std::move(row))
                       .padding(Edges::vertical, 8)
                       .padding(Edges::horizontal, 4)
                       .frame(FlexFrameOptions{.maxWidth = inf, .alignment = Alignment::leading}),
                   12);
}

namespace lazyrows {

// With rows of 42 the stride is 48. For offset 1000, viewport 500, header 44 and 100 rows, `top`
// is 1000 - 550 = 450, so `first` is 9 - 3 = 6 and `last` is 20 + 3 = 23. At offset 0 `top` is
// -550, and only rows 0 and 1 are built ahead of time.
HubRowRange window(double scrollOffset, double viewportHeight, double lowerHeaderHeight, int count,
                   double rowHeight) {
    const double stride = rowHeight + kSpacing;
    const double top = scrollOffset - (viewportHeight + lowerHeaderHeight + kSpacing);
    // A viewport height of zero would leave little more than the overscan rows, so a fixed height
    // stands in for it.
    const double visible = viewportHeight > 0 ? viewportHeight : kFallbackVisible;
    // Clamps while the value is still a double, because converting one outside the range of int is
    // undefined.
    auto clampIndex = [](double v, int low, int high) {
        if (!(v > low)) return low;  // also NaN
        if (v > high) return high;
        return int(v);
    };
    const int first = clampIndex(std::floor(top / stride) - kOverscan, 0, count);
    // Using `first` as the lower bound keeps `last` from falling below it; the list reserves `last
    // - first` entries, which must not be negative.
    const int last = clampIndex(std::ceil((top + visible) / stride) + kOverscan, first, count);
    return {first, last};
}

}  // namespace lazyrows

}  // namespace hub
