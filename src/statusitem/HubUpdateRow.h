#pragma once
// The hub's row about an update: present while an update is offered or on
// its way (found, downloading, preparing, installing), absent otherwise.
// Main thread only.
#include <string>

#include "platform/Workspace.h"
#include "statusitem/UpdateFlow.h"
#include "ui/core/View.h"

namespace statusitem {

struct HubUpdateRow {
    UpdateFlow& flow;
    platform::Icon icon;

    ui::View body() const;
    // The items' titles as a list of the interface language ("a, b and c").
    static std::string summary(const UpdateFlow& flow);

    static constexpr double height = 42;
};

}  // namespace statusitem
