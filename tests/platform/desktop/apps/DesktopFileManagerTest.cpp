// The workspace's file viewer on a bus of the test's own: the desktop's file
// manager shows the files selected; without one the opener shows their
// folder.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/apps/DesktopWorkspace.h"
#include "rt/Files.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"
#include "support/screen/X11Client.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The mock takes this one text both as its bus name and as its interface, so both uses below
// change together.
constexpr const char* kManager = "org.freedesktop.FileManager1";
constexpr const char* kManagerPath = "/org/freedesktop/FileManager1";

// Members are built in this order and need it: the session connection takes the loop and the
// private bus's address, and the paths take the temporary home.
class DesktopFileManagerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // The script writes its first argument without a newline, so the recorded text can be
        // compared exactly with a path.
        ASSERT_TRUE(rt::writeFileAtomic(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened.string() + "\"\n", 0755));
        ASSERT_TRUE(rt::createDirectories(home.path() / "Ekran Görüntüleri"));
        ASSERT_TRUE(rt::writeFileAtomic(shot, "png"));
        workspace.setSessionBus(&session);
        ASSERT_TRUE(loop.runUntil([&] { return session.connected().value(); }, 10s));
    }

    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
    testsupport::TempHome home;
    fs::path opener = home.path() / "opener";
    fs::path opened = home.path() / "opened.txt";
    // The name holds letters outside ASCII, a space and a percent sign, each of which a file URI
    // must escape.
    fs::path shot = home.path() / "Ekran Görüntüleri" / "shot 100%.png";
    dbus::Bus session{loop, dbus::BusKind::session, bus.address()};
    DesktopWorkspace workspace{loop, home.path() / "Trash", opener};
};

TEST_F(DesktopFileManagerTest, TheFileManagerShowsTheFilesSelected) {
    ASSERT_TRUE(bus.startMock(kManager, kManagerPath, kManager)) << bus.problem();
    // "ass" is an array of texts and one more text; with no result and an empty body the mock
    // merely records the call.
    bus.call(kManager, kManagerPath, "org.freedesktop.DBus.Mock.AddMethod", {kManager, "ShowItems", "ass", "", ""});
    workspace.activateFileViewerSelecting({shot, home.path() / "b.mov"});
    std::string calls;
    ASSERT_TRUE(loop.runUntil(
        [&] {
            calls = bus.call(kManager, kManagerPath, "org.freedesktop.DBus.Mock.GetMethodCalls", {"ShowItems"});
            return calls.find("file://") != std::string::npos;
        },
        10s))
        << calls;
    // Traced: the space becomes %20, ö %C3%B6, ü %C3%BC and the literal percent sign %25.
    EXPECT_NE(calls.find("file://" + home.path().string() + "/Ekran%20G%C3%B6r%C3%BCnt%C3%BCleri/shot%20100%25.png"),
              std::string::npos)
        << calls;
    EXPECT_NE(calls.find("b.mov"), std::string::npos) << calls;
    // The condition never holds, so the loop runs the full 300 ms and a wrongly started opener has
    // time to write its file.
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(fs::exists(opened)) << "the opener stays out of it";
}

TEST_F(DesktopFileManagerTest, WithoutAFileManagerTheOpenerShowsTheFolder) {
    workspace.activateFileViewerSelecting({shot});
    // The shell creates the file before printf fills it, so an empty file counts as not yet
    // written.
    ASSERT_TRUE(loop.runUntil([&] { return rt::readFile(opened).value_or("") != ""; }, 10s));
    EXPECT_EQ(rt::readFile(opened), shot.parent_path().string());
}

}  // namespace
}  // namespace platform
