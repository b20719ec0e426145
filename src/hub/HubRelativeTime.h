#pragma once
// The short text a notification or clipboard entry shows for its date:
// "şimdi", "<duration> önce" under 12 hours, "dün <time>" for yesterday,
// else day and month, in the interface language. Any thread.
#include <string>
#include <string_view>

#include "rt/MainLoop.h"

namespace hub {

struct HubRelativeTime {
    // `timeZone` decides what "yesterday" is (the system's zone by default).
    static std::string text(rt::WallTime date, rt::WallTime now);
    static std::string text(rt::WallTime date, rt::WallTime now, std::string_view timeZone);
};

}  // namespace hub
