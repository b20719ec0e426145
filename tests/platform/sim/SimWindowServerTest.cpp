/*
 * Exercises a simulated window server: the space shown on each display, the window list, the
 * spaces above the lock screen and the session's lock flag. The fixture joins the server to two
 * screens, a workspace with one launched app, and notifications on a virtual loop. Some tests call
 * the server directly. The others take a handler out of its control events, pass it a JSON request
 * and read the effect back from the server, the workspace or the notifications.
 */
#include "platform/sim/SimWindowServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace platform {
namespace {

using Json = nlohmann::json;

// Display 1 comes from the default model, 1512 x 982 points, and display 2 starts at x 1512,
// directly to its right. The player is launched but not frontmost, which the bad-request test
// relies on.
struct SimWindowServerTest : testing::Test {
    SimWindowServerTest() {
        screens.addScreen(SimScreens::externalDisplay(2, {1512, 0, 1920, 1080}));
        player = workspace.launch({0, "com.example.player", "Player"});
    }

    // Returns the handler by value, so a test can keep it after the search. An unknown name
    // records a failure and yields a default handler, as FAIL would not compile in a function that
    // returns a value.
    SimControl::Handler handler(const std::string& name) {
        for (auto& event : windowServer.controlEvents(screens, workspace, notifications))
            if (event.name == name) return event.handler;
        ADD_FAILURE() << "no event " << name;
        return {};
    }

