// A teleprompter screen recording of the running application on a headless
// Wayland desktop, through the desktop's screen-cast portal: the movie shows
// the native window under the island and the pointer where it is, and the
// island (the running teleprompter's script) nowhere.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <functional>
#include <optional>

#include "desktop-runs/RunningApp.h"
#include "rt/Process.h"
#include "support/MovieProbe.h"
#include "support/screen/WaylandDesktop.h"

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

// Whether the portal on the desktop's session bus answers for screen casts.
bool portalAnswers(WaylandDesktop& desktop) {
    return within(std::chrono::seconds(40), [&] {
        return desktop.run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                            "--object-path", "/org/freedesktop/portal/desktop", "--method",
                            "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.ScreenCast", "version"},
                           std::chrono::seconds(5), {}, "-");
    });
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
    return portalAnswers(desktop);
}

// The portal with GNOME's backend, which casts through mutter's own
// screen casts and asks the person in a dialog of its own.
bool startGnomePortal(WaylandDesktop& desktop, std::vector<std::unique_ptr<testsupport::DesktopProcess>>& kept) {
    if (!fs::exists("/usr/libexec/xdg-desktop-portal") || !fs::exists("/usr/libexec/xdg-desktop-portal-gnome"))
        return false;
    kept.push_back(desktop.start({"/usr/libexec/xdg-permission-store", "--replace"}));
    kept.push_back(desktop.start({"/usr/libexec/xdg-desktop-portal-gnome"}));
    // The portal reads its backend's cursor modes once, when it starts; the
    // backend knows them once it has found mutter's screen casts. Started
    // earlier, the portal offers no way to draw the pointer.
    const bool ready = within(std::chrono::seconds(40), [&] {
        return desktop.run({"/bin/sh", "-c",
                            "/usr/bin/gdbus call --session --dest org.freedesktop.impl.portal.desktop.gnome "
                            "--object-path /org/freedesktop/portal/desktop --method "
                            "org.freedesktop.DBus.Properties.Get org.freedesktop.impl.portal.ScreenCast "
                            "AvailableCursorModes | grep -qv 'uint32 0'"},
                           std::chrono::seconds(5), {}, "-");
    });
    if (!ready) return false;
    kept.push_back(desktop.start({"/usr/libexec/xdg-desktop-portal"}));
    return portalAnswers(desktop);
}

// The suggested button of a GNOME dialog (its Share): the largest patch of
// the desktop's accent blue on the screen, pale while it cannot be pressed.
struct DialogButton {
    QPoint centre;
    bool sensitive = false;
};
std::optional<DialogButton> shareButton(const QImage& screen) {
    if (screen.isNull()) return std::nullopt;
    constexpr int step = 2;
    const int w = screen.width() / step, h = screen.height() / step;
    auto blue = [&](int x, int y) {
        const QRgb p = screen.pixel(x * step, y * step);
        return qBlue(p) > 200 && qBlue(p) - qRed(p) > 60 && qBlue(p) - qGreen(p) > 25;
    };
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::optional<DialogButton> best;
    size_t bestSize = 300;  // smaller patches are a check box or an edge
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[size_t(y0) * w + x0] || !blue(x0, y0)) continue;
            std::vector<QPoint> todo{{x0, y0}};
            seen[size_t(y0) * w + x0] = 1;
            size_t size = 0;
            int64_t sx = 0, sy = 0, red = 0;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                ++size;
                sx += p.x();
                sy += p.y();
                red += qRed(screen.pixel(p.x() * step, p.y() * step));
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || seen[size_t(q.y()) * w + q.x()] ||
                        !blue(q.x(), q.y()))
                        continue;
                    seen[size_t(q.y()) * w + q.x()] = 1;
                    todo.push_back(q);
                }
            }
            if (size > bestSize) {
                bestSize = size;
                const int64_t n = int64_t(size);
                best = DialogButton{QPoint(int(sx / n) * step, int(sy / n) * step), red / n < 100};
            }
        }
    return best;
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

