// The fullscreen detector on the Linux desktop's own backends: openbox on a
// private display, and a window of another program that asks to go
// fullscreen as a video player does.
#include <gtest/gtest.h>
#include <unistd.h>

#include "island/FullscreenDetector.h"
#include "platform/desktop/apps/DesktopWorkspace.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11Screens.h"
#include "platform/desktop/x11/X11WindowServer.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"
#include "support/screen/X11Client.h"

namespace island {
namespace {

TEST(FullscreenDesktop, AFullscreenWindowOfAnotherProgramHidesTheIslandAndItsEndShowsIt) {
    if (!testsupport::onPath("openbox")) GTEST_SKIP() << "no openbox";
    testsupport::PrivateXServer server(1024, 640);
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    testsupport::LogTail log;
    testsupport::TestOpenbox openbox(server.display(), home.path());
    ASSERT_TRUE(openbox.runs()) << "openbox did not start";

    rt::VirtualLoop loop;
    auto x = platform::X11Connection::open(loop, server.display().c_str());
    ASSERT_TRUE(x);
    platform::X11Screens screens(*x, [](std::string_view) { return std::nullopt; });
    platform::X11WindowServer windows(*x, &screens, int(::getpid()));
    platform::DesktopWorkspace workspace(loop, home.path() / "Trash", "/bin/true");
    workspace.setDesktop(&windows, nullptr);
    ASSERT_TRUE(loop.runUntil([&] { return !screens.screens().empty() && windows.managed(); }));

    FullscreenDetector detector(loop, screens, windows, workspace, int(::getpid()));
    std::vector<bool> reports;
    detector.onChange = [&](bool value) { reports.push_back(value); };
    detector.start();
    EXPECT_TRUE(reports.empty());

    testsupport::X11Client player(server.display());
    testsupport::ChildProgram owner({"sleep", "60"});
    const auto window = player.window(40, 40, 320, 240, owner.pid(), "player", "Player");
    player.fullscreen(window, true);
    // Announced by the window manager's change, not found by the 2 s poll:
    // the loop's clock does not move.
    ASSERT_TRUE(loop.runUntil([&] { return reports == std::vector<bool>{true}; }));
    EXPECT_TRUE(detector.isFullscreen());

    player.fullscreen(window, false);
    ASSERT_TRUE(loop.runUntil([&] { return reports == (std::vector<bool>{true, false}); }));
    detector.stop();
}

}  // namespace
}  // namespace island