    rt::VirtualLoop loop;
    SimScreens screens{SimHardwareModel::defaultModel()};
    SimWindowServer windowServer{&screens};
    SimWorkspace workspace;
    SimDistributedNotifications notifications{loop};
    int player = 0;
};

TEST_F(SimWindowServerTest, SpacesFollowTheAttachedScreensUntilOverridden) {
    windowServer.setCurrentSpaceType(SimScreens::displayUUID(2),
                                     SimWindowServer::fullscreenSpaceType);
    EXPECT_EQ(windowServer.managedDisplaySpaces(),
              (std::vector<DisplaySpaces>{{SimScreens::displayUUID(1), 0},
                                          {SimScreens::displayUUID(2), 4}}));
    // Nothing here tells the server about the removal, yet display 2's entry goes, although its
    // type was set by hand.
    screens.removeScreen(2);
    EXPECT_EQ(windowServer.managedDisplaySpaces(),
              (std::vector<DisplaySpaces>{{SimScreens::displayUUID(1), 0}}));

    // An override of nullopt makes the whole list unavailable; the next one gives a list whose
    // single entry has no display identifier. Clearing the override brings back the list that
    // follows the screens, now display 1 alone.
    windowServer.overrideManagedDisplaySpaces(std::nullopt);
    EXPECT_FALSE(windowServer.managedDisplaySpaces());
    windowServer.overrideManagedDisplaySpaces(std::vector<DisplaySpaces>{{std::nullopt, 4}});
    EXPECT_EQ(windowServer.managedDisplaySpaces(), (std::vector<DisplaySpaces>{{std::nullopt, 4}}));
    windowServer.clearManagedDisplaySpacesOverride();
    EXPECT_EQ(windowServer.managedDisplaySpaces()->size(), 1u);
}

TEST_F(SimWindowServerTest, WindowsAreListedFrontToBack) {
    const int64_t back = windowServer.addWindow(player, {0, 0, 10, 10});
    const int64_t front = windowServer.addWindow(player, {0, 0, 20, 20}, 3);
    ASSERT_EQ(windowServer.onScreenWindows()->size(), 2u);
    EXPECT_EQ(windowServer.onScreenWindows()->at(0),
              (WindowInfo{front, player, 3, rt::Rect{0, 0, 20, 20}}));
    EXPECT_EQ(windowServer.onScreenWindows()->at(1).number, back);
    EXPECT_TRUE(windowServer.removeWindow(front));
    EXPECT_FALSE(windowServer.removeWindow(front));
    // An unavailable list reads as no value, which callers must tell apart from an empty list.
    windowServer.setWindowListAvailable(false);
    EXPECT_FALSE(windowServer.onScreenWindows());
}

TEST_F(SimWindowServerTest, SpaceFunctionsRefuseAForeignConnectionAndUnknownSpaces) {
    auto functions = windowServer.lockScreenSpaceFunctions();
    ASSERT_TRUE(functions.opened);
    const int32_t connection = functions.connection();
    // A refused create returns 0, not the failure code of the other functions, so 0 can't serve as
    // a space's id.
    EXPECT_EQ(functions.create(connection + 1, 1, 0), 0);
    const int32_t id = functions.create(connection, 1, 0);
    ASSERT_NE(id, 0);
    // Only one space exists, so id + 1 names none. A list holding one unknown space is refused
    // whole: the known one stays hidden, as the comparison below checks.
    EXPECT_EQ(functions.setLevel(connection, id + 1, 400), SimWindowServer::failure);
    EXPECT_EQ(functions.show(connection, {id, id + 1}), SimWindowServer::failure);
    EXPECT_EQ(functions.add(connection, id + 1, {7}, 7), SimWindowServer::failure);
    EXPECT_EQ(windowServer.spaces(), (std::vector<SimWindowServer::Space>{{id, 0, false, {}}}));

    // A window is above the lock screen only in a shown space above its level.
    EXPECT_EQ(functions.add(connection, id, {7}, 7), SimWindowServer::success);
    EXPECT_FALSE(windowServer.isAboveLockScreen(7));
    functions.setLevel(connection, id, 400);
    EXPECT_FALSE(windowServer.isAboveLockScreen(7));
    functions.show(connection, {id});
    EXPECT_TRUE(windowServer.isAboveLockScreen(7));
    EXPECT_EQ(functions.remove(connection, {7}, {id}), SimWindowServer::success);
    EXPECT_FALSE(windowServer.spaceOf(7));
}

TEST_F(SimWindowServerTest, FullscreenEventCoversADisplayWithTheFrontmostAppOrItsSpace) {
    auto fullscreen = handler("fullscreen");
    workspace.setFrontmost(player);
    // The window's y is counted down from the top of display 1: 982 - (0 + 1080) = -98.
    Json reply = fullscreen(Json::parse(R"({"event":"fullscreen","on":true,"display":2})"));
    ASSERT_EQ(windowServer.onScreenWindows()->size(), 1u);
    const auto window = windowServer.onScreenWindows()->front();
    EXPECT_EQ(reply["window"], window.number);
    // The laptop is 982 points tall, the external display 1080: it reaches
    // 98 points above the window server's origin.
    EXPECT_EQ(window, (WindowInfo{window.number, player, 0, rt::Rect{1512, -98, 1920, 1080}}));

    // A pid in the request wins over the frontmost app and need not belong to a launched one.
    // Without a display the window covers display 1, and it is listed before the one on display 2.
    fullscreen(Json::parse(R"({"event":"fullscreen","on":true,"pid":777})"));
    EXPECT_EQ(windowServer.onScreenWindows()->front().ownerPID, 777);
    EXPECT_EQ(windowServer.onScreenWindows()->front().bounds, (rt::Rect{0, 0, 1512, 982}));
    fullscreen(Json::parse(R"({"event":"fullscreen","on":false})"));
    fullscreen(Json::parse(R"({"event":"fullscreen","on":false,"display":2})"));
    EXPECT_TRUE(windowServer.onScreenWindows()->empty());

    // A space coming and going is announced, so watchers follow at once.
    int spaceChanges = 0;
    // The count is read right after each request with no loop run between, so the announcement has
    // to arrive within the handler's call.
    auto watching = workspace.activeSpaceDidChange().sink([&](rt::Unit) { ++spaceChanges; });
    fullscreen(Json::parse(R"({"event":"fullscreen","on":true,"space":true})"));
    EXPECT_TRUE(windowServer.onScreenWindows()->empty());
    EXPECT_EQ(windowServer.managedDisplaySpaces()->at(0).currentSpaceType, 4);
    EXPECT_EQ(spaceChanges, 1);
    fullscreen(Json::parse(R"({"event":"fullscreen","on":false})"));
    EXPECT_EQ(windowServer.managedDisplaySpaces()->at(0).currentSpaceType, 0);
    EXPECT_EQ(spaceChanges, 2);
}

TEST_F(SimWindowServerTest, ABadFullscreenRequestChangesNothing) {
    auto fullscreen = handler("fullscreen");
    // The large pid is 2 to the power 32, which would become 0 if narrowed to 32 bits, so the
    // range must be checked first. Display 3 is not attached, and the number 1 does not pass for a
    // boolean.
    const std::vector<const char*> requests = {
        R"({"event":"fullscreen"})",
        R"({"event":"fullscreen","on":"yes"})",
        R"({"event":"fullscreen","on":true,"display":3})",
        R"({"event":"fullscreen","on":true,"display":0})",
        R"({"event":"fullscreen","on":true,"pid":0})",
        R"({"event":"fullscreen","on":true,"pid":4294967296})",
        R"({"event":"fullscreen","on":true,"space":1})",
        R"({"event":"fullscreen","on":true})",  // no pid and nothing frontmost
    };
    for (const char* request : requests) {
        EXPECT_THROW(fullscreen(Json::parse(request)), SimControl::BadRequest) << request;
        EXPECT_TRUE(windowServer.onScreenWindows()->empty()) << request;
        EXPECT_EQ(windowServer.managedDisplaySpaces()->at(0).currentSpaceType, 0) << request;
    }
}

TEST_F(SimWindowServerTest, LockEventsSetTheSessionFlagAndPostTheNotification) {
    std::vector<std::string> heard;
    auto locked = notifications.observe("com.apple.screenIsLocked").sink([&](auto&) {
        heard.push_back("locked");
    });
    auto unlocked = notifications.observe("com.apple.screenIsUnlocked").sink([&](auto&) {
        heard.push_back("unlocked");
    });
    EXPECT_FALSE(windowServer.sessionScreenIsLocked());
    handler("lock")(Json::parse(R"({"event":"lock"})"));
    EXPECT_EQ(windowServer.sessionScreenIsLocked(), true);
    // The flag is read before the loop runs, so the handler itself must have set it. The loop then
    // gets a turn after each event, so that both notifications are heard, in order, before the
    // comparison.
    loop.runPending();
    handler("unlock")(Json::parse(R"({"event":"unlock"})"));
    EXPECT_EQ(windowServer.sessionScreenIsLocked(), false);
    loop.runPending();
    EXPECT_EQ(heard, (std::vector<std::string>{"locked", "unlocked"}));
}

}  // namespace
}  // namespace platform
