/*
 * Checks how simulated displays are built from a hardware model, how the list of them changes, and
 * who is told. A model with a notch splits the top of its main display into a left and a right
 * area, and the tests recompute the notch from those. The same list is then driven by direct
 * calls, by the control event and by Qt's primary screen. The change signal is counted throughout,
 * because a request that changes nothing must not fire it.
 */
#include "platform/sim/SimScreens.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/PrimaryDisplayFollower.h"
#include "platform/sim/SimSystemInfo.h"
#include "support/GuiApp.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using Json = nlohmann::json;

// An unknown id fails the test but still returns a usable reference, since a function with a
// return value cannot use ASSERT.
const SimHardwareModel& model(std::string_view id) {
    const auto* found = SimHardwareModel::find(id);
    EXPECT_NE(found, nullptr) << id;
    return found ? *found : SimHardwareModel::defaultModel();
}

TEST(SimScreensTest, MainDisplayCarriesTheModelsNotchAtItsTopCentre) {
    struct Row {
        const char* model;
        rt::Rect frame;
        double scale;
        std::optional<rt::Rect> left, right;
        double safeArea;
        bool builtIn;
        double menuBar;
    };
    // The origin is at the bottom left, so the areas beside the notch start at the height less 32:
    // 982 - 32 = 950. Their widths leave 185 for the notch: 1512 - 2 * 663.5.
    const std::vector<Row> rows = {
        {"Mac14,9",
         {0, 0, 1512, 982},
         2,
         rt::Rect{0, 950, 663.5, 32},
         rt::Rect{848.5, 950, 663.5, 32},
         32,
         true,
         32},
        // A real display of another size keeps the notch's size, centred.
        {"Mac14,9",
         {0, 0, 1920, 1080},
         1,
         rt::Rect{0, 1048, 867.5, 32},
         rt::Rect{1052.5, 1048, 867.5, 32},
         32,
         true,
         32},
        {"Mac14,10",
         {0, 0, 1728, 1117},
         2,
         rt::Rect{0, 1085, 771.5, 32},
         rt::Rect{956.5, 1085, 771.5, 32},
         32,
         true,
         32},
        {"Mac14,13", {0, 0, 2560, 1440}, 2, std::nullopt, std::nullopt, 0, false, 24},
        // Narrower than the notch: nowhere to put one.
        {"Mac14,9", {0, 0, 160, 100}, 1, std::nullopt, std::nullopt, 0, true, 24},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " " + std::to_string(row.frame.width));
        const Screen screen = SimScreens::mainDisplay(model(row.model), row.frame, row.scale);
        EXPECT_EQ(screen.displayID, 1u);
        EXPECT_EQ(screen.frame, row.frame);
        EXPECT_EQ(screen.backingScaleFactor, row.scale);
        EXPECT_EQ(screen.auxiliaryTopLeftArea, row.left);
        EXPECT_EQ(screen.auxiliaryTopRightArea, row.right);
        EXPECT_EQ(screen.safeAreaTopInset, row.safeArea);
        EXPECT_EQ(screen.builtIn, row.builtIn);
        // The menu bar is taken off the top, so the origin stays at 0 and only the height shrinks:
        // 982 - 32 = 950 with a notch, 1440 - 24 = 1416 without.
        EXPECT_EQ(screen.visibleFrame,
                  (rt::Rect{0, 0, row.frame.width, row.frame.height - row.menuBar}));
        EXPECT_EQ(screen.uuid, SimScreens::displayUUID(1));
        EXPECT_EQ(SimScreens({screen}).statusBarThickness(), row.menuBar);
        if (row.left) {  // what the island's layout derives from the two areas
            const double notch = row.frame.width - row.left->width - row.right->width;
            EXPECT_EQ(notch, 185);
            // The notch is centred when the left area's edge plus half the notch meets the middle:
            // 663.5 + 92.5 = 756, half of 1512.
            EXPECT_EQ(row.left->maxX() + notch / 2, row.frame.midX());
        }
    }
    EXPECT_NE(SimScreens::displayUUID(1), SimScreens::displayUUID(2));
    // The identifier depends on the display number and is the same on repeated calls.
    EXPECT_EQ(SimScreens::displayUUID(2), SimScreens::displayUUID(2));
}

