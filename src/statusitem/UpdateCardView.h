#pragma once
// The island's update card (the expanded view of the update activity), and
// the thin download bar it shares with the hub's update row. Both are made
// afresh from the flow on every change. Main thread only.
#include <optional>
#include <string>

#include "platform/Workspace.h"
#include "statusitem/UpdateFlow.h"
#include "ui/core/View.h"

namespace statusitem {

struct UpdateCardView {
    UpdateFlow& flow;
    // The application's own icon.
    platform::Icon icon;

    ui::View body() const;
    // The card's height for the flow as it stands.
    static double height(const UpdateFlow& flow);

    // The parts of the card for the flow as it stands.
    static std::string title(const UpdateFlow& flow);
    static std::optional<std::string> subtitle(const UpdateFlow& flow);
    // The download's percentage text: "…" while the length is unknown.
    static std::string percentText(const UpdateFlow& flow);
};

// 5 points high, as wide as offered; `value` 0...1, none: indeterminate.
struct ProgressBar {
    std::optional<double> value;

    ui::View body() const;
};

// The green pill of the hub row ("Güncelle") and the what's-new card
// ("Tamam").
ui::View smallPill(const std::string& text, double fontSize, double inset,
                   std::function<void()> action);

}  // namespace statusitem
