/*
 * Checks the helper window that waits for the user to grant full disk access. show() opens the
 * window, records that it was shown and starts a check each second. Once either read succeeds, the
 * helper sets its status, calls onGranted, stops checking and closes the window a little later.
 * Closing by hand ends the checks as well, and a later show() starts over from waiting.
 */
#include "focus/FullDiskAccessHelper.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "focus/FocusForms.h"
#include "platform/sim/SimWorkspace.h"
#include "support/LogTail.h"
#include "support/Snapshots.h"
#include "ui/hosting/HostWindow.h"

namespace focus {
namespace {

using Status = FullDiskAccessHelper::Status;

// The loop comes from the scene fixture, a base class, so it exists before the helper is built on
// it.
class FullDiskAccessHelperTest : public testing::Test, public uitest::SceneFixture {
protected:
    testsupport::LogTail log;
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    bool notificationsReadable = false;
    bool focusReadable = false;
    int relaunches = 0;
    // The two reads are functions over plain flags, so a test grants access by setting one. The
    // rectangle is the screen area used to place the window.
    FullDiskAccessHelper helper{
        {loop,
         services.defaults,
         workspace,
         "/Applications/Velka Notch.app",
         {[this] { return notificationsReadable; }, [this] { return focusReadable; }},
         [] {
             return std::optional<rt::Rect>(rt::Rect{0, 0, 1512, 944});
         },
         [this] { ++relaunches; }}};
};

TEST_F(FullDiskAccessHelperTest, PollsEverySecondAndClosesAfterTheGrant) {
    int granted = 0;
    helper.onGranted = [&] { ++granted; };
    helper.show();
    EXPECT_EQ(services.defaults.standard().boolean(FullDiskAccessHelper::shownKey), true);
    EXPECT_TRUE(helper.isOpen());
    // The window sits 24 points in from the right and the far vertical edge: x is 1512 - 440 - 24
    // = 1048 and y is 944 - 300 - 24 = 620.
    EXPECT_EQ(helper.window()->frame(), (rt::Rect{1512 - 440 - 24, 944 - 300 - 24, 440, 300}));

    loop.advance(std::chrono::seconds(3));
    EXPECT_EQ(*helper.status, Status::waiting);
    // Either read alone counts.
    focusReadable = true;
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(*helper.status, Status::granted);
    EXPECT_EQ(granted, 1);
    EXPECT_FALSE(helper.isChecking());
    // The granted message stays readable for a moment: the window is still there after 1.5 s and
    // gone by 1.6 s.
    loop.advance(rt::seconds(1.5));
    EXPECT_TRUE(helper.isOpen());
    loop.advance(rt::seconds(0.1));
    EXPECT_FALSE(helper.isOpen());
    const auto lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "tam disk erişimi verildi"), 1);

    // Shown again after the grant: waiting afresh, and granted again a second later.
    focusReadable = false;
    // This time the other read succeeds, so each one has been shown to be enough alone.
    notificationsReadable = true;
    helper.show();
    EXPECT_EQ(*helper.status, Status::waiting);
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(granted, 2);
}

TEST_F(FullDiskAccessHelperTest, LaterStopsThePollAndSnapshots) {
    services.useTurkish();
    helper.show();
    helper.close();
    EXPECT_FALSE(helper.isChecking());
    EXPECT_FALSE(helper.isOpen());
    focusReadable = true;
    // Two more checks would have fallen into this time; the status staying at waiting shows that
    // none ran.
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(*helper.status, Status::waiting);

    host(
        [&] {
            return focustest::onIsland(helper.view()
                                           .frame(440, 300, ui::Alignment::top)
                                           .background(ui::Color::ofWhite(0.12)));
        },
        {440, 300}, {.scale = 2});
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus", "full-disk-access-waiting.png"));
    // Set directly, so the granted look can be drawn without a poll or the closing timer.
    helper.status = Status::granted;
    host(
        [&] {
            return focustest::onIsland(helper.view()
                                           .frame(440, 300, ui::Alignment::top)
                                           .background(ui::Color::ofWhite(0.12)));
        },
        {440, 300}, {.scale = 2});
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus", "full-disk-access-granted.png"));
}

}  // namespace
}  // namespace focus
