#pragma once
// The System Settings panes the search panel can open, with their titles,
// search words, symbols and tints.
#include <string>
#include <vector>

#include "ui/drawing/Color.h"

namespace tools {

struct SettingsPane {
    std::string id;  // opened as "x-apple.systempreferences:" + id
    std::string title;
    std::vector<std::string> keywords;  // lower case; may be empty
    std::string symbol;
    ui::Color tint;

    // The 35 panes in catalogue order; Turkish titles pass through `L`, so
    // every call follows the current language.
    static std::vector<SettingsPane> all();
};

}  // namespace tools
