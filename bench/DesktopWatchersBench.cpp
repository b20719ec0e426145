// The Linux backends' periodic work: one camera scan of this machine's /proc
// (every 3 s while the privacy indicator listens), and one refresh's reading
// of a calendar collection of 500 events, a fifth of them weekly, over the
// 33 days the calendar keeps; and one whole refresh of the calendars under
// attack: a hundred files each with an event every minute, beside one whose
// time zone recurs every second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop/calendar/IcsCalendar.h"
#include "platform/desktop/calendar/IcsEvents.h"
#include "platform/desktop/capture/ProcCameras.h"
#include "rt/VirtualLoop.h"

namespace {

namespace fs = std::filesystem;

// Scans the real /proc against a made-up device tree with one camera, video0, so the time depends
// on the processes running on this machine. The process id in the folder name keeps simultaneous
// runs apart.
void CameraScan(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("velka-bench-cameras-" + std::to_string(::getpid()));
    fs::create_directories(root / "sys" / "video0");
    fs::create_directories(root / "dev");
    std::ofstream(root / "sys" / "video0" / "name") << "Bench Camera\n";
    const platform::ProcCameras::Roots roots{"/proc", root / "sys", root / "dev"};
    for (auto _ : state) benchmark::DoNotOptimize(platform::ProcCameras::scan(roots, ::geteuid()));
    fs::remove_all(root);
}
BENCHMARK(CameraScan)->Unit(benchmark::kMillisecond);

// The text is built once, outside the timed loop. Starts are spread over days 1 to 28 and hours 8
// to 17: event 37 falls on 10 January from 15:00 to 15:30, and since 37 % 5 is 2 it does not
// repeat.
void CalendarRead(benchmark::State& state) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 500; ++i) {
        char event[512];
        std::snprintf(event, sizeof event,
                      "BEGIN:VEVENT\r\nUID:e%d\r\nDTSTART:202601%02dT%02d0000Z\r\n"
                      "DTEND:202601%02dT%02d3000Z\r\n%sSUMMARY:Event %d\r\n"
                      "DESCRIPTION:https://zoom.us/j/%d\r\nEND:VEVENT\r\n",
                      i, 1 + i % 28, 8 + i % 10, 1 + i % 28, 8 + i % 10,
                      i % 5 == 0 ? "RRULE:FREQ=WEEKLY\r\n" : "", i, i);
        text += event;
    }
    text += "END:VCALENDAR\r\n";
    const platform::CalendarInfo calendar{"vdir:/bench", "Bench", {}};
    // Midnight UTC on 1 January 2026, to match the dates written above; a weekly event from that
    // day occurs five times before the window closes on 3 February.
    const auto from = std::chrono::system_clock::from_time_t(1767225600);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::IcsEvents::read(text, calendar, from, from + std::chrono::hours(24 * 33)));
}
BENCHMARK(CalendarRead)->Unit(benchmark::kMillisecond);

// The minutely rules have neither COUNT nor UNTIL, so each file yields 1440 events a day, 47,520
// over 33 days, and the hundred files 4,752,000.
void CalendarRefreshUnderAttack(benchmark::State& state) {
    const fs::path home = fs::temp_directory_path() / ("velka-bench-calendar-" + std::to_string(::getpid()));
    const auto busy = home / "data" / "calendars" / "busy";
    fs::create_directories(busy);
    for (int i = 0; i < 100; ++i)
        std::ofstream(busy / ("tick-" + std::to_string(i) + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:tick-" << i
            << "\r\nDTSTART:20251201T000000Z\r\nDTEND:20251201T000030Z\r\n"
               "RRULE:FREQ=MINUTELY\r\nSUMMARY:Tick\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // This zone's rule starts in 1601 and has no end: stepping through its onsets to reach the
    // January 2026 event would take more than thirteen billion steps.
    std::ofstream(busy / "zone.ics")
        << "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Restless\r\nBEGIN:STANDARD\r\n"
           "DTSTART:16010101T000000\r\nRRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0100\r\n"
           "TZOFFSETTO:+0000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:r\r\n"
           "DTSTART;TZID=Restless:20260105T100000\r\nSUMMARY:R\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n";
    rt::VirtualLoop loop;
    // Built after the files are written, so that its first refresh already finds them.
    platform::IcsCalendar calendar(loop, {home, home / "config", home / "data"});
    size_t answered = 0;
    for (auto _ : state) {
        // The first pass requests nothing and waits for the calendar's own count to reach 1; the
        // second calls refresh(), raises answered to 2 and waits for refreshes() to reach 2.
        if (answered) calendar.refresh();
        ++answered;
        (void)loop.runUntil([&] { return calendar.refreshes() >= answered; },
                            std::chrono::seconds(60));
    }
    fs::remove_all(home);
}
BENCHMARK(CalendarRefreshUnderAttack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