// The screens and the system information must settle on the same model, or the notch would not
// match the hardware the application reads. Both are compared with one expected id per row.
TEST(SimScreensTest, OneModelChoiceForScreensAndSystemInfo) {
    struct Row {
        std::optional<std::string> variable;
        std::string expected;
        bool notch;
    };
    const std::vector<Row> rows = {
        {std::nullopt, "Mac14,9", true},
        {"Mac14,10", "Mac14,10", true},
        {"Mac14,13", "Mac14,13", false},
        {"Mac99,1", "Mac14,9", true},  // unknown: the default
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable.value_or("(unset)"));
        testsupport::ScopedEnv variable("VELKA_SIM_MODEL", row.variable);
        const auto& chosen = SimHardwareModel::fromEnvironment(
            [](std::string_view name) -> std::optional<std::string> {
                // getenv needs a terminated string, which a string_view does not promise, hence
                // the copy.
                const char* value = std::getenv(std::string(name).c_str());
                // An unset variable gives a null pointer, and a std::string must not be built from
                // one.
                return value ? std::optional<std::string>(value) : std::nullopt;
            });
        EXPECT_EQ(chosen.id, row.expected);
        EXPECT_EQ(SimSystemInfo(SimSystemInfo::forThisProcess()).hardwareModel(), row.expected);
        SimScreens screens(chosen);
        EXPECT_EQ(screens.mainScreen()->auxiliaryTopLeftArea.has_value(), row.notch);
        EXPECT_EQ(screens.mainScreen()->frame.size(), chosen.defaultScreenSize);
    }
}

TEST(SimScreensTest, ChangesFireOnceAfterTheListChanged) {
    SimScreens screens(SimHardwareModel::defaultModel());
    std::vector<size_t> seen;  // the list's size as a subscriber sees it
    // Recording the size inside the callback proves the order: a signal sent before the list was
    // updated would record the old size.
    auto sub = screens.didChangeScreenParameters().sink(
        [&](rt::Unit) { seen.push_back(screens.screens().size()); });

    // x = 1512 puts the new display against the right edge of the default main display, which is
    // 1512 wide.
    screens.addScreen(SimScreens::externalDisplay(screens.nextDisplayID(), {1512, 0, 1920, 1080}));
    EXPECT_EQ(seen, std::vector<size_t>{2});
    EXPECT_EQ(screens.screens()[1].displayID, 2u);
    EXPECT_EQ(screens.nextDisplayID(), 3u);

    screens.setScreens(screens.screens());  // equal: nothing changed
    // Display 9 does not exist: the call answers false and no signal follows.
    EXPECT_FALSE(screens.removeScreen(9));
    EXPECT_EQ(seen, std::vector<size_t>{2});

    // The key screen decides the main screen; it is no arrangement change.
    screens.setKeyScreen(2);
    EXPECT_EQ(screens.mainScreen()->displayID, 2u);
    // Without a key screen, the first display in the list is the main one again.
    screens.setKeyScreen(std::nullopt);
    EXPECT_EQ(screens.mainScreen()->displayID, 1u);
    EXPECT_EQ(seen, std::vector<size_t>{2});

    // A model change rebuilds the main display at its frame and scale.
    screens.setMainGeometry({0, 0, 1800, 1169}, 1.5);
    screens.setModel(model("Mac14,13"));
    // The geometry and the model were set in two calls, so there are two further signals, both
    // with two displays still listed.
    EXPECT_EQ(seen, (std::vector<size_t>{2, 2, 2}));
    EXPECT_EQ(screens.screens()[0],
              SimScreens::mainDisplay(model("Mac14,13"), {0, 0, 1800, 1169}, 1.5));
    EXPECT_EQ(screens.statusBarThickness(), 24);

    EXPECT_TRUE(screens.removeScreen(1));
    // With display 1 gone, the remaining display becomes the main one and keeps its number.
    EXPECT_EQ(screens.mainScreen()->displayID, 2u);
    screens.setScreens({});
    // An empty list is allowed and has no main screen, so callers must check the result before
    // using it.
    EXPECT_FALSE(screens.mainScreen());
    EXPECT_EQ(seen, (std::vector<size_t>{2, 2, 2, 1, 0}));
}

// Members are initialised in the order they are declared: the handler is given the address of
// system, and the subscription uses screens and changes, so those must come first.
struct ControlTest : testing::Test {
    SimScreens screens{SimHardwareModel::defaultModel()};
    SimSystemInfo system;
    SimControl::Handler handler = screens.controlEvents(&system).front().handler;
    int changes = 0;
    rt::Subscription counting =
        screens.didChangeScreenParameters().sink([&](rt::Unit) { ++changes; });
};

