// A plain desktop start reads the user's calendar and the weather of where
// the machine is: the running application on an X server, a bus and a home
// of the test's own, with an event in a vdir calendar folder or in Evolution
// Data Server's calendar (its registry and factory on the bus), GeoClue mocked
// on the bus (python3-dbusmock's generic mock) and the geocoder and the
// forecast served by a loopback server. What the island and the hub show is
// looked at as a person would: clicked through the X server's test
// extension, and read off the screen.
#include <gtest/gtest.h>

// Qt and the project's headers before Xlib's, whose macros (Bool, Status)
// they would meet otherwise.
#include <QImage>

#include "platform/desktop/network/GeoClueLocation.h"
#include "support/services/LoopbackHttpServer.h"
#include "support/services/PrivateBus.h"
#include "support/services/PrivateCalendarServer.h"
#include "support/screen/PrivateXServer.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"
#include "watchers/WeatherMonitor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "RunningApp.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;
using namespace std::chrono_literals;

constexpr int kWidth = 1512;
constexpr int kHeight = 982;
// Real time: the application is another process; a loaded machine may be slow.
constexpr std::chrono::seconds kLimit{20};

// The panel's frame from the island's answer (bottom-left points, y up) in
// the X server's pixels (y down); the screen's scale is 1.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
};
Frame panelFrame(const nlohmann::json& state) {
    const auto& f = state["frame"];
    if (!f.is_array() || f.size() != 4) return {};
    const double x = f[0], y = f[1], w = f[2], h = f[3];
    return {int(std::lround(x)), int(std::lround(kHeight - y - h)), int(std::lround(w)),
            int(std::lround(h))};
}

// What the screen shows in `frame`.
QImage screenImage(const std::string& display, const Frame& frame) {
    Display* d = openDisplay(display);
    if (!d) return {};
    QImage image;
    if (XImage* x = XGetImage(d, DefaultRootWindow(d), frame.x, frame.y, unsigned(frame.width),
                              unsigned(frame.height), AllPlanes, ZPixmap)) {
        image = QImage(frame.width, frame.height, QImage::Format_RGB32);
        for (int j = 0; j < frame.height; ++j)
            for (int i = 0; i < frame.width; ++i)
                image.setPixel(i, j, 0xff000000u | (uint32_t(XGetPixel(x, i, j)) & 0xffffff));
        XDestroyImage(x);
    }
    XCloseDisplay(d);
    return image;
}

