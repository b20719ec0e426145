/*
 * Checks how monitors, the font resolution and the work area of an X server become screens with
 * frames in points and y up. The static functions of X11Screens are tried first on plain values,
 * with no server. The fixture then reads a private Xvfb, where a second client changes monitors
 * and root properties as another program would. Those changes arrive through the loop, so a test
 * waits for the new state with runUntil before it checks what follows from it. Where Xvfb is
 * missing the server tests are skipped.
 */
#include "platform/desktop/x11/X11Screens.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/desktop/x11/X11Connection.h"
#include "rt/VirtualLoop.h"
#include "support/screen/PrivateXServer.h"
#include "support/screen/X11Client.h"

namespace platform {
namespace {

using Monitor = X11Screens::Monitor;

// One case for arrange. The input rectangles are pixels with y down, the expected ones points with
// y up. The test indexes both expected lists alike, so a row needs as many visible frames as
// frames.
struct ArrangeRow {
    const char* name;
    // Each monitor gives its name, whether it is flagged primary, its pixel rectangle and its id,
    // in that order.
    std::vector<Monitor> monitors;
    double scale;
    // Without a work area the visible frame equals the whole frame.
    std::optional<PixelRect> workArea;
    // Expected frames and visible frames, in the order of the screens.
    std::vector<rt::Rect> frames;
    std::vector<rt::Rect> visible;
};

class Arrange : public testing::TestWithParam<ArrangeRow> {};

// In points, y is the primary's height less the monitor's top and its height. For the 3840 by 2160
// monitor at scale 2 that is 900 - 0 - 1080 = -180. The list puts the primary first, whatever its
// place in the input.
TEST_P(Arrange, FramesAreTheToolkitsPointsTurnedUpAboutThePrimary) {
    const auto& row = GetParam();
    const auto screens = X11Screens::arrange(row.monitors, row.scale, row.workArea);
    // Must stop the test on a mismatch, since the loop indexes the expected rows by the screens'
    // count.
    ASSERT_EQ(screens.size(), row.frames.size());
    for (size_t i = 0; i < screens.size(); ++i) {
        EXPECT_EQ(screens[i].frame, row.frames[i]) << i;
        // A panel at the top takes from the height and leaves y alone: a work area starting at
        // pixel 64 at scale 2 takes 32 points, so 900 becomes 868.
        EXPECT_EQ(screens[i].visibleFrame, row.visible[i]) << i;
        EXPECT_EQ(screens[i].backingScaleFactor, row.scale);
        EXPECT_EQ(screens[i].safeAreaTopInset, 0);
        EXPECT_FALSE(screens[i].auxiliaryTopLeftArea);
    }
}

// In the row at twice the scale the second monitor keeps its full visible width of 1920. The work
// area must therefore be compared with it in pixels: halved, the area would end at x 3360, short
// of the monitor's right edge at 4800 points. The row's name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    X11Screens, Arrange,
    testing::Values(
        ArrangeRow{"OneMonitorUnderAPanel",
                   {{"HDMI-1", false, {0, 0, 1920, 1080}, 7}},
                   1,
                   PixelRect{0, 32, 1920, 1048},
                   {{0, 0, 1920, 1080}},
                   {{0, 0, 1920, 1048}}},
        // The second monitor flagged primary comes first and is the origin
        // of y; the other hangs lower, so its top is below the primary's.
        ArrangeRow{"PrimaryOnTheRightAndATallerLeft",
                   {{"DP-1", false, {0, 0, 1080, 1920}, 3}, {"eDP-1", true, {1080, 840, 1920, 1080}, 4}},
                   1,
                   std::nullopt,
                   {{1080, -840, 1920, 1080}, {0, -840, 1080, 1920}},
                   {{1080, -840, 1920, 1080}, {0, -840, 1080, 1920}}},
        // The toolkit keeps each monitor's corner and halves its size.
        ArrangeRow{"TwiceTheScale",
                   {{"eDP-1", true, {0, 0, 2880, 1800}, 1}, {"DP-2", false, {2880, 0, 3840, 2160}, 2}},
                   2,
                   PixelRect{0, 64, 6720, 2096},
                   {{0, 0, 1440, 900}, {2880, -180, 1920, 1080}},
                   {{0, 0, 1440, 868}, {2880, -180, 1920, 1048}}},
        ArrangeRow{"NoMonitors", {}, 1, std::nullopt, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's ids pass through unchanged, while the uuid is derived from the connector's name, so
// it can be worked out again from the name alone. Its 36 characters are the usual text form, 32
// hex digits and four hyphens.
TEST(X11ScreensRules, PrimaryFirstIdsNamesAndPanels) {
    const auto screens = X11Screens::arrange(
        {{"HDMI-1", false, {0, 0, 800, 600}, 11}, {"eDP-1", false, {800, 0, 800, 600}, 12}}, 1, std::nullopt);
    ASSERT_EQ(screens.size(), 2u);
    // Nothing flagged: the server's first is the primary.
    EXPECT_EQ(screens[0].displayID, 11u);
    EXPECT_FALSE(screens[0].builtIn);
    EXPECT_TRUE(screens[1].builtIn) << "eDP is the computer's own panel";
    EXPECT_EQ(screens[0].uuid, X11Screens::monitorUUID("HDMI-1"));
    EXPECT_NE(screens[0].uuid, screens[1].uuid);
    EXPECT_EQ(screens[0].uuid->size(), 36u);
}

// Each row runs its text through fontResolution and the result through scaleFor. 96 dpi is scale
// 1, so 144 gives 1.5, which the Round policy takes to 2. A factor that is not a number is
// ignored, and the 192 dpi beside it still gives 2.
TEST(X11ScreensRules, ScaleFollowsTheFontResolutionAndTheToolkitsVariables) {
    struct Row {
        const char* resources;
        std::map<std::string, std::string> environment;
        double scale;
    };
    // The resource must match by its whole name: neither a wildcard entry nor the longer Xft.dpix
    // counts as Xft.dpi. Blanks or a tab after the colon are skipped, and the last line needs no
    // newline.
    const Row rows[] = {
        {"", {}, 1},
        {"Xft.dpi:\t96\n", {}, 1},
        {"Xcursor.size: 24\nXft.dpi:\t192\nXft.antialias: 1\n", {}, 2},
        {"Xft.dpi: 144", {}, 1.5},
        {"Xft.dpi: 144", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Round"}}, 2},
        {"Xft.dpi: 192", {{"QT_ENABLE_HIGHDPI_SCALING", "0"}}, 1},
        {"Xft.dpi: 96", {{"QT_SCALE_FACTOR", "1.25"}}, 1.25},
        {"Xft.dpi: 192", {{"QT_SCALE_FACTOR", "junk"}}, 2},
        // Out of range or not a number: no resolution.
        {"Xft.dpi: 100000", {}, 1},
        {"Xft.dpi: 96x", {}, 1},
        {"Xft.dpi: nan", {}, 1},
        {"*dpi: 192\nXft.dpix: 192", {}, 1},
        // The last setting wins.
        {"Xft.dpi: 192\nXft.dpi: 96", {}, 1},
    };
    for (const auto& row : rows) {
        // Stands in for the process's environment, so variables set where the tests run cannot
        // change a row. The map needs a std::string key, hence the copy of the name.
        auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            auto it = row.environment.find(std::string(name));
            if (it == row.environment.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_DOUBLE_EQ(X11Screens::scaleFor(X11Screens::fontResolution(row.resources), lookup), row.scale)
            << row.resources;
    }
}

// The server's own answers, read through a connection of the test's loop.
class X11ScreensServer : public testing::Test {
protected:
    // The order matters: the connection comes before the screens that read through it, and the
    // sink is in place before the loop first runs, so the first arrangement is counted too. A skip
    // or a failed assertion here keeps the test's body from running.
    void SetUp() override {
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
        x = X11Connection::open(loop, server.display().c_str());
        ASSERT_TRUE(x);
        // Finds no variable at all, so the scale depends only on what the server's resources say.
        screens = std::make_unique<X11Screens>(*x, [](std::string_view) { return std::nullopt; });
        changes = screens->didChangeScreenParameters().sink([this](const rt::Unit&) { ++changeCount; });
        // The list stays empty until the loop has handled the server's answers.
        ASSERT_TRUE(loop.runUntil([&] { return !screens->screens().empty(); }));
    }
    std::vector<rt::Rect> frames() const {
        std::vector<rt::Rect> out;
        for (const auto& s : screens->screens()) out.push_back(s.frame);
        return out;
    }

    // Members are destroyed in reverse order: the subscription and the screens go before the
    // connection they use, and the loop goes last.
    rt::VirtualLoop loop;
    testsupport::PrivateXServer server{1600, 900};
    std::unique_ptr<X11Connection> x;
    std::unique_ptr<X11Screens> screens;
    rt::Subscription changes;
    int changeCount = 0;
};

TEST_F(X11ScreensServer, FollowsMonitorsAddedAndRemovedAndThePrimary) {
    EXPECT_EQ(frames(), (std::vector<rt::Rect>{{0, 0, 1600, 900}}));
    EXPECT_EQ(changeCount, 1) << "the first arrangement is announced";
    EXPECT_EQ(screens->mainScreen(), screens->screens().front());
    EXPECT_EQ(screens->statusBarThickness(), 24) << "no panel leaves a band";

    testsupport::X11Client other(server.display());
    ASSERT_TRUE(other);
    other.setMonitor("LEFT", 0, 0, 800, 900, false);
    other.setMonitor("RIGHT", 800, 0, 800, 900, true);
    // Three, because the two new monitors join the one the output already had.
    ASSERT_TRUE(loop.runUntil([&] { return screens->screens().size() == 3; }));
    const auto all = screens->screens();
    EXPECT_EQ(all[0].frame, (rt::Rect{800, 0, 800, 900})) << "the primary comes first";
    EXPECT_EQ(all[0].uuid, X11Screens::monitorUUID("RIGHT"));
    // Taken after the additions have arrived, so any further count comes from the removal.
    const int before = changeCount;

    other.deleteMonitor("RIGHT");
    ASSERT_TRUE(loop.runUntil([&] { return screens->screens().size() == 2; }));
    EXPECT_GT(changeCount, before);
    for (const auto& s : screens->screens()) EXPECT_NE(s.uuid, X11Screens::monitorUUID("RIGHT"));
}

// With 192 dpi the scale is 2, and the 1600 by 900 pixels become 800 by 450 points without any
// change to the monitor itself.
TEST_F(X11ScreensServer, ScaleAndWorkAreaFollowTheRootsProperties) {
    testsupport::X11Client other(server.display());
    ASSERT_TRUE(other);
    other.setResources("Xft.dpi:\t192\n");
    ASSERT_TRUE(loop.runUntil([&] { return screens->scale() == 2; }));
    EXPECT_EQ(frames(), (std::vector<rt::Rect>{{0, 0, 800, 450}}));
    // This conversion only divides by the scale and keeps y counted from the top: 60 becomes 30.
    // Turned up, the same rectangle would start at 450 - 30 - 420 = 0.
    EXPECT_EQ(screens->windowServerRect({0, 60, 1600, 840}), (rt::Rect{0, 30, 800, 420}));

    // A panel of 64 pixels at the top: the menu bar's band.
    other.setCardinals(other.root(), "_NET_WORKAREA", {0, 64, 1600, 836});
    ASSERT_TRUE(loop.runUntil([&] { return screens->statusBarThickness() == 32; }));
    EXPECT_EQ(screens->screens().front().visibleFrame, (rt::Rect{0, 0, 800, 418}));
    // A thin strip of 20 pixels (10 points) is no menu bar: the band keeps
    // the height the island at rest is drawn for.
    other.setCardinals(other.root(), "_NET_WORKAREA", {0, 20, 1600, 880});
    // Waits on the visible height, 880 pixels or 440 points, since that shows the new work area
    // has been read before the thickness is checked.
    ASSERT_TRUE(loop.runUntil([&] { return screens->screens().front().visibleFrame.height == 440; }));
    EXPECT_EQ(screens->statusBarThickness(), X11Screens::defaultStatusBarThickness);
}

TEST_F(X11ScreensServer, TheKeyWindowsScreenIsTheMainOne) {
    testsupport::X11Client other(server.display());
    other.setMonitor("LEFT", 0, 0, 800, 900, true);
    other.setMonitor("RIGHT", 800, 0, 800, 900, false);
    ASSERT_TRUE(loop.runUntil([&] { return screens->screens().size() == 3; }));
    std::optional<std::pair<int32_t, int32_t>> centre;
    // The lambda captures the variable by reference, so assigning it below changes the answer with
    // no event and no turn of the loop. While it is empty the primary is the main screen.
    screens->keyWindowCentre = [&] { return centre; };
    EXPECT_EQ(screens->mainScreen()->uuid, X11Screens::monitorUUID("LEFT"));
    // At x 1200 the centre lies within RIGHT, which spans 800 to 1600.
    centre = std::pair<int32_t, int32_t>{1200, 400};
    EXPECT_EQ(screens->mainScreen()->uuid, X11Screens::monitorUUID("RIGHT"));
}

// Losing the connection must not empty the list: whoever asks later still finds the one screen
// last known.
TEST(X11ScreensLost, AServerThatGoesAwayLeavesTheLastArrangement) {
    rt::VirtualLoop loop;
    // Held by pointer so that the test can end the server midway while the connection and the
    // screens live on.
    auto server = std::make_unique<testsupport::PrivateXServer>(640, 480);
    if (server->display().empty()) GTEST_SKIP() << "no Xvfb";
    auto x = X11Connection::open(loop, server->display().c_str());
    ASSERT_TRUE(x);
    X11Screens screens(*x, [](std::string_view) { return std::nullopt; });
    ASSERT_TRUE(loop.runUntil([&] { return !screens.screens().empty(); }));
    bool lost = false;
    auto sub = x->lost().sink([&](const rt::Unit&) { lost = true; });
    server.reset();
    ASSERT_TRUE(loop.runUntil([&] { return lost; }));
    EXPECT_TRUE(x->isLost());
    EXPECT_EQ(screens.screens().size(), 1u);
    // Runs whatever is still queued, with the connection already lost and both objects still
    // alive.
    loop.runPending();
}

}  // namespace
}  // namespace platform
