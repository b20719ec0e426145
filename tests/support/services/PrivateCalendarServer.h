#pragma once
// Evolution Data Server's source registry and calendar factory on a test's
// private bus, keeping their files in the test's home (the XDG folders of
// the test's environment, so make the home first), and local calendars of
// the test's own for it to serve.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/services/PrivateBus.h"

namespace testsupport {

// "20261219T174500Z": `moment` as an iCalendar UTC time.
inline std::string icsTime(std::chrono::system_clock::time_point moment) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A VCALENDAR around `events` (VEVENT texts).
inline std::string calendarText(const std::string& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

struct PrivateCalendarServer {
    static constexpr const char* registry = "/usr/libexec/evolution-source-registry";
    static constexpr const char* factory = "/usr/libexec/evolution-calendar-factory";
    static constexpr const char* sourcesName = "org.gnome.evolution.dataserver.Sources5";
    static constexpr const char* calendarsName = "org.gnome.evolution.dataserver.Calendar8";

    // A local calendar `uid` titled `title`, holding `ics` (a VCALENDAR)
    // when given: its source key file and the local backend's file, written
    // before the server starts.
    static void addLocalCalendar(const std::filesystem::path& configHome,
                                 const std::filesystem::path& dataHome, const std::string& uid,
                                 const std::string& title, const std::string& color,
                                 const std::string& ics = {}) {
        const auto sources = configHome / "evolution" / "sources";
        std::filesystem::create_directories(sources);
        std::ofstream(sources / (uid + ".source"))
            << "[Data Source]\nDisplayName=" << title << "\nEnabled=true\nParent=local-stub\n\n"
            << "[Calendar]\nBackendName=local\nColor=" << color << "\nSelected=true\n";
        if (ics.empty()) return;
        const auto folder = dataHome / "evolution" / "calendar" / uid;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "calendar.ics") << ics;
    }

    // Starts the registry, then the factory, each once it owns its name;
    // empty, or why the server could not be had (for a skip message).
    static std::string start(PrivateBus& bus) {
        if (::access(registry, X_OK) != 0 || ::access(factory, X_OK) != 0)
            return "evolution-data-server missing";
        // Settings in memory: the server's own defaults, nothing of the machine's.
        const std::map<std::string, std::string> env{{"GSETTINGS_BACKEND", "memory"}};
        bus.start({registry, "--disable-migration"}, env);
        if (!bus.waitForOwner(sourcesName, true, std::chrono::seconds(60)))
            return "the source registry did not start";
        // Its backends in its own process, which ends with the test (no
        // subprocess left behind), kept running between the test's clients.
        bus.start({factory, "--keep-running", "--backend-per-process=0"}, env);
        if (!bus.waitForOwner(calendarsName, true, std::chrono::seconds(60)))
            return "the calendar factory did not start";
        return {};
    }
};

}  // namespace testsupport
