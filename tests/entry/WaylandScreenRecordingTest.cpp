// A teleprompter screen recording of the running application on a headless
// Wayland desktop, through the desktop's screen-cast portal: the movie shows
// the native window under the island and the pointer where it is, and the
// island (the running teleprompter's script) nowhere.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

#include "entry/RunningApp.h"
#include "rt/Process.h"
#include "support/WaylandDesktop.h"

namespace {

using namespace runningapp;
using testsupport::Compositor;
using testsupport::WaylandDesktop;

// The probe window's orange.
bool isOrange(int r, int g, int b) { return r > 190 && g > 60 && g < 130 && b < 70; }

// The last frame of a movie, scaled to the output's size, as 8-bit RGB.
std::string lastFrame(const fs::path& movie) {
    rt::Command command;
    command.executable = "/usr/bin/ffmpeg";
    command.arguments = {"-v", "error", "-sseof", "-0.5", "-i", movie.string(), "-vf",
                         "scale=" + std::to_string(WaylandDesktop::Width) + ":" +
                             std::to_string(WaylandDesktop::Height),
                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
    rt::RunOptions options;
    options.timeout = std::chrono::seconds(60);
    const auto r = rt::run(command, options);
    return r.status.success() ? r.out : std::string();
}

// The portal, its wlroots backend (with shared-memory frames) and the
// permission store, inside the desktop, in the order they need each other.
bool startPortal(WaylandDesktop& desktop, std::vector<std::unique_ptr<testsupport::DesktopProcess>>& kept) {
    if (!fs::exists("/usr/libexec/xdg-desktop-portal") || !fs::exists("/usr/libexec/xdg-desktop-portal-wlr"))
        return false;
    const fs::path config = desktop.base() / "xdpw.conf";
    std::ofstream(config) << "[screencast]\noutput_name=HEADLESS-1\nmax_fps=30\nchooser_type=none\n";
    kept.push_back(desktop.start({"/usr/libexec/xdg-permission-store", "--replace"}));
    kept.push_back(desktop.start({"/usr/libexec/xdg-desktop-portal-wlr", "-c", config.string()},
                                 {{"LD_PRELOAD", VELKA_XDPW_SHM}}));
    kept.push_back(desktop.start({"/usr/libexec/xdg-desktop-portal"}));
    return within(std::chrono::seconds(40), [&] {
        return desktop.run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                            "--object-path", "/org/freedesktop/portal/desktop", "--method",
                            "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.ScreenCast", "version"},
                           std::chrono::seconds(5), {}, "-");
    });
}

// The application's own log, for a failure message.
std::string appLog(const WaylandDesktop& desktop) {
    std::ifstream in(desktop.home() / ".local" / "state" / "VelkaNotch.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return "--- VelkaNotch.log\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0) + "\n";
}

// The control socket answers its own user only: a relay inside the
// desktop, as that user, passes each line on and prints the answer.
constexpr const char* kRelay = R"(
import socket, sys
for line in sys.stdin:
    answer = b""
    try:
        s = socket.socket(socket.AF_UNIX)
        s.connect(sys.argv[1])
        s.sendall(line.encode())
        while b"\n" not in answer:
            d = s.recv(65536)
            if not d:
                break
            answer += d
        s.close()
    except OSError:
        answer = b"null\n"
    print(answer.decode().split("\n")[0] or "null", flush=True)
)";

std::optional<nlohmann::json> askInside(testsupport::DesktopProcess& relay, const nlohmann::json& request) {
    const auto answer = nlohmann::json::parse(relay.ask(request.dump()), nullptr, false);
    if (answer.is_discarded() || answer.is_null()) return std::nullopt;
    return answer;
}

