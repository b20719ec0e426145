#pragma once
// The island's what's-new card, shown once after an upgrade: the version's
// items with their details and where to find them, and a close button.
#include <functional>
#include <string>
#include <vector>

#include "statusitem/WhatsNew.h"
#include "ui/core/View.h"

namespace statusitem {

struct WhatsNewView {
    std::string version;
    std::vector<WhatsNewItem> items;
    std::function<void()> close;

    ui::View body() const;
};

}  // namespace statusitem
