#pragma once
// The first lower tab of the hub: the notifications other applications
// posted recently (`HubState::notifications`, filled by the island
// controller), or a notice when the database cannot be read or holds none.
// Main thread only.
#include <functional>
#include <string>

#include "hub/HubState.h"
#include "notifications/NotificationMonitor.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace platform {
class Workspace;
}
namespace rt {
class MainLoop;
}
namespace statusitem {
class UpdateFlow;
}

namespace hub {

struct HubNotificationsSection {
    HubState& state;
    std::function<void(const notifications::NotificationMonitor::Item&)> open;
    std::function<void()> openFullDiskAccess;
    bool showsHeader = false;
    // Resolves the senders; without it rows show the bundle id and a bell.
    platform::Workspace* workspace = nullptr;
    // Where attachment thumbnails report back; without it none are shown.
    rt::MainLoop* loop = nullptr;
    // The update row above the content; none without an update host.
    statusitem::UpdateFlow* updateFlow = nullptr;
    platform::Icon appIcon;

    ui::View body() const;
    ui::View content() const;

    static constexpr double rowHeight = 42;
};

struct HubNotificationRow {
    notifications::NotificationMonitor::Item item;
    bool showContent = true;
    std::function<void()> action;
    platform::Workspace* workspace = nullptr;
    rt::MainLoop* loop = nullptr;

    // The subtitle and the body, whichever are not empty, joined by " — ";
    // the title when both are empty.
    std::string message() const;
    // What the first line shows.
    std::string title() const;
    // The tooltip: title and message on their own lines; empty when the
    // content is hidden.
    std::string tooltip() const;

    ui::View body() const;
};

}  // namespace hub
