#pragma once
// The small views of the quick-settings pages: the round toggle with its
// two lines, the toggle's circle, the sub-pages' header with its switch, the
// notice line and the small white button. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "ui/core/View.h"
#include "ui/drawing/Color.h"

namespace quicksettings {

struct QuickToggle {
    std::string symbol;
    ui::Color tint;
    std::string title;
    std::string status;
    bool on = false;
    bool enabled = true;
    std::function<void()> action;
    // When present, the text opens a detail page and shows a chevron.
    std::function<void()> detail;

    ui::View body() const;
};

// The circle behind a toggle's icon.
ui::View QuickToggleBackground(ui::View icon, bool on, ui::Color tint);

struct QuickHeader {
    std::string title;
    std::optional<bool> isOn;
    std::function<void()> back;
    std::function<void()> toggle;

    ui::View body() const;
};

ui::View note(std::string text);
ui::View smallButton(std::string title, std::function<void()> action);

}  // namespace quicksettings
