#pragma once
// Building blocks of the hub's lower sections: the section header, the
// notice card, the card background, and the windowed list that builds only
// the rows near the visible part of the hub scroller.
//
// The lower area is not a scroll view: the whole hub content moves by
// `HubMotion::scrollOffset`, so a list works out from that offset which of
// its rows can be seen. Per scroll frame the window costs a few divisions;
// rows outside it are never built, and while the window and its inputs stay
// the same no row is built again. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/Observing.h"
#include "hub/HubState.h"
#include "ui/core/EquatableView.h"
#include "ui/core/View.h"
#include "ui/stacks/Stack.h"

namespace hub {

struct HubButtonAction {
    std::string title;
    std::function<void()> run;
};

// The faint card behind notices and rows (invisible unless the preview
// exporter asks for tile backgrounds).
ui::View hubCard(const ui::View& content, double cornerRadius);

struct HubSectionHeader {
    std::string title;
    std::optional<HubButtonAction> action;

    ui::View body() const;
};

struct HubNotice {
    std::string symbol;
    std::string text;
    std::optional<HubButtonAction> button;

    ui::View body() const;
};

// The half-open range of rows a list builds.
struct HubRowRange {
    int first = 0;
    int last = 0;
    bool operator==(const HubRowRange&) const = default;
};

namespace lazyrows {

constexpr double kSpacing = 6;
constexpr int kOverscan = 3;
constexpr double kFallbackVisible = 480;

// The rows of a `count`-row list that stand near the viewport at
// `scrollOffset`, assuming the rows begin right below the lower tab bar.
HubRowRange window(double scrollOffset, double viewportHeight, double lowerHeaderHeight, int count,
                   double rowHeight);

// Items shared between two renders compare by address first, so an
// unchanged list costs nothing to compare.
template <class Item>
struct SharedItems {
    std::shared_ptr<const std::vector<Item>> items;
    bool operator==(const SharedItems& o) const { return items == o.items || *items == *o.items; }
};

template <class Item>
struct WindowKey {
    SharedItems<Item> items;
    HubRowRange range;
    double rowHeight;
    ui::EquatableValue key;
    bool operator==(const WindowKey&) const = default;
};

}  // namespace lazyrows

// A list of equally tall rows, identified by `idOf(item)`; `key` is an extra
// value whose change must rebuild the visible rows.
template <class Item, class IdFn>
ui::View HubLazyRows(HubState& layout, std::vector<Item> items, double rowHeight,
                     ui::EquatableValue key, IdFn idOf, std::function<ui::View(const Item&)> row) {
    using namespace lazyrows;
    auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
    const int count = int(shared->size());
    const double stride = rowHeight + kSpacing;
    const HubState* state = &layout;
    ui::View list = devices::observing<double>(
        layout.motion.scrollOffset,
        [shared, count, rowHeight, stride, key, idOf, row, state](const double& offset) {
            const HubRowRange range =
                window(offset, state->viewportHeight, state->lowerHeaderHeight, count, rowHeight);
            WindowKey<Item> windowKey{{shared}, range, rowHeight, key};
            return ui::EquatableView(windowKey, [shared, range, rowHeight, stride, idOf, row] {
                std::vector<ui::View> rows;
                rows.reserve(size_t(range.last - range.first));
                for (int i = range.first; i < range.last; ++i) {
                    const Item& item = (*shared)[size_t(i)];
                    rows.push_back(
                        row(item).frame(ui::FrameOptions{.height = rowHeight}).id(idOf(item)));
                }
                return ui::VStack({.spacing = kSpacing}, std::move(rows))
                    .offset(0, stride * range.first);
            });
        });
    return list.frame(ui::FrameOptions{.height = count > 0 ? count * stride - kSpacing : 0.0,
                                       .alignment = ui::Alignment::top});
}

}  // namespace hub
