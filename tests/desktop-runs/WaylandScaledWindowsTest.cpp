// The application's X windows on Wayland desktops at twice the scale: the
// Settings window drawn with the output's pixels where the compositor lets
// X clients scale themselves (KWin), measured by its text's edges against
// the same window at 1x. sway 1.7 enlarges every X client's 1x picture; its
// figures are printed beside KWin's, and its screenshot kept.
#include <gtest/gtest.h>

#include "support/screen/WaylandDesktop.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include "desktop-runs/RunningApp.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runningapp::within;
using testsupport::Compositor;
using testsupport::WaylandDesktop;

// How text is drawn, from the steps between horizontal neighbours that are
// part of an edge (more than a faint change):
// - `steep`: the share of those steps that cross most of the way from
//   paper to ink in one pixel; a picture drawn with fewer pixels and
//   enlarged spreads each crossing over two, and this falls;
// - `paired`: the edge energy between pixels of one pair (x, x+1 with x
//   even from the window's left) over that across pairs, the smaller over
//   the larger; a picture of half the pixels doubled has no steps inside a
//   pair, and this is near 0.
struct Edges {
    double steep = 0, paired = 0;
    int steps = 0;
};

Edges edgesOf(const QImage& image) {
    Edges e;
    double inside = 0, across = 0;
    int steep = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x) {
            const int d = std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y)));
            if (d < 24) continue;
            ++e.steps;
            if (d > 120) ++steep;
            (x % 2 == 0 ? inside : across) += d;
        }
    if (e.steps) e.steep = double(steep) / e.steps;
    if (inside + across > 0) e.paired = std::min(inside, across) / std::max(inside, across);
    return e;
}

struct Opened {
    QImage window;
    Edges edges;
    std::string problem;
};

// Settings opened on `desktop` at the application's start, as a person
// opens it after the first launch: the middle of the screen, which its
// form covers, cut from a screenshot once drawn.
Opened settingsOn(WaylandDesktop& desktop, int scale, const std::string& name) {
    Opened opened;
    const auto settings = desktop.home() / ".config" / "velkanotch";
    fs::create_directories(settings);
    std::ofstream(settings / "app.velkanotch.velkanotch.json") << R"({"fullDiskAccessHelperShown": true})";
    for (const auto& path : {settings.parent_path(), settings, settings / "app.velkanotch.velkanotch.json"})
        if (::chown(path.c_str(), desktop.uid(), desktop.uid()) != 0) return {.problem = "chown"};
    const QImage before = desktop.screenshot();
    if (before.isNull()) return {.problem = desktop.problem()};
    const int side = 400 * scale;
    const QRect middle((before.width() - side) / 2, (before.height() - side) / 2, side, side);
    const auto socket = desktop.base() / "control" / "sim.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}, {"VELKA_LANG", "en"}};
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    runningapp::RunningApplication app(desktop.home(), socket, desktop.display(), env, "--show-settings",
                                       desktop.launcher());
    if (!runningapp::firstIslandState(socket, desktop.uid())) return {.problem = "no island: " + desktop.logTail()};
    QImage screen;
    const bool shown = within(30s, [&] {
        screen = desktop.screenshot();
        if (screen.isNull()) return false;
        int changed = 0;
        for (int y = middle.top(); y <= middle.bottom(); y += 4)
            for (int x = middle.left(); x <= middle.right(); x += 4)
                if (screen.pixel(x, y) != before.pixel(x, y)) ++changed;
        return changed > side * side / 16 / 2;
    });
    if (!shown) return {.problem = "no settings window: " + desktop.logTail()};
    // Drawn whole: the form's text is in by now.
    std::this_thread::sleep_for(2s);
    screen = desktop.screenshot();
    opened.window = screen.copy(middle);
    opened.edges = edgesOf(opened.window);
    if (const char* folder = std::getenv("VELKA_SNAPSHOT_DIR"))
        screen.save(QString(folder) + "/settings-" + QString::fromStdString(name) + ".png");
    return opened;
}

TEST(ScaledXWindows, SettingsIsDrawnWithTheOutputsPixelsOnKWinAtTwiceTheScale) {
    std::map<std::string, Edges> found;
    for (const auto& [compositor, scale, name] :
         std::vector<std::tuple<Compositor, int, std::string>>{{Compositor::KWin, 1, "kwin-1x"},
                                                               {Compositor::KWin, 2, "kwin-2x"},
                                                               {Compositor::Sway, 2, "sway-2x"}}) {
        WaylandDesktop desktop(compositor, {.scale = scale});
        if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
        const Opened opened = settingsOn(desktop, scale, name);
        ASSERT_EQ(opened.problem, "") << name;
        found[name] = opened.edges;
        std::cout << name << ": " << opened.window.width() << "x" << opened.window.height() << " steep "
                  << opened.edges.steep << " paired " << opened.edges.paired << " steps " << opened.edges.steps
                  << "\n";
    }
    const Edges one = found["kwin-1x"], two = found["kwin-2x"];
    EXPECT_GT(two.paired, 0.6) << "pairs of pixels drawn as one";
    EXPECT_GT(two.steep, 0.8 * one.steep) << "edges spread over two pixels";
}

}  // namespace
