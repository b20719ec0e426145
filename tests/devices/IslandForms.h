#pragma once
// The device islands' forms as the island view lays them out, and what a
// drawn tree shows, for the activity tests of this folder.
#include <set>
#include <string>

#include "island/IslandActivity.h"
#include "ui/SceneTestSupport.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Symbols.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace devicestest {

// The content keys of every text and symbol of the drawn tree.
inline void collectKeys(const ui::Element& e, std::set<uint64_t>& keys) {
    if (auto key = e.node->contentKey(e)) keys.insert(*key);
    for (const ui::Element* child : e.children) collectKeys(*child, keys);
}
inline uint64_t textKey(const std::string& text) {
    return qHash(QString::fromStdString(text));
}
inline uint64_t symbolKey(const std::string& name) {
    return ui::hashString(name);
}

// What the island view sets around every activity.
inline ui::View onIsland(const ui::View& content) {
    return content.colorScheme(ui::ColorScheme::dark).foregroundStyle(ui::Color::white);
}

// The compact form: leading and trailing beside a 185-point notch on a black
// island.
inline ui::View compact(const island::IslandActivity& a) {
    using namespace ui;
    return onIsland(HStack({.spacing = 0},
                           {a.leading.padding(Edges::leading, 14).id("leading"), Spacer(185),
                            a.trailing.padding(Edges::trailing, 14).id("trailing")}))
        .frame(305, 32)
        .background(Color::black, RoundedRectangle(10))
        .frame(320, 40);
}

// The minimal form: the minimal view left of a 185-point notch.
inline ui::View minimal(const island::IslandActivity& a) {
    using namespace ui;
    return onIsland(HStack({.spacing = 0},
                           {a.minimal.padding(Edges::leading, 14).id("minimal"), Spacer(185)}))
        .frame(260, 32)
        .background(Color::black, RoundedRectangle(10))
        .frame(275, 40);
}

// The expanded form: header row, then the expanded body of its height.
inline ui::View expanded(const island::IslandActivity& a) {
    using namespace ui;
    return onIsland(
               VStack(
                   {.spacing = 10},
                   {HStack({.spacing = 0}, {a.leading, Spacer(), a.trailing}).frame({.height = 22}),
                    a.expanded.frame({.height = a.expandedHeight}).id("expanded")}))
        .padding(EdgeInsets{12, 22, 16, 22})
        .frame(360, 32 + a.expandedHeight + 38, Alignment::top)
        .background(Color::black, RoundedRectangle(24))
        .frame(380, 32 + a.expandedHeight + 48);
}

}  // namespace devicestest