// A teleprompter recording on `desktop`, whose portal runs: `approve`
// answers the desktop's question while the start waits for it (none where
// the desktop asks nothing). The movie shows the probe window's pattern,
// the pointer where it is and no island.
void recordsTheWindowAndThePointerAndNoIsland(WaylandDesktop& desktop,
                                              const std::function<void()>& approve = {}, int scale = 1) {
    auto probe = desktop.openProbe();
    // The window fills the output, whose width in points is its pixels over the scale.
    ASSERT_TRUE(probe && probe->waitMapped(1000 / scale)) << desktop.logTail();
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
    if (approve) {
        approve();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(desktop.moveTo(400, 700)) << desktop.problem();
    }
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
    EXPECT_EQ(testsupport::movieSize(*movie), std::to_string(WaylandDesktop::Width) + "x" + std::to_string(WaylandDesktop::Height));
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


TEST(WaylandScreenRecording, OnSwayTheMovieShowsTheWindowAndThePointerAndNoIsland) {
    WaylandDesktop desktop(Compositor::Sway);
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    ASSERT_TRUE(desktop.startPipeWire()) << desktop.problem();
    std::vector<std::unique_ptr<testsupport::DesktopProcess>> portal;
    ASSERT_TRUE(startPortal(desktop, portal)) << desktop.logTail();
    recordsTheWindowAndThePointerAndNoIsland(desktop);
}

// An output of two pixels a point: the movie has the output's pixels, and
// the island, twice as many pixels on the screen, is still left out.
TEST(WaylandScreenRecording, OnSwayAtTwiceTheScaleTheMovieHasEveryPixelAndNoIsland) {
    WaylandDesktop::Options options;
    options.scale = 2;
    WaylandDesktop desktop(Compositor::Sway, options);
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    ASSERT_TRUE(desktop.startPipeWire()) << desktop.problem();
    std::vector<std::unique_ptr<testsupport::DesktopProcess>> portal;
    ASSERT_TRUE(startPortal(desktop, portal)) << desktop.logTail();
    recordsTheWindowAndThePointerAndNoIsland(desktop, {}, 2);
}

// GNOME asks the person which screen to share before the cast starts: the
// test answers as a person does, pressing the dialog's Share button.
TEST(WaylandScreenRecording, OnMutterTheMovieShowsTheWindowAndThePointerAndNoIsland) {
    WaylandDesktop desktop(Compositor::Mutter);
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    ASSERT_TRUE(desktop.startPipeWire()) << desktop.problem();
    std::vector<std::unique_ptr<testsupport::DesktopProcess>> portal;
    ASSERT_TRUE(startGnomePortal(desktop, portal)) << desktop.logTail();
    recordsTheWindowAndThePointerAndNoIsland(desktop, [&] {
        std::optional<DialogButton> share;
        QImage shown;
        auto look = [&] {
            shown = desktop.screenshot();
            share = shareButton(shown);
        };
        EXPECT_TRUE(within(std::chrono::seconds(60), [&] {
            look();
            return share.has_value();
        })) << "no Share dialog\n" << desktop.logTail();
        if (!shown.isNull()) shown.save((desktop.logs() / "share-dialog.png").c_str());
        ASSERT_TRUE(share);
        if (!share->sensitive) {
            // No screen chosen yet: the person picks the list's one row,
            // centred below the dialog's header.
            // A press that only brings the dialog forward selects nothing:
            // as a person would, the test presses again.
            const int rowY = share->centre.y() + 154;
            EXPECT_TRUE(within(std::chrono::seconds(40), [&] {
                if (!desktop.click(WaylandDesktop::Width / 2, rowY)) return false;
                return within(std::chrono::seconds(2), [&] {
                    look();
                    return share && share->sensitive;
                });
            })) << "Share stays unavailable " << desktop.problem();
            if (!shown.isNull()) shown.save((desktop.logs() / "share-chosen.png").c_str());
            ASSERT_TRUE(share);
        }
        ASSERT_TRUE(desktop.click(share->centre.x(), share->centre.y())) << desktop.problem();
        EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
            look();
            return !share;
        })) << "the Share dialog stays";
    });
}

}  // namespace
