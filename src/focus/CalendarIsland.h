#pragma once
// The upcoming event on the island: the calendar symbol in the event's
// colour, a countdown to its start, a countdown ring as the minimal form, and
// the expanded row with the title, the start, the time range, a join button
// for a meeting and a button that hides the event.
//
// The views keep no state: each recomputes its texts and the ring from the
// clock at every tick, so an activity built once stays right for as long as
// its event is shown. The workspace must outlive the activity. Main thread
// only.
#include <functional>
#include <string>

#include "focus/CalendarMonitor.h"
#include "island/IslandActivity.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace focus {

struct CalendarRing {
    CalendarMonitor::Event event;
    double lead = 0;  // seconds
    double size = 20;

    // The filled part: left / max(lead, 60), within 0...1.
    static double fraction(double left, double lead);
    ui::View body() const;
};

struct CalendarCountdown {
    CalendarMonitor::Event event;
    ui::View body() const;
};

struct CalendarExpanded {
    CalendarMonitor::Event event;
    std::function<void()> dismiss;
    platform::Workspace* workspace = nullptr;  // opens the meeting link

    // Relative start · time range · the meeting's service, else the location.
    std::string detail(rt::WallTime now) const;
    ui::View body() const;
};

struct CalendarIsland {
    CalendarIsland() = delete;

    static island::IslandActivity activity(const CalendarMonitor::Event& event, bool alert,
                                           double lead, std::function<void()> dismiss,
                                           platform::Workspace& workspace);

    // The time left before `start`, rounded up to whole minutes; "Şimdi" from
    // the start on.
    static std::string shortText(rt::WallTime start, rt::WallTime now);
    // "%@ sonra" before the start, "Başladı" from it on.
    static std::string relative(const CalendarMonitor::Event& event, rt::WallTime now);
    // Start and end as clock times, joined by an en dash.
    static std::string timeRange(const CalendarMonitor::Event& event);
    // A clock time in the interface language's hour style ("2:00 PM",
    // "14:00").
    static std::string clockTime(rt::WallTime moment);
    // The join button, shared by the expanded view and the hub's tile.
    static ui::View joinButton(const CalendarMonitor::Meeting& meeting, double fontSize,
                               double padding, double height, std::function<void()> action);
};

}  // namespace focus