TEST_F(ControlTest, AddsResizesRemovesAndChangesTheModelInOneChange) {
    EXPECT_EQ(screens.controlEvents().front().name, "screens");
    // No position is given, so the new display goes to the right of the main one at x = 1512, and
    // its scale defaults to 1.
    Json reply = handler(Json::parse(R"({"event":"screens","add":{"width":1920,"height":1080}})"));
    ASSERT_EQ(screens.screens().size(), 2u);
    EXPECT_EQ(screens.screens()[1], SimScreens::externalDisplay(2, {1512, 0, 1920, 1080}, 1));
    EXPECT_EQ(reply["screens"][1]["display"], 2);
    EXPECT_EQ(reply["screens"][1]["frame"], Json::parse("[1512,0,1920,1080]"));

    handler(
        Json::parse(R"({"event":"screens","model":"Mac14,13","width":1600,"scale":1,"remove":2})"));
    // The add was the first change. Four fields in one request make just one more, so a subscriber
    // does not see a half-applied arrangement.
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(screens.screens().size(), 1u);
    // The request left the height out, so it stays at 982 while the width becomes 1600.
    EXPECT_EQ(screens.screens()[0],
              SimScreens::mainDisplay(model("Mac14,13"), {0, 0, 1600, 982}, 1));
    EXPECT_EQ(screens.model().id, "Mac14,13");
    // The handler also passes the new model to the system information it was created with.
    EXPECT_EQ(system.hardwareModel(), "Mac14,13");
}

TEST_F(ControlTest, ABadRequestChangesNothing) {
    // Covers an unknown model, wrong types, sizes out of range, removal of a display that is not
    // there, and an incomplete or malformed add.
    const std::vector<const char*> requests = {
        R"({"event":"screens","model":"Mac99,1"})",
        R"({"event":"screens","model":7})",
        R"({"event":"screens","width":-5})",
        R"({"event":"screens","width":1e9})",
        R"({"event":"screens","scale":"2"})",
        R"({"event":"screens","remove":3})",
        R"({"event":"screens","remove":-1})",
        R"({"event":"screens","remove":1.5})",
        R"({"event":"screens","add":{"width":800}})",
        R"({"event":"screens","add":[800,600]})",
        R"({"event":"screens","add":{"width":800,"height":600,"x":"left"}})",
        // A good part does not pass with a bad one.
        R"({"event":"screens","model":"Mac14,13","add":{"width":0,"height":600}})",
    };
    const auto before = screens.screens();
    // The list is compared after each request, so a partial change is pinned to the request that
    // caused it.
    for (const char* request : requests) {
        EXPECT_THROW(handler(Json::parse(request)), SimControl::BadRequest) << request;
        EXPECT_EQ(screens.screens(), before) << request;
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(screens.model().id, "Mac14,9");
    // The last request named a valid model beside a bad add; neither the screens nor the system
    // information took it.
    EXPECT_EQ(system.hardwareModel(), "Mac14,9");
}

TEST(PrimaryDisplayFollowerTest, MainDisplayTakesQtsPrimaryScreen) {
    // Qt has no screens until a QGuiApplication exists, so this must come before primaryScreen().
    testsupport::guiApp();
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);

    SimScreens screens(model("Mac14,13"));
    screens.addScreen(SimScreens::externalDisplay(2, {-800, 0, 800, 600}));
    // Constructing the follower is enough: the main display is expected to have Qt's size with no
    // event processed in between.
    PrimaryDisplayFollower follower(screens);
    const QRect geometry = primary->geometry();
    // Only the size is taken from Qt; the main display's origin stays at 0, 0.
    const rt::Rect frame{0, 0, static_cast<double>(geometry.width()),
                         static_cast<double>(geometry.height())};
    ASSERT_EQ(screens.screens().size(), 2u);
    EXPECT_EQ(screens.screens()[0],
              SimScreens::mainDisplay(model("Mac14,13"), frame, primary->devicePixelRatio()));
    // The external display added earlier keeps its place in the list when the main one is
    // replaced.
    EXPECT_EQ(screens.screens()[1].displayID, 2u);
}

}  // namespace
}  // namespace platform
