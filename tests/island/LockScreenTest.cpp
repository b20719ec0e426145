/*
 * Covers the two halves of showing a window over the lock screen: learning that the screen is
 * locked, and moving windows into a space above it. The monitor reads the session once when built
 * and then follows notifications, which arrive when the virtual loop runs. The space makes its
 * window server space on the first lift and keeps it for later ones. Both run against a simulated
 * window server, whose records of spaces, windows and calls the tests read back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/LogTail.h"
#include "island/LockScreenSpace.h"
#include "island/ScreenLockMonitor.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimWindowServer.h"
#include "rt/VirtualLoop.h"

namespace island {
namespace {

using platform::SimWindowServer;
using SpaceFunction = SimWindowServer::SpaceFunction;

// Compared as a whole message with what is logged, so it has to change together with that text.
const std::string missingFunctions = "kilit ekranı: SkyLight işlevleri bulunamadı";

class ScreenLockMonitorTest : public testing::Test {
protected:
    rt::VirtualLoop loop;
    SimWindowServer windowServer;
    // Built from the loop, so it must stay declared after it.
    platform::SimDistributedNotifications notifications{loop};
};

TEST_F(ScreenLockMonitorTest, ReadsTheSessionAtConstructionMissingMeansUnlocked) {
    struct Row {
        std::optional<bool> session;
        bool locked;
    };
    for (const Row row : {Row{std::nullopt, false}, Row{true, true}, Row{false, false}}) {
        windowServer.setSessionScreenIsLocked(row.session);
        // The monitor is built anew for each row because the session has to be set before
        // construction to be seen.
        EXPECT_EQ(ScreenLockMonitor(windowServer, notifications).isLocked(), row.locked);
    }
}

TEST_F(ScreenLockMonitorTest, ReportsOnlyRealChanges) {
    ScreenLockMonitor monitor(windowServer, notifications);
    std::vector<bool> reports;
    monitor.onChange = [&](bool locked) { reports.push_back(locked); };

    // Three posts give a single report: the first matches the state already held, the second
    // changes it, and the third repeats it.
    notifications.post("com.apple.screenIsUnlocked");  // already unlocked
    notifications.post("com.apple.screenIsLocked", "ignored object");
    notifications.post("com.apple.screenIsLocked");  // repeated
    loop.runPending();
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(monitor.isLocked());

    notifications.post("com.apple.screenIsUnlocked");
    notifications.post("com.apple.screenIsUnlocked");
    loop.runPending();
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(monitor.isLocked());
}

class LockScreenSpaceTest : public testing::Test {
protected:
    testsupport::LogTail log;
    SimWindowServer windowServer;
    int orderedFront = 0;
    // Handed to lower() as its callback; the count tells whether lower() called it.
    std::function<void()> orderFront = [this] { ++orderedFront; };
};

TEST_F(LockScreenSpaceTest, FunctionsAreTakenAllOrNoneWithOneLogLineWhenOneIsMissing) {
    struct Row {
        const char* name;
        bool openable;
        std::optional<SpaceFunction> dropped;
        bool available;
        std::vector<std::string> logged;
    };
    // A library that does not open is passed over silently, while an open library lacking any one
    // function logs a line.
    const std::vector<Row> rows = {
        {"all present", true, std::nullopt, true, {}},
        {"library missing", false, std::nullopt, false, {}},
        {"connection missing", true, SpaceFunction::connection, false, {missingFunctions}},
        {"create missing", true, SpaceFunction::create, false, {missingFunctions}},
        {"setLevel missing", true, SpaceFunction::setLevel, false, {missingFunctions}},
        {"show missing", true, SpaceFunction::show, false, {missingFunctions}},
        {"add missing", true, SpaceFunction::add, false, {missingFunctions}},
        {"remove missing", true, SpaceFunction::remove, false, {missingFunctions}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A log for each row, made before the space so that it also catches lines logged during
        // construction.
        testsupport::LogTail rowLog;
        SimWindowServer server;
        server.setSpaceLibraryOpenable(row.openable);
        if (row.dropped) server.dropSpaceFunction(*row.dropped);
        LockScreenSpace space(server);
        EXPECT_EQ(space.isAvailable(), row.available);
        // One attempt, even where opening fails.
        EXPECT_EQ(server.libraryOpens(), 1);

        // Without the functions, lifting does nothing: no space is made and the window stays where
        // it is.
        space.lift(7);
        EXPECT_EQ(server.isAboveLockScreen(7), row.available);
        EXPECT_EQ(server.spaces().size(), row.available ? 1u : 0u);
        space.lower(7, orderFront);
        EXPECT_FALSE(server.spaceOf(7));
        EXPECT_EQ(rowLog.messages(), row.logged);
    }
    EXPECT_EQ(orderedFront, 1);  // only where the window was really lifted
}

TEST_F(LockScreenSpaceTest, LiftMakesOneShownSpaceAboveTheLockScreenAndAddsAWindowOnce) {
    LockScreenSpace space(windowServer);
    space.lift(7);
    space.lift(7);
    space.lift(8);
    // Asserted, because front() on an empty list would be undefined.
    ASSERT_EQ(windowServer.spaces().size(), 1u);
    const auto& made = windowServer.spaces().front();
    EXPECT_EQ(made.level, 400);
    EXPECT_TRUE(made.shown);
    EXPECT_EQ(made.windows, (std::set<int64_t>{7, 8}));
    EXPECT_EQ(space.space(), made.id);
    // These 7s are the modes passed with each add, not window 7. Two entries for three lifts show
    // that the repeated lift added nothing.
    EXPECT_EQ(windowServer.addModes(), (std::vector<int32_t>{7, 7}));  // 7 once, 8 once
    EXPECT_EQ(windowServer.spaceCreationAttempts(), 1);
    EXPECT_TRUE(windowServer.isAboveLockScreen(7));
}

TEST_F(LockScreenSpaceTest, AFailedCreationIsTriedAgainOnTheNextLift) {
    LockScreenSpace space(windowServer);
    windowServer.setSpaceCreationFails(true);
    // With creation failing, each lift makes a fresh attempt and the window is not recorded as
    // lifted, so a later lift is not mistaken for a repeat.
    space.lift(7);
    space.lift(7);
    EXPECT_EQ(windowServer.spaceCreationAttempts(), 2);
    EXPECT_FALSE(space.space());
    EXPECT_TRUE(space.lifted().empty());
    space.lower(7, orderFront);  // no space: nothing to leave
    EXPECT_EQ(orderedFront, 0);

    windowServer.setSpaceCreationFails(false);
    space.lift(7);
    EXPECT_TRUE(windowServer.isAboveLockScreen(7));
    space.lift(8);
    // Two failures and one success; window 8 joined the space that window 7's lift had made.
    EXPECT_EQ(windowServer.spaceCreationAttempts(), 3);
    EXPECT_EQ(windowServer.spaces().size(), 1u);
}

TEST_F(LockScreenSpaceTest, LowerTakesALiftedWindowOutAndOrdersItFrontOnlyThen) {
    LockScreenSpace space(windowServer);
    space.lift(7);
    // Another window being in the space is not enough: the callback runs only for a window that
    // was itself lifted.
    space.lower(8, orderFront);  // never lifted
    EXPECT_EQ(orderedFront, 0);
    EXPECT_TRUE(windowServer.isAboveLockScreen(7));

    space.lower(7, orderFront);
    EXPECT_EQ(orderedFront, 1);
    EXPECT_FALSE(windowServer.spaceOf(7));
    EXPECT_TRUE(space.lifted().empty());
    space.lower(7, orderFront);  // already out
    EXPECT_EQ(orderedFront, 1);

    // The space stays for the next lock.
    space.lift(7);
    EXPECT_TRUE(windowServer.isAboveLockScreen(7));
    // Still the one creation from the first lift, although the space was empty in between.
    EXPECT_EQ(windowServer.spaceCreationAttempts(), 1);
    EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace island
