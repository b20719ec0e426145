#pragma once
// The hub's wide calendar tile: the next event's title, a line that counts
// down to its start or tells when it ends, and a join button for a meeting;
// without calendar access, what is missing and the way to it.
//
// The tile keeps no state; it follows the monitor's `access` and `events`
// and recomputes its line every 15 s. The monitor and the workspace must
// outlive it. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "focus/CalendarMonitor.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace focus {

struct HubCalendarTile {
    CalendarMonitor& calendar;
    std::function<void()> close;
    platform::Workspace& workspace;
    // The hub draws its tiles on a faint card when asked to.
    bool tileBackground = false;

    static constexpr const char* calendarPrivacy =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars";

    // The first event when access is granted.
    std::optional<CalendarMonitor::Event> shownEvent() const;
    std::string subtitle(const std::optional<CalendarMonitor::Event>& event,
                         rt::WallTime now) const;
    // Closes the hub first, then opens by the access.
    void open(const std::optional<CalendarMonitor::Event>& event) const;
    void join(const CalendarMonitor::Meeting& meeting) const;
    ui::View body() const;
};

}  // namespace focus
