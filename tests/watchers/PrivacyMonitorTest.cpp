/*
 * Drives a PrivacyMonitor through simulated cameras, audio devices and running applications, and
 * checks what its state names and which start events it raises. Time is a virtual loop, so the
 * tests step past its timers instead of sleeping. A test first sets up devices and processes, then
 * calls start(), then changes something and reads monitor.state and the recorded kinds. The later
 * tests swap the simulated cameras for ProcCameras, first over a fixture /proc and finally over
 * the machine's own with spawned processes holding a fixture node.
 */
#include "watchers/PrivacyMonitor.h"

#include "watchers/PrivacyIsland.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

#include "app/AppTestServices.h"
#include "platform/desktop/apps/DesktopApplications.h"
#include "platform/desktop/capture/ProcCameras.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimCameras.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace watchers {
namespace {

using Kind = PrivacyMonitor::Kind;
using platform::fourCC;
using testing::ElementsAre;

// Packs a value into four bytes in the machine's own byte order, the form in which these tests
// store audio property values.
platform::Audio::Bytes u32(uint32_t v) {
    platform::Audio::Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The tests write 1 to this device property to put an input device in use and 0 to free it.
const platform::AudioPropertyAddress kGone{fourCC("gone")};

// Members are built in declaration order, so the monitor comes after the doubles it is given and
// is destroyed before them. Moving it above one of them would hand it an object that does not
// exist yet.
class PrivacyMonitorTest : public testing::Test {
protected:
    // Runs after the monitor member has been constructed but before a test calls start(), so the
    // language and version set here count only because the monitor looks at them later.
    void SetUp() override {
        // The name given to a camera without one depends on the language: a later test expects
        // "Kamera".
        services.useTurkish();
        // 14.2 is high enough for the list of recording applications; the test for older systems
        // goes down to 14.1 and expects that list empty.
        services.system.setOperatingSystemVersion({14, 2, 0});
        mic = audio.addDevice({.name = std::string("MacBook Pro Microphone"),
                               .uid = std::string("BuiltInMic"),
                               .outputStreams = false,
                               .inputStreams = true});
        audio.setProperty(mic, kGone, u32(0));
        // Three applications for three outcomes: 500 may be listed, 600 carries the bundle
        // identifier the monitor is told is its own, and 700 has a policy that keeps it out of the
        // list.
        workspace.launch({.pid = 500,
                          .bundleIdentifier = std::string("us.zoom.xos"),
                          .localizedName = std::string("Zoom"),
                          .bundlePath = std::filesystem::path("/Applications/zoom.us.app")});
        workspace.launch({.pid = 600,
                          .bundleIdentifier = std::string("com.velka.notch"),
                          .localizedName = std::string("Velka Notch")});
        workspace.launch({.pid = 700,
                          .bundleIdentifier = std::string("com.example.daemon"),
                          .activationPolicy = platform::ActivationPolicy::prohibited});
        // Subscribed before start(), so an event raised while the monitor starts would be recorded
        // too.
        events = monitor.started.publisher().sink([this](Kind k) { kinds.push_back(k); });
    }

    // An audio process object recording (or not) for `pid`.
    void process(uint32_t object, int pid, bool input) {
        // Objects pile up over the calls and the whole list is written again each time. The
        // object's own properties go in before the list names it, so a reader that reacts to the
        // list finds them complete.
        processes.push_back(object);
        audio.setProperty(object, {fourCC("piri")}, u32(input ? 1 : 0));
        audio.setProperty(object, {fourCC("ppid")}, u32(uint32_t(pid)));
        // The list is the object numbers laid end to end, four bytes each: after objects 11 and 12
        // it holds 8 bytes, 11 first.
        audio.setProperty(platform::kAudioSystemObject, {fourCC("prs#")}, [&] {
            platform::Audio::Bytes all;
            for (auto p : processes) {
                auto b = u32(p);
                all.insert(all.end(), b.begin(), b.end());
            }
            return all;
        }());
    }
    // The change reaches the monitor through the loop, hence the run before returning. Camera
    // changes need no such run: the tests read their effect straight after setRunning.
    void micOn(bool on) {
        audio.setProperty(mic, kGone, u32(on ? 1 : 0));
        loop.runPending();
    }

    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    platform::SimAudio audio{loop};
    platform::SimCameras cameras;
    platform::SimWorkspace workspace;
    platform::AudioObjectID mic = 0;
    std::vector<uint32_t> processes;
    // Maps a process to the one that answers for it. A pid that is not in the map answers for
    // itself, so with 501 mapped to 500 both resolve to 500 while 600 stays 600.
    std::map<int, int> responsible;
    PrivacyMonitor monitor{
        loop,
        {cameras, audio, workspace, services.system, std::string("com.velka.notch"),
         [this](int pid) { return responsible.count(pid) ? responsible[pid] : pid; }}};
    rt::Subscription events;
    std::vector<Kind> kinds;
};

TEST_F(PrivacyMonitorTest, CameraAndMicrophoneTogetherPublishOnceThenCameraThenMicrophone) {
    const auto first = cameras.addCamera(std::string("FaceTime HD Camera"));
    const auto second = cameras.addCamera(std::string("Desk Camera"));
    monitor.start();
    int publications = 0;
    // Counts from after start(), so what starting publishes is not part of the total.
    auto count = monitor.state.objectWillChange().sink([&](rt::Unit) { ++publications; });
    cameras.setRunning(second, true);
    EXPECT_EQ(monitor.state->cameraName, std::optional<std::string>("Desk Camera"));
    // The order of the camera list decides, not the order of starting: the desk camera ran first,
    // yet the name moves to the one added before it. A camera was already in use, so no second
    // event follows.
    cameras.setRunning(first, true);
    EXPECT_EQ(monitor.state->cameraName, std::optional<std::string>("FaceTime HD Camera"))
        << "the first in use";
    EXPECT_THAT(kinds, ElementsAre(Kind::camera));

    micOn(true);
    EXPECT_EQ(monitor.state->microphoneName, std::optional<std::string>("MacBook Pro Microphone"));
    EXPECT_THAT(kinds, ElementsAre(Kind::camera, Kind::microphone));
    EXPECT_TRUE(monitor.appsTimerRunning());

    micOn(false);
    // Both cameras are still running here, so a simulated camera in use does not by itself keep
    // the applications timer going.
    EXPECT_FALSE(monitor.appsTimerRunning());
    EXPECT_EQ(kinds.size(), 2u) << "stopping raises no event";
    // One publication per change: Desk Camera, FaceTime HD Camera, microphone on, microphone off.
    // A name and its application list set in two separate steps would push the count above 4.
    EXPECT_EQ(publications, 4);
}

TEST_F(PrivacyMonitorTest, RecordingApplicationsByResponsibleProcessOnceEachWithoutOurselves) {
    process(11, 501, true);   // a helper Zoom is responsible for
    process(12, 500, true);   // Zoom itself: listed once
    process(13, 600, true);   // ourselves
    process(14, 700, true);   // background only
    process(15, 800, true);   // no application
    process(16, 500, false);  // not recording
    // Objects 11 and 12 now both resolve to 500, which is the duplicate that has to collapse into
    // one row.
    responsible[501] = 500;
    monitor.start();
    micOn(true);
    // Six objects leave one row: 11 and 12 merge into Zoom, and 13 to 16 each drop out for the
    // reason noted beside them. The assertion stops the test before the indexing below could read
    // an empty list.
    ASSERT_EQ(monitor.state->microphoneApps.size(), 1u);
    EXPECT_EQ(monitor.state->microphoneApps[0].bundleID, "us.zoom.xos");
    EXPECT_EQ(monitor.state->microphoneApps[0].name, "Zoom");

    // The list follows on the 3 s timer without another event.
    workspace.launch({.pid = 900,
                      .bundleIdentifier = std::string("com.apple.QuickTimePlayerX"),
                      .localizedName = std::string("QuickTime Player")});
    process(17, 900, true);
    // The new process does not touch the microphone's running state, so it is the passing of a
    // full timer period that brings it in.
    loop.advance(rt::seconds(3));
    EXPECT_EQ(monitor.state->microphoneApps.size(), 2u);
    // A longer list is not a new start: the microphone was in use all along, so there is still one
    // event.
    EXPECT_THAT(kinds, ElementsAre(Kind::microphone));
}

TEST_F(PrivacyMonitorTest, OlderSystemsNameTheMicrophoneWithoutApplications) {
    // One minor version below the fixture's 14.2. The same recording process would give a Zoom row
    // there; here the device name has to appear alone.
    services.system.setOperatingSystemVersion({14, 1, 0});
    process(12, 500, true);
    monitor.start();
    micOn(true);
    EXPECT_TRUE(monitor.state->microphoneName);
    EXPECT_TRUE(monitor.state->microphoneApps.empty());
}

TEST_F(PrivacyMonitorTest, OwnMeterAndOwnFeaturesAreNeverReported) {
    const auto meter = audio.addDevice({.name = std::string("Meter"),
                                        .uid = std::string("app.velkanotch.meter.tap-1"),
                                        .outputStreams = false,
                                        .inputStreams = true});
    // The meter is a running device with input streams, just like the microphone, so being in use
    // is not what leaves it out. The real microphone is still off, so a name here could come only
    // from the meter.
    audio.setProperty(meter, kGone, u32(1));
    monitor.start();
    loop.runPending();
    EXPECT_FALSE(monitor.state->microphoneName);

    // While this set has an entry the running microphone is neither named nor announced.
    monitor.setIgnoredMicrophone({"song"});
    micOn(true);
    EXPECT_FALSE(monitor.state->microphoneName);
    EXPECT_TRUE(kinds.empty());
    // Emptying the set takes effect within the call, with no loop run before the check. The
    // microphone has been running since micOn, so it now appears and raises the event that was
    // held back.
    monitor.setIgnoredMicrophone({});
    EXPECT_TRUE(monitor.state->microphoneName);
    EXPECT_THAT(kinds, ElementsAre(Kind::microphone));

    // Without a name of its own the camera gets the translated word for one.
    const auto cam = cameras.addCamera(std::nullopt);
    cameras.setRunning(cam, true);
    EXPECT_EQ(monitor.state->cameraName, std::optional<std::string>("Kamera"));
    // The camera keeps running, but ignoring it clears the name at once. Lifting that again counts
    // as a fresh start, which is where the second camera event comes from.
    monitor.setIgnoresCamera(true);
    EXPECT_FALSE(monitor.state->cameraName);
    monitor.setIgnoresCamera(false);
    EXPECT_THAT(kinds, ElementsAre(Kind::microphone, Kind::camera, Kind::camera));
}

TEST_F(PrivacyMonitorTest, NewCamerasGetListenersWhenTheListChanges) {
    monitor.start();
    // Added after start(), so the monitor has to pick the camera up from the list change;
    // listeners set only at start would miss setRunning on the next line.
    const auto cam = cameras.addCamera(std::string("USB Camera"));
    cameras.setRunning(cam, true);
    EXPECT_EQ(monitor.state->cameraName, std::optional<std::string>("USB Camera"));
    // Removed while still running: the name has to go although no stop is ever signalled.
    cameras.removeCamera(cam);
    EXPECT_FALSE(monitor.state->cameraName);
}

}  // namespace
}  // namespace watchers

