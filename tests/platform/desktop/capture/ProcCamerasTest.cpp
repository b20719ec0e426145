/*
 * Checks how cameras are listed and matched to the processes that hold them open, by comparing the
 * links in each process's fd folder with the device paths. The fixture builds small proc, sys and
 * dev trees in a temporary home. The first test calls the scan directly on them; the second runs
 * the repeating scan on a virtual clock against the real /proc, with a forked child as the
 * camera's user, and follows the listeners from the first scan until they are dropped.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/desktop/capture/ProcCameras.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Camera = ProcCameras::Camera;

void writeProcFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // scan can read it.
    std::ofstream(file) << text;
}

class ProcCamerasTest : public ::testing::Test {
protected:
    void SetUp() override {
        roots = {home.path() / "proc", home.path() / "sys", home.path() / "dev"};
        fs::create_directories(roots.proc);
        fs::create_directories(roots.dev);
        // A webcam with its metadata node, a virtual camera, and what is not
        // a camera node.
        writeProcFile(roots.video4linux / "video0" / "name", "Integrated Camera: Integrated C\n");
        writeProcFile(roots.video4linux / "video0" / "index", "0\n");
        writeProcFile(roots.video4linux / "video1" / "name", "Integrated Camera: Integrated C\n");
        // Index 1 keeps this node off the list although its name equals video0's. video2 has no
        // index file at all and is still listed.
        writeProcFile(roots.video4linux / "video1" / "index", "1\n");
        writeProcFile(roots.video4linux / "video2" / "name", "OBS Virtual Camera\n");
        writeProcFile(roots.video4linux / "v4l-subdev0" / "name", "sensor\n");
        writeProcFile(roots.video4linux / "video" / "name", "odd\n");
        // Plain empty files stand in for the devices, so a process can open them without a camera
        // or special rights.
        for (const char* node : {"video0", "video1", "video2"}) writeProcFile(roots.dev / node, "");
    }

    // A process of the fixture's /proc holding `links` among its descriptors.
    void process(int pid, const std::string& comm, const std::vector<std::string>& links) {
        const auto dir = roots.proc / std::to_string(pid);
        writeProcFile(dir / "comm", comm + "\n");
        fs::create_directories(dir / "fd");
        int fd = 0;
        // Links are numbered from 0 like descriptors: zoom's three become fd/0, fd/1 and fd/2.
        // Their targets need not exist, so a socket's text works as well as a path.
        for (const auto& link : links) fs::create_symlink(link, dir / "fd" / std::to_string(fd++));
    }
    std::string dev(const std::string& node) const { return (roots.dev / node).string(); }

    testsupport::TempHome home;
    ProcCameras::Roots roots;
};

TEST_F(ProcCamerasTest, ListsCaptureNodesAndTheProcessesHoldingThemOpen) {
    process(100, "zoom", {"/dev/null", dev("video0"), "socket:[1234]"});
    // Two descriptors on one node still list the process once.
    process(201, "firefox", {dev("video0"), dev("video0")});
    process(300, "cheese", {dev("video2")});
    process(400, "metadata", {dev("video1")});
    // None of these may match video2 or video0: a deleted node, a longer name that starts the
    // same, and a path outside the fixture's dev folder. The whole link text has to equal the
    // node's path.
    process(500, "gone", {dev("video2") + " (deleted)", dev("video22"), "/dev/video0"});
    writeProcFile(roots.proc / "self" / "comm", "self\n");
    writeProcFile(roots.proc / "not-a-pid" / "comm", "x\n");

    // Names and process ids are each in their own order, so positions do not pair up: firefox
    // comes first among the names but has id 201, while 100 is zoom.
    EXPECT_EQ(ProcCameras::scan(roots, ::geteuid()),
              (std::vector<Camera>{{0, "Integrated Camera: Integrated C", {"firefox", "zoom"}, {100, 201}},
                                   {2, "OBS Virtual Camera", {"cheese"}, {300}}}));
    // Another user's processes are not looked at.
    EXPECT_EQ(ProcCameras::scan(roots, ::geteuid() + 1),
              (std::vector<Camera>{{0, "Integrated Camera: Integrated C", {}, {}},
                                   {2, "OBS Virtual Camera", {}, {}}}));
    // No cameras: nothing to look for.
    ProcCameras::Roots none = roots;
    // Only the camera folder is missing; the processes and their links are still there.
    none.video4linux = home.path() / "missing";
    EXPECT_TRUE(ProcCameras::scan(none, ::geteuid()).empty());
}

// A real process opens a node named like a camera's under the fixture's
// /dev, and the scan of the real /proc finds it by its command name.
TEST_F(ProcCamerasTest, ARealProcessOpeningTheDeviceShowsTheCameraInUse) {
    // Only the process tree is real; the camera list and device nodes stay the fixture's, so
    // cameras of the machine cannot disturb the counts.
    roots.proc = "/proc";
    rt::VirtualLoop loop;
    ProcCameras cameras(loop, roots, std::chrono::seconds(3));
    int deviceChanges = 0;
    int runningChanges = 0;
    auto devices = cameras.addDevicesListener([&] { ++deviceChanges; });
    ASSERT_TRUE(loop.runUntil([&] { return cameras.scans() >= 1; }));
    EXPECT_EQ(cameras.devices(), (std::vector<CameraID>{0, 2}));
    // The first scan counts as one change, from no cameras to 0 and 2.
    EXPECT_EQ(deviceChanges, 1);
    EXPECT_EQ(cameras.name(0), "Integrated Camera: Integrated C");
    // Zero means a known camera that nobody uses; an unknown id such as 7 gives no value instead.
    EXPECT_EQ(cameras.isRunningSomewhere(0), 0u);
    EXPECT_EQ(cameras.isRunningSomewhere(7), std::nullopt);
    auto running = cameras.addRunningListener(0, [&] { ++runningChanges; });

    // Built before the fork, so the child only passes a ready pointer to open().
    const std::string node = dev("video0");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Opened without O_CLOEXEC, so the descriptor survives execl and the sleep process goes on
        // holding the node.
        const int fd = ::open(node.c_str(), O_RDONLY);
        if (fd < 0) ::_exit(126);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Each round moves the virtual clock by one scan interval, then lets the loop run briefly.
    // Several rounds may be needed, as the child opens the node in its own time; the limit of 100
    // ends a failing wait.
    auto scanUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            loop.advance(std::chrono::seconds(3));
            loop.runUntil(done, std::chrono::milliseconds(100));
        }
        return done();
    };
    EXPECT_TRUE(scanUntil([&] { return cameras.isRunningSomewhere(0) == 1u; }));
    EXPECT_THAT(cameras.users(0), testing::ElementsAre("sleep"));
    EXPECT_EQ(runningChanges, 1);

    ::kill(child, SIGKILL);
    // Reaping waits until the child has ended and its descriptors are closed, so later scans
    // cannot find it.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(scanUntil([&] { return cameras.isRunningSomewhere(0) == 0u; }));
    EXPECT_EQ(runningChanges, 2);
    EXPECT_EQ(deviceChanges, 1);

    // Without listeners the scans stop.
    devices.reset();
    running.reset();
    const auto before = cameras.scans();
    loop.advance(std::chrono::seconds(10));
    // The condition is never true, so the loop runs to its time limit and a late scan has its
    // chance to show. Ten seconds would hold three intervals of 3 s; the one scan allowed below
    // covers one already under way.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_LE(cameras.scans(), before + 1);
}

}  // namespace
}  // namespace platform
