#pragma once
// The user's upcoming calendar events, for the island and the hub: the events
// from an hour ago to 24 hours ahead that have not ended, that are neither
// all-day, cancelled nor declined, sorted by start, each with the video
// meeting its link, location or notes name.
//
// Guarantees:
// - Main thread only. The access answer may arrive on any thread; it is
//   hopped to the main loop before anything is touched, and does nothing once
//   the monitor is gone (as do the timer and the store-change observer).
// - `start()` runs once (later calls, and calls while `overridden`, do
//   nothing); from then on the monitor refreshes every 30 s, on every change
//   of the store, after the access answer and on `refresh()`, for its whole
//   life, whatever the access.
// - Every refresh publishes `access` (equal values too); `events` is
//   published only when the list changed.
// - A meeting is only ever a link to a real meeting host over https: a link
//   whose host merely ends in a meeting domain ("notzoom.us") or that uses
//   another scheme is not a meeting, so the join buttons never open it.
#include <optional>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Color.h"

namespace focus {

class CalendarMonitor {
public:
    enum class Access { notDetermined, granted, denied };

    struct Meeting {
        std::string service;
        std::string url;
        bool operator==(const Meeting&) const = default;
    };

    struct Event {
        std::string id;
        std::string eventIdentifier;
        std::string title;
        rt::WallTime start;
        rt::WallTime end;
        std::optional<std::string> location;
        ui::Color color;
        std::optional<Meeting> meeting;
        bool operator==(const Event&) const = default;
    };

    // The meeting services, searched in this order.
    struct Service {
        const char* name;
        const char* pattern;
    };
    static const std::vector<Service>& services();

    CalendarMonitor(rt::MainLoop& loop, platform::Calendar& calendar);
    CalendarMonitor(const CalendarMonitor&) = delete;
    CalendarMonitor& operator=(const CalendarMonitor&) = delete;

    rt::Published<Access> access{Access::notDetermined};
    rt::Published<std::vector<Event>> events;
    // Set with sample `access` and `events` by the demo and the preview.
    bool overridden = false;

    void start();
    void refresh();
    bool started() const { return timer_.isValid(); }

    static Access accessFor(platform::CalendarAuthorization status);
    static std::string name(Access access);

    // The first meeting found: texts in order (absent and empty ones
    // skipped), within a text the services in table order.
    static std::optional<Meeting> meeting(const std::vector<std::optional<std::string>>& texts);
    // Whether the join buttons may open `url`: https, or one of the meeting
    // applications' own schemes.
    static bool isJoinable(const std::string& url);
    // Opens the meeting's link when it is joinable; false when it is not.
    static bool join(platform::Workspace& workspace, const Meeting& meeting);

    // The event's identity: its identifier, "-", and its start in seconds
    // since 1970 as the shortest text that reads back the same, with a
    // fractional part ("1765900800.0").
    static std::string eventID(const std::string& eventIdentifier, rt::WallTime start);
    // Seconds as the shortest text that reads back the same, always with a
    // fractional part: 300 is "300.0".
    static std::string secondsText(double seconds);
    static Event makeEvent(const platform::CalendarEvent& event);
    // Whether the refresh keeps the event (see the class comment).
    static bool keeps(const platform::CalendarEvent& event, rt::WallTime now);

    // Shows the event in the Calendar application, else launches it.
    static void open(platform::Workspace& workspace, const Event& event);
    static void openApp(platform::Workspace& workspace);
    // The "ical://ekevent/" address that shows the event.
    static std::string showURL(const std::string& eventIdentifier);

private:
    void publishAccess();

    rt::MainLoop& loop_;
    platform::Calendar& calendar_;
    rt::Timer timer_;
    rt::Subscription observer_;
    rt::Lifetime lifetime_;
};

}  // namespace focus
