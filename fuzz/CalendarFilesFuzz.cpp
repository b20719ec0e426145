// Arbitrary bytes as the calendar files of the Linux desktop: an iCalendar
// file (read and expanded over a year, in a zone with summer time), khal's
// config and vdirsyncer's. None may crash, hang or do anything undefined,
// and every occurrence read lies in the range asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/desktop/calendar/IcsCalendar.h"
#include "platform/desktop/calendar/IcsEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool zoned = [] {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        return true;
    }();
    (void)zoned;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto from = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01
    const auto to = from + std::chrono::hours(24 * 366);
    const platform::CalendarInfo calendar{"vdir:/fuzz", "Fuzz", {}};
    for (const auto& event : platform::IcsEvents::read(text, calendar, from, to)) {
        if (event.start >= to || event.end < event.start) std::abort();
        if (event.end < from || event.start < from - std::chrono::hours(24 * 367)) std::abort();
    }
    (void)platform::IcsCalendar::khalConfig(text);
    (void)platform::IcsCalendar::vdirsyncerPaths(text);
    return 0;
}
