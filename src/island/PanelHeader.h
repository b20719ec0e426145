#pragma once
// The one-line header of the island's secondary panels and the hub's pages:
// a back chevron, the (already localised) title and empty space, 22 points
// high. `timeLabel` gives a time text the look of the player's time labels.
#include <functional>
#include <string>

#include "ui/core/View.h"

namespace island {

struct PanelHeader {
    std::string title;
    std::function<void()> back;

    static constexpr double kHeight = 22;

    ui::View body() const;
};

// System font 10 pt medium with monospaced digits, white at 0.6.
ui::View timeLabel(ui::View text);

}  // namespace island