// The words tesseract reads in `image` (light text on the island's black),
// or none without tesseract.
std::optional<std::string> readText(const QImage& image, const fs::path& folder) {
    if (!fs::exists("/usr/bin/tesseract")) return std::nullopt;
    // Dark text on white, three times the size: what the recogniser reads best.
    QImage page = image.convertToFormat(QImage::Format_Grayscale8);
    page.invertPixels();
    page = page.scaled(page.width() * 3, page.height() * 3, Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
    const fs::path file = folder / "page.png";
    if (!page.save(QString::fromStdString(file.string()), "PNG")) return std::nullopt;
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        endWithTest();
        ::dup2(out[1], 1);
        ::close(out[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        // One thread: its thread pool spins, and on a busy machine a page
        // then takes minutes.
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        ::execl("/usr/bin/tesseract", "tesseract", file.c_str(), "-", "--psm", "11",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    const auto read = readToEndAndWait(out[0], pid);
    if (!read.succeeded) return std::nullopt;
    return read.text;
}

using testsupport::calendarText;
using testsupport::icsTime;

// The desktop's opener, first on the PATH: it notes what it is asked to open.
// The environment a start needs for it.
std::vector<std::pair<std::string, std::string>> notingOpener(const fs::path& home, const fs::path& opened) {
    const fs::path bin = home / "bin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

// The meeting island: its alert first, open on the event's row with the
// Join button, then the event's own activity.
bool showsMeeting(const nlohmann::json& state) {
    return state["primary"] == "calendar-alert" || state["primary"] == "calendar";
}

// An event starting at `start` for half an hour, with its link in the
// description as Zoom's invitations write it.
std::string meetingEvent(const std::string& uid, std::chrono::system_clock::time_point start,
                         const std::string& link) {
    std::ostringstream out;
    out << "BEGIN:VEVENT\r\nUID:" << uid << "\r\nDTSTAMP:" << icsTime(start) << "\r\n"
        << "DTSTART:" << icsTime(start) << "\r\nDTEND:" << icsTime(start + 30min) << "\r\n"
        << "SUMMARY:Design review\r\n"
        << "DESCRIPTION:Join Zoom Meeting\\n" << link << "\\nPasscode: abc\r\n"
        << "END:VEVENT\r\n";
    return out.str();
}

// Whether the running application maps a library whose file name begins
// with `name`: the calendar server's client and the module that holds it
// are opened only where there is such a server.
bool mapsLibrary(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/" + name) != std::string::npos) return true;
    return false;
}

class DesktopCalendarWeatherStart : public testing::Test {
protected:
    void SetUp() override {
        if (x.display().empty()) GTEST_SKIP() << "Xvfb missing";
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // Past the first launch: no permission guide over the desktop.
        const fs::path settings = home.path() / ".config" / "velkanotch";
        fs::create_directories(settings);
        std::ofstream(settings / "app.velkanotch.velkanotch.json")
            << R"({"fullDiskAccessHelperShown": true})";
    }

    // The plain desktop start, on this test's display and bus, with `env`
    // besides; its control socket answers the read-only queries.
    void start(std::vector<std::pair<std::string, std::string>> env = {}) {
        env.emplace_back("VELKA_PLATFORM", "desktop");
        for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
        app = std::make_unique<RunningApplication>(home.path(), socket, x.display(), env);
        ASSERT_TRUE(firstIslandState(socket)) << "the island never answered on its socket";
    }

    nlohmann::json island() {
        return ask(socket, {{"event", "island"}}).value_or(nlohmann::json::object());
    }

    // Opens the meeting island (a click on the compact island pins it: a
    // desktop screen has no notch to hover) and clicks its Join button, the
    // island's one green capsule; what the opener was asked to open.
    std::string joinOpens(const std::string& snapshot) {
        Pointer pointer(x.display());
        EXPECT_TRUE(pointer);
        if (!pointer) return {};
        int wiggle = 0;
        std::string asked;
        auto read = [&] {
            std::ifstream in(opened);
            asked.assign(std::istreambuf_iterator<char>(in), {});
            return !asked.empty();
        };
        bool sawButton = false;
        nlohmann::json state;
        within(kLimit, [&] {
            state = island();
            if (!showsMeeting(state)) return false;
            if (state["presentation"] != "expanded") {
                pointer.moveTo(kWidth / 2 + (++wiggle % 2), 8);
                std::this_thread::sleep_for(150ms);
                pointer.button(true);
                pointer.button(false);
                return false;
            }
            std::this_thread::sleep_for(800ms);  // the expansion's spring
            const Frame f = panelFrame(island());
            const QImage shown = screenImage(x.display(), f);
            if (shown.isNull()) return false;
            int left = shown.width(), right = -1, top = shown.height(), bottom = -1;
            for (int j = 0; j < shown.height(); ++j)
                for (int i = 0; i < shown.width(); ++i) {
                    const QRgb c = shown.pixel(i, j);
                    if (qGreen(c) > 0xa0 && qRed(c) < 0x70 && qBlue(c) < 0x90) {
                        left = std::min(left, i), right = std::max(right, i);
                        top = std::min(top, j), bottom = std::max(bottom, j);
                    }
                }
            if (right < 0) return false;
            testsupport::saveSnapshot(shown, "desktop-start", snapshot);
            EXPECT_FALSE(read()) << "opened before the click: " << asked;
            sawButton = true;
            pointer.moveTo(f.x + (left + right) / 2, f.y + (top + bottom) / 2);
            pointer.button(true);
            pointer.button(false);
            // The alert may have given way to the activity under the pointer.
            return within(std::chrono::seconds(5), read);
        });
        EXPECT_TRUE(sawButton) << "no Join button on the open island: " << state.dump();
        return asked;
    }

    testsupport::PrivateXServer x{kWidth, kHeight};
    // Before the bus: the services it starts keep their files in it.
    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    fs::path socket = home.path() / "run" / "control.sock";
    fs::path opened = home.path() / "opened.txt";
    std::unique_ptr<RunningApplication> app;
};

TEST_F(DesktopCalendarWeatherStart, AMeetingAboutToStartShowsTheIslandAndItsJoinOpensTheLink) {
    // A vdir collection, as vdirsyncer and khal keep them, still without
    // the event: it arrives while the application runs, as a sync writes it
    // (a hidden file renamed into place), starting within the island's lead
    // time, its link in the description.
    const std::string link = "https://us02web.zoom.us/j/81234567890?pwd=abc";
    const fs::path collection = home.path() / ".local" / "share" / "calendars" / "work";
    fs::create_directories(collection);
    std::ofstream(collection / "displayname") << "Work\n";
    start(notingOpener(home.path(), opened));
    ASSERT_FALSE(showsMeeting(island()));

    const auto now = std::chrono::system_clock::now();
    std::ofstream(collection / ".review.ics.tmp") << calendarText(meetingEvent("review-1@test", now + 3min, link));
    fs::rename(collection / ".review.ics.tmp", collection / "review.ics");

    nlohmann::json state;
    ASSERT_TRUE(within(kLimit, [&] { return showsMeeting(state = island()); })) << state.dump();
    EXPECT_EQ(joinOpens("meeting-expanded.png"), link + "\n");
    // No calendar server, no sources of one: none of its client is mapped.
    EXPECT_FALSE(mapsLibrary(app->pid(), "libvelkanotch-calendar"));
    EXPECT_FALSE(mapsLibrary(app->pid(), "libecal"));
    EXPECT_FALSE(mapsLibrary(app->pid(), "libedataserver"));
    EXPECT_TRUE(app->alive());
}

TEST_F(DesktopCalendarWeatherStart, AMeetingInGnomesCalendarShowsTheIslandAndItsJoinOpensTheLink) {
    // GNOME Calendar's event, kept by Evolution Data Server in a local
    // calendar of its own (one the application never reads as a file),
    // starting in a minute.
    const std::string link = "https://us02web.zoom.us/j/89876543210?pwd=xyz";
    testsupport::PrivateCalendarServer::addLocalCalendar(
        home.path() / ".config", home.path() / ".local" / "share", "gnome-work", "Work", "#3584e4",
        calendarText(meetingEvent("standup-7@test", std::chrono::system_clock::now() + 1min, link)));
    if (auto problem = testsupport::PrivateCalendarServer::start(bus); !problem.empty())
        GTEST_SKIP() << problem;
    start(notingOpener(home.path(), opened));

    nlohmann::json state;
    ASSERT_TRUE(within(kLimit, [&] { return showsMeeting(state = island()); })) << state.dump();
    // Through the calendar module, opened for the server.
    EXPECT_TRUE(mapsLibrary(app->pid(), "libvelkanotch-calendar"));
    EXPECT_TRUE(mapsLibrary(app->pid(), "libecal"));
    EXPECT_EQ(joinOpens("gnome-meeting-expanded.png"), link + "\n");
    EXPECT_TRUE(app->alive());
}

TEST_F(DesktopCalendarWeatherStart, TheWeatherTileShowsWhereTheMachineIsAndItsTemperature) {
    // GeoClue: the manager hands out one client, whose Start finds Lisbon.
    using platform::GeoClueLocation;
    constexpr const char* kMock = "org.freedesktop.DBus.Mock";
    constexpr const char* kClient = "/org/freedesktop/GeoClue2/Client/1";
    constexpr const char* kFix = "/org/freedesktop/GeoClue2/Client/1/Location/0";
    if (!bus.startMock(GeoClueLocation::service, GeoClueLocation::managerPath,
                       "org.freedesktop.GeoClue2.Manager"))
        GTEST_SKIP() << bus.problem();
    const std::string manager = GeoClueLocation::managerPath;
    bus.call(GeoClueLocation::service, manager, std::string(kMock) + ".AddMethod",
             {"", "GetClient", "", "o", std::string("ret = dbus.ObjectPath('") + kClient + "')"});
    bus.call(GeoClueLocation::service, manager, std::string(kMock) + ".AddObject",
             {kClient, "org.freedesktop.GeoClue2.Client",
              "{'DesktopId': <''>, 'RequestedAccuracyLevel': <uint32 0>, 'Active': <false>}",
              "[('Start', '', '', 'self.EmitSignal(\"org.freedesktop.GeoClue2.Client\", "
              "\"LocationUpdated\", \"oo\", [dbus.ObjectPath(\"/\"), dbus.ObjectPath(\"" +
                  std::string(kFix) + "\")])'), ('Stop', '', '', '')]"});
    bus.call(GeoClueLocation::service, manager, std::string(kMock) + ".AddObject",
             {kFix, "org.freedesktop.GeoClue2.Location",
              "{'Latitude': <38.7223>, 'Longitude': <-9.1393>, 'Accuracy': <15000.0>, "
              "'Description': <''>}",
              "@a(ssss) []"});

    // The geocoder and the forecast service, on one loopback server.
    testsupport::LoopbackHttpServer server([](const testsupport::LoopbackHttpServer::Request& r) {
        testsupport::LoopbackHttpServer::Answer answer;
        if (r.path() == "/reverse") {
            answer.body = R"({"lat":"38.72","lon":"-9.14",)"
                          R"("address":{"city":"Lisbon","country":"Portugal"}})";
        } else if (r.path() == watchers::WeatherMonitor::path) {
            answer.body =
                R"({"type":"Feature","properties":{"timeseries":[)"
                R"({"time":"t","data":{"instant":{"details":{"air_temperature":27.6}},)"
                R"("next_1_hours":{"summary":{"symbol_code":"clearsky_day"}}}},)"
                R"({"time":"t","data":{"instant":{"details":{"air_temperature":30.1}}}}]}})";
        } else {
            answer.status = 404;
        }
        return answer;
    });
    ASSERT_GT(server.port(), 0);
    start({{"VELKA_WEATHER_HOST", server.url("")}, {"VELKA_GEOCODER_HOST", server.url("")}});

    // The place is asked for where GeoClue put the machine, and the forecast
    // for there (two decimals are what a town needs).
    auto asked = [&](const std::string& path) {
        for (const auto& r : server.requests())
            if (r.path() == path) return r.target;
        return std::string();
    };
    EXPECT_TRUE(within(kLimit, [&] { return !asked(watchers::WeatherMonitor::path).empty(); }))
        << server.requestCount() << " requests";
    EXPECT_NE(asked("/reverse").find("lat=38.72"), std::string::npos) << asked("/reverse");
    EXPECT_NE(asked(watchers::WeatherMonitor::path).find("lat=38.72&lon=-9.14"), std::string::npos)
        << asked(watchers::WeatherMonitor::path);

    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "home"}}));
    nlohmann::json state;
    ASSERT_TRUE(within(kLimit, [&] {
        state = island();
        return state["hubPage"] == "home" && state["hub"].is_string();
    })) << state.dump();
    std::this_thread::sleep_for(800ms);  // the hub's opening animation

    // The tile reads "28°" over "Clear · Lisbon".
    const Frame f = panelFrame(island());
    ASSERT_GT(f.width, 0);
    std::string text;
    bool read = false;
    within(kLimit, [&] {
        const QImage shown = screenImage(x.display(), f);
        testsupport::saveSnapshot(shown, "desktop-start", "hub-weather.png");
        const auto words = readText(shown, home.path());
        if (!words) return true;
        read = true;
        text = *words;
        return text.find("Lisbon") != std::string::npos && text.find("28") != std::string::npos;
    });
    if (!read) GTEST_SKIP() << "tesseract missing or failing: the tile was not read";
    EXPECT_NE(text.find("Lisbon"), std::string::npos) << text;
    EXPECT_NE(text.find("28°"), std::string::npos) << text;
    EXPECT_NE(text.find("Clear"), std::string::npos) << text;
    EXPECT_TRUE(app->alive());
}

}  // namespace
