#pragma once
// Everything the island can show: the record a feature's activity builder
// returns. Builders set every field.
#include <functional>
#include <optional>
#include <string>

#include "ui/drawing/Color.h"
#include "ui/core/View.h"

namespace island {

struct IslandActivity {
    // The identity: a fixed kind name ("volume", "now-playing") or a kind
    // prefix and an instance part ("battery-" + event). Compared exactly,
    // except by the lock-screen filter, which tests prefixes.
    std::string id;
    // Orders the ongoing list only (higher first).
    int priority = 0;
    // Left of the notch in the compact island (and in the expanded header
    // when `showsLeadingWhenExpanded`).
    ui::View leading;
    // Right of the notch in the compact island and the expanded header.
    ui::View trailing;
    // The smallest form, drawn in the side bubble.
    ui::View minimal;
    // The body of the expanded island.
    ui::View expanded;
    // Height `expanded` wants below the notch, in points; the island grows by
    // at most 228 of it.
    double expandedHeight = 0;
    // What a tap on the island does while this activity is shown.
    std::function<void()> action;
    // The dot shown for this activity while it is quiet and the island hidden.
    std::optional<ui::Color> indicator;
    bool showsLeadingWhenExpanded = false;
    // As the secondary, the bubble sits left of the island.
    bool bubbleOnLeading = false;
};

}  // namespace island