TEST(WaylandScreenRecording, OnSwayTheMovieShowsTheWindowAndThePointerAndNoIsland) {
    WaylandDesktop desktop(Compositor::Sway);
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    ASSERT_TRUE(desktop.startPipeWire()) << desktop.problem();
    std::vector<std::unique_ptr<testsupport::DesktopProcess>> portal;
    ASSERT_TRUE(startPortal(desktop, portal)) << desktop.logTail();
    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe && probe->waitMapped()) << desktop.logTail();
    ASSERT_TRUE(desktop.moveTo(400, 700)) << desktop.problem();

    // The teleprompter records the screen, without the camera.
    const fs::path settings = desktop.home() / ".config" / "velkanotch";
    fs::create_directories(settings);
    std::ofstream(settings / "app.velkanotch.velkanotch.json")
        << R"({"recorderKind": "screen", "recorderCamera": false, "recorderMicrophone": false})";
    for (const fs::path& p : {desktop.home() / ".config", settings, settings / "app.velkanotch.velkanotch.json"})
        if (::chown(p.c_str(), desktop.uid(), desktop.uid()) != 0) ADD_FAILURE() << "chown " << p;
    const fs::path socket = desktop.home() / "control" / "sim.sock";
    auto app = desktop.start({executable().string()},
                             {{"VELKA_PLATFORM", "desktop"}, {"VELKA_SIM_CONTROL", socket.string()},
                              {"QT_QPA_PLATFORM", "xcb"}, {"VELKA_LANG", "en"}},
                             "velkanotch");
    ASSERT_TRUE(app);
    auto relay = desktop.start({"/usr/bin/python3", "-c", kRelay, socket.string()}, {}, "relay", true);
    ASSERT_TRUE(relay);
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] { return askInside(*relay, {{"event", "island"}}).has_value(); }))
        << "no control socket\n" << desktop.logTail();
    const auto started = askInside(*relay, {{"event", "prompter"},
                                      {"text", "Gizli metin burada akar, kimse görmemeli."},
                                      {"run", true},
                                      {"record", true}});
    ASSERT_TRUE(started);
    ASSERT_EQ((*started)["running"], true) << started->dump();
    // The count of three, then a few seconds of recording; the screen as the
    // person sees it meanwhile holds the running teleprompter.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const QImage screen = desktop.screenshot();
    ASSERT_TRUE(askInside(*relay, {{"event", "prompter"}, {"run", false}}));

    std::optional<fs::path> movie;
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(desktop.home(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".mov") movie = it->path();
        if (!movie) return false;
        std::ifstream file(*movie, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        return bytes.find("moov") != std::string::npos;
    })) << "no whole movie\n" << appLog(desktop) << desktop.logTail();
    ASSERT_TRUE(movie);
    const std::string rgb = lastFrame(*movie);
    ASSERT_EQ(rgb.size(), size_t(WaylandDesktop::Width) * WaylandDesktop::Height * 3);
    auto at = [&](int x, int y) {
        const size_t i = (size_t(y) * WaylandDesktop::Width + size_t(x)) * 3;
        return std::array<int, 3>{uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
    };
    const auto middle = at(960, 700);
    EXPECT_TRUE(isOrange(middle[0], middle[1], middle[2])) << middle[0] << "," << middle[1] << "," << middle[2];
    // The pointer: pixels near it that are not the window's orange.
    int pointer = 0;
    for (int dy = 0; dy <= 12; ++dy)
        for (int dx = 0; dx <= 8; ++dx) {
            const auto p = at(400 + dx, 700 + dy);
            if (!isOrange(p[0], p[1], p[2])) ++pointer;
        }
    EXPECT_GT(pointer, 10);
    // The island: dark on the screen at the top centre, and in the movie
    // not there at all, each of its columns what lies below it.
    ASSERT_FALSE(screen.isNull()) << desktop.problem();
    int islandOnScreen = 0, islandInMovie = 0;
    for (int y = 2; y < 200; y += 4)
        for (int x = 760; x < 1160; x += 8) {
            if (qGray(screen.pixel(x, y)) < 40) ++islandOnScreen;
            const auto p = at(x, y);
            if (p[0] + p[1] + p[2] < 120) ++islandInMovie;
        }
    EXPECT_GT(islandOnScreen, 200) << "the island is not on the screen to be left out";
    EXPECT_LT(islandInMovie, 10);
    EXPECT_TRUE(app->alive());
}

}  // namespace