namespace watchers {
namespace {

// The Linux cameras: a process of the user holding the node open (a
// fixture /proc) shows the camera in use under the node's name.
TEST(PrivacyMonitorOnProcCameras, ACameraHeldOpenIsInUse) {
    apptest::AppTestServices services;
    testsupport::TempHome home;
    const auto root = home.path();
    auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    // The file ends in a newline, as such files do, and the name expected below has none.
    write(root / "sys" / "video0" / "name", "Integrated Camera\n");
    // An ordinary empty file is enough as the node, because use is told from the links in the fd
    // folders and nothing is read from it.
    write(root / "dev" / "video0", "");
    write(root / "proc" / "4242" / "comm", "zoom\n");
    std::filesystem::create_directories(root / "proc" / "4242" / "fd");
    rt::VirtualLoop loop;
    platform::ProcCameras cameras(loop, {root / "proc", root / "sys", root / "dev"},
                                  std::chrono::seconds(3));
    platform::SimAudio audio{loop};
    platform::SimWorkspace workspace;
    PrivacyMonitor monitor{loop, {cameras, audio, workspace, services.system, std::nullopt, {}}};
    std::vector<Kind> kinds;
    auto events = monitor.started.publisher().sink([&](Kind k) { kinds.push_back(k); });
    monitor.start();
    // Waits for a finished scan, so that the missing name below is a result and not merely a scan
    // that has not happened.
    ASSERT_TRUE(loop.runUntil([&] { return cameras.scans() >= 1; }));
    EXPECT_EQ(monitor.state->cameraName, std::nullopt);

    std::filesystem::create_symlink(root / "dev" / "video0", root / "proc" / "4242" / "fd" / "5");
    // Each round moves virtual time by one scan interval, then allows up to 100 ms for the result
    // to arrive. The limit of 50 rounds turns a camera that is never found into a failed
    // expectation instead of a hang.
    for (int i = 0; i < 50 && !monitor.state->cameraName; ++i) {
        loop.advance(std::chrono::seconds(3));
        loop.runUntil([&] { return monitor.state->cameraName.has_value(); },
                      std::chrono::milliseconds(100));
    }
    EXPECT_EQ(monitor.state->cameraName, std::optional<std::string>("Integrated Camera"));
    EXPECT_THAT(kinds, ElementsAre(Kind::camera));
    // Nobody known holds it yet: the row names the camera.
    EXPECT_TRUE(monitor.state->cameraApps.empty());
    // With no application known the detail falls back to the camera's name; once there is one, as
    // at the end of this test, it shows the application instead.
    EXPECT_EQ(PrivacyIsland::cameraDetail(monitor.state.value()), "Integrated Camera");

    // The holder is an application of the desktop: the row names it, on the
    // next look, without the camera's state changing.
    workspace.launch({.pid = 4242,
                      .bundleIdentifier = std::string("org.example.Meetings.desktop"),
                      .localizedName = std::string("Meetings")});
    for (int i = 0; i < 50 && monitor.state->cameraApps.empty(); ++i) {
        loop.advance(std::chrono::seconds(3));
        loop.runUntil([&] { return !monitor.state->cameraApps.empty(); },
                      std::chrono::milliseconds(100));
    }
    ASSERT_EQ(monitor.state->cameraApps.size(), 1u);
    EXPECT_EQ(monitor.state->cameraApps[0].name, "Meetings");
    EXPECT_EQ(PrivacyIsland::cameraDetail(monitor.state.value()), "Meetings");
}

// A holder with no window of the workspace's (a native Wayland application,
// a program without a window) is named after the desktop entry its process
// is: the one it was launched from, or its systemd unit's; a launch variable
// it inherited from a process it no longer descends from, or one that names
// a file no entry is, names nothing.
TEST(PrivacyMonitorOnProcCameras, AHolderWithoutAWindowIsNamedByItsDesktopEntry) {
    apptest::AppTestServices services;
    testsupport::TempHome home;
    const auto root = home.path();
    auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    const auto apps = root / "share" / "applications";
    write(apps / "harbour-cam.desktop", "[Desktop Entry]\nType=Application\nName=Harbour Cam\nExec=harbour-cam\n");
    write(apps / "org.kde.foo.desktop", "[Desktop Entry]\nType=Application\nName=Foo Studio\nExec=foo\n");
    write(root / "sys" / "video0" / "name", "Integrated Webcam\n");
    write(root / "dev" / "video0", "");
    const auto proc = root / "proc";
    // Builds one process folder that holds the node on descriptor 7. The program name in stat
    // contains spaces and brackets on purpose: in "4350 (a (b) c) S 4343" the parent is found only
    // by counting fields from the last closing bracket.
    auto holder = [&](int pid, int parent, const std::string& environment, const std::string& cgroup) {
        const auto dir = proc / std::to_string(pid);
        write(dir / "comm", "holder\n");
        write(dir / "stat", std::to_string(pid) + " (a (b) c) S " + std::to_string(parent) + " 1 1 0\n");
        write(dir / "environ", environment);
        write(dir / "cgroup", cgroup);
        std::filesystem::create_directories(dir / "fd");
        std::filesystem::create_symlink(root / "dev" / "video0", dir / "fd" / "7");
    };
    using namespace std::string_literals;
    // Entries of environ end in a zero byte. The s suffix keeps such bytes inside the literals
    // below, where a plain C string would be cut at the first one.
    const std::string launched = "GIO_LAUNCHED_DESKTOP_FILE="s + (apps / "harbour-cam.desktop").string() + '\0';
    // This path names no application unit, so a holder given it can be named only through its
    // environment.
    const std::string session = "0::/user.slice/session-2.scope\n";
    // Started from the entry, and a helper of the started process.
    holder(4343, 1, "HOME=/x\0"s + launched + "GIO_LAUNCHED_DESKTOP_FILE_PID=4343\0"s, session);
    // The variable says 4343 while this process is 4350, but 4343 is its parent, so the entry
    // still applies. It gives the same application as the holder above and must not add a second
    // row.
    holder(4350, 4343, launched + "GIO_LAUNCHED_DESKTOP_FILE_PID=4343\0"s, session);
    // In its unit: "app-<launcher>-<id>@<instance>.service".
    holder(4344, 1, "", "0::/user.slice/user@1000.service/app.slice/app-org.kde.foo@12ab.service\n");
    // Orphaned from the launched process; a file of its own choosing.
    holder(4345, 1, launched + "GIO_LAUNCHED_DESKTOP_FILE_PID=4000\0"s, session);
    // The pid does match here, so the file alone decides. It is a well-formed entry that really
    // exists, but it lies outside share/applications and so is not in the catalogue.
    holder(4346, 1,
           "GIO_LAUNCHED_DESKTOP_FILE="s + (root / "evil.desktop").string() + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=4346\0"s,
           session);
    write(root / "evil.desktop", "[Desktop Entry]\nType=Application\nName=Not Us\nExec=x\n");

    platform::DesktopApplications::Options options;
    options.dataFolders = {root / "share"};
    options.proc = proc;
    // The entries must be on disk before this scan. The catalogue is declared ahead of the monitor
    // because the callback below refers to it for as long as the monitor lives.
    const auto catalogue = platform::DesktopApplications::scan(options);
    rt::VirtualLoop loop;
    platform::ProcCameras cameras(loop, {proc, root / "sys", root / "dev"}, std::chrono::seconds(3));
    platform::SimAudio audio{loop};
    platform::SimWorkspace workspace;
    PrivacyMonitor::Platform platform{cameras, audio, workspace, services.system, std::nullopt, {}};
    platform.processApplication = [&](int pid) -> std::optional<PrivacyMonitor::AppInfo> {
        if (const auto* entry = catalogue.forProcess(pid)) return PrivacyMonitor::AppInfo{entry->id, entry->name, {}};
        return std::nullopt;
    };
    PrivacyMonitor monitor{loop, platform};
    monitor.start();
    // The wait is for the camera's name, yet the applications are read right after it, so both
    // have to arrive in the same update.
    ASSERT_TRUE(loop.runUntil([&] { return monitor.state->cameraName.has_value(); }));
    std::vector<std::string> names;
    for (const auto& app : monitor.state->cameraApps) names.push_back(app.name);
    // Five holders give two names: 4343 and 4350 share Harbour Cam, 4344 is Foo Studio, 4345 and
    // 4346 have none. The order counts, since the detail line joins the names in it.
    EXPECT_THAT(names, ElementsAre("Harbour Cam", "Foo Studio"));
    EXPECT_EQ(PrivacyIsland::cameraDetail(monitor.state.value()), "Harbour Cam, Foo Studio");
}

// The same with real processes under the machine's /proc: one started from
// its entry (the launch variables in its environment), one running the
// program its entry names; neither has a window.
TEST(PrivacyMonitorOnProcCameras, RealHoldersWithoutWindowsAreNamed) {
    apptest::AppTestServices services;
    testsupport::TempHome home;
    // Links under /proc show resolved paths, so a temporary folder reached through a symbolic link
    // would never compare equal to them.
    const auto root = std::filesystem::canonical(home.path());
    auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    const auto apps = root / "share" / "applications";
    const auto recorder = root / "bin" / "tide-recorder";
    std::filesystem::create_directories(recorder.parent_path());
    // A copy under its own path makes the running program distinguishable from any other sleep on
    // the machine, so that path can be matched to the entry's Exec.
    std::filesystem::copy_file("/bin/sleep", recorder);
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    write(apps / "harbour-cam.desktop", "[Desktop Entry]\nType=Application\nName=Harbour Cam\nExec=harbour-cam\n");
    // The process is started with 600 and not with --record, so the match has to rest on the
    // program and not on its arguments.
    write(apps / "tide.desktop",
          "[Desktop Entry]\nType=Application\nName=Tide Recorder\nExec=" + recorder.string() + " --record\n");
    write(root / "sys" / "video0" / "name", "Integrated Webcam\n");
    write(root / "dev" / "video0", "");

    // Each holds the node open on descriptor 7 and sleeps; killed at the end
    // of the test whatever happens.
    struct Holder {
        pid_t pid = -1;
        ~Holder() {
            // The guard matters: kill with -1, the value before a spawn, signals every process the
            // user may signal. Waiting afterwards reaps the child so that no zombie is left.
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    };
    auto spawn = [&](Holder& holder, const std::string& program, std::vector<std::string> environment) {
        // After sh -c the next arguments are $0, the node, and $1, the program. The last exec
        // replaces the shell without changing the pid, so descriptor 7, the exported $$ and
        // holder.pid all belong to the one process that then sleeps.
        const std::string script = "exec 7<\"$0\"; export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec \"$1\" 600";
        std::vector<std::string> arguments{"/bin/sh", "-c", script, (root / "dev" / "video0").string(), program};
        // These arrays only point into the strings above, which must stay unchanged until the
        // spawn call returns, and posix_spawn needs the null pointer at the end of both.
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&holder.pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()), 0);
    };
    Holder launched, running;
    spawn(launched, "/bin/sleep", {"PATH=/usr/bin:/bin", "GIO_LAUNCHED_DESKTOP_FILE=" + (apps / "harbour-cam.desktop").string()});
    // Gets no launch file in its environment. The script still exports the pid variable, but that
    // alone names no entry, so this one has to be recognised by its program.
    spawn(running, recorder.string(), {"PATH=/usr/bin:/bin"});

