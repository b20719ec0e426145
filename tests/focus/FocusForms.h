#pragma once
// The island's forms as the island view draws them (a 185-point notch, the
// expanded island 248 points wider, white text on black), for the pictures
// of this folder.
#include "devices/IslandForms.h"

namespace focustest {

inline ui::View onIsland(ui::View form) {
    return form.colorScheme(ui::ColorScheme::dark).foregroundStyle(ui::Color::white);
}

inline ui::View compact(const island::IslandActivity& a) {
    return onIsland(devicestest::compact(a));
}
inline ui::View minimal(const island::IslandActivity& a) {
    return onIsland(devicestest::minimal(a));
}

inline constexpr double kExpandedWidth = 185 + 248;
inline double expandedHeight(const island::IslandActivity& a) {
    return 32 + a.expandedHeight + 6;
}

inline ui::View expanded(const island::IslandActivity& a) {
    using namespace ui;
    return onIsland(
        VStack(
            {.spacing = 0},
            {HStack({.spacing = 0}, {a.leading, Spacer(185), a.trailing}).frame({.height = 32}),
             a.expanded.frame({.maxWidth = 10000, .maxHeight = 10000}).padding(Edges::bottom, 6)})
            .padding(Edges::horizontal, 22)
            .frame(kExpandedWidth, expandedHeight(a))
            .background(Color::black, RoundedRectangle(24)));
}

}  // namespace focustest
