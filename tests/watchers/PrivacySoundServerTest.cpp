// The privacy watcher on a real sound server of the test's own: a program
// that records from a microphone shows the microphone in use, named after
// the application running that process; recording a sink's monitor (as the
// application's own level meter does) is no microphone use.
#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "platform/desktop/sound/PulseAudio.h"
#include "platform/sim/SimCameras.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateSoundServer.h"
#include "watchers/PrivacyMonitor.h"

namespace watchers {
namespace {

using namespace std::chrono_literals;
using Kind = PrivacyMonitor::Kind;

TEST(PrivacySoundServer, ARecordingProgramShowsTheMicrophoneAndItsApplication) {
    testsupport::ScopedCoreApp app;
    apptest::AppTestServices services;
    rt::QtMainLoop loop;
    testsupport::PrivateSoundServer sound;
    if (!sound.available()) GTEST_SKIP() << sound.missing();
    if (!std::filesystem::exists("/usr/bin/parecord")) GTEST_SKIP() << "parecord missing";
    ASSERT_EQ(sound.pactl({"load-module", "module-null-source", "source_name=mic",
                           "description=Desk-Microphone"})
                  .status,
              0);

    platform::SoundServer server(loop, sound.address());
    platform::PulseAudio audio(loop, server);
    platform::SimCameras cameras;
    platform::SimWorkspace workspace;
    PrivacyMonitor monitor(loop, {cameras, audio, workspace, services.system, std::string("app.velkanotch"),
                                  [](int pid) { return pid; }});
    std::vector<Kind> kinds;
    auto events = monitor.started.publisher().sink([&](Kind k) { kinds.push_back(k); });
    ASSERT_TRUE(loop.runUntil([&] { return server.state().connected; }, 10s));
    monitor.start();
    EXPECT_FALSE(monitor.state->microphoneName);

    // The level meter's kind of stream: a sink's monitor.
    const pid_t meter = sound.startClient(
        {"parecord", "--device=speakers.monitor", (sound.folder() / "monitor.wav").string()});
    loop.runUntil([] { return false; }, 700ms);
    EXPECT_FALSE(monitor.state->microphoneName);

    const pid_t recorder = sound.startClient(
        {"parecord", "--device=mic", (sound.folder() / "recorded.wav").string()});
    ASSERT_GT(recorder, 0);
    workspace.launch({.pid = recorder,
                      .bundleIdentifier = std::string("org.example.Recorder"),
                      .localizedName = std::string("Recorder")});
    ASSERT_TRUE(loop.runUntil([&] { return monitor.state->microphoneName.has_value(); }, 10s));
    EXPECT_EQ(monitor.state->microphoneName, "Desk-Microphone");
    ASSERT_EQ(monitor.state->microphoneApps.size(), 1u);
    EXPECT_EQ(monitor.state->microphoneApps[0].bundleID, "org.example.Recorder");
    EXPECT_EQ(monitor.state->microphoneApps[0].name, "Recorder");
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::microphone});

    sound.endClient(recorder);
    ASSERT_TRUE(loop.runUntil([&] { return !monitor.state->microphoneName; }, 10s));
    EXPECT_TRUE(monitor.state->microphoneApps.empty());
    sound.endClient(meter);
}

}  // namespace
}  // namespace watchers