    platform::DesktopApplications::Options options;
    options.dataFolders = {root / "share"};
    options.path = "/usr/bin:/bin";
    const auto catalogue = platform::DesktopApplications::scan(options);
    rt::VirtualLoop loop;
    // Only the processes are real. The camera and its node still come from the fixture, so a
    // camera of the machine plays no part.
    platform::ProcCameras cameras(loop, {"/proc", root / "sys", root / "dev"}, std::chrono::seconds(1));
    platform::SimAudio audio{loop};
    platform::SimWorkspace workspace;
    PrivacyMonitor::Platform platform{cameras, audio, workspace, services.system, std::nullopt, {}};
    platform.processApplication = [&](int pid) -> std::optional<PrivacyMonitor::AppInfo> {
        if (const auto* entry = catalogue.forProcess(pid)) return PrivacyMonitor::AppInfo{entry->id, entry->name, {}};
        return std::nullopt;
    };
    PrivacyMonitor monitor{loop, platform};
    monitor.start();
    // The shells may not have opened the node and become their programs yet.
    for (int i = 0; i < 300 && (!monitor.state->cameraName || monitor.state->cameraApps.size() < 2); ++i) {
        loop.advance(std::chrono::seconds(1));
        loop.runUntil([&] { return monitor.state->cameraApps.size() >= 2; }, std::chrono::milliseconds(100));
    }
    std::vector<std::string> names;
    for (const auto& app : monitor.state->cameraApps) names.push_back(app.name);
    // The system hands out the pids, so the order of the two is left open here.
    EXPECT_THAT(names, testing::UnorderedElementsAre("Harbour Cam", "Tide Recorder"));
}

}  // namespace
}  // namespace watchers
