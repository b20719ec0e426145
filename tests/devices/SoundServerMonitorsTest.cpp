// The volume monitor and the system audio meter on a real sound server of
// the test's own: a volume set from outside is announced at its level, the
// application's own is not, a new default output and headphones are seen,
// and the meter hears what plays and lets the server's monitor go after.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "devices/SystemAudioMeter.h"
#include "devices/VolumeMonitor.h"
#include "island/LevelMeter.h"
#include "platform/desktop/sound/PulseAudio.h"
#include "platform/desktop/sound/PulseAudioTaps.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateSoundServer.h"

namespace devices {
namespace {

using namespace std::chrono_literals;
using Change = VolumeMonitor::Change;
using OutputKind = VolumeMonitor::DeviceKind;
using testsupport::PrivateSoundServer;

class SoundServerMonitorsTest : public testing::Test {
protected:
    void SetUp() override {
        if (!sound.available()) GTEST_SKIP() << sound.missing();
        server = std::make_unique<platform::SoundServer>(loop, sound.address());
        audio = std::make_unique<platform::PulseAudio>(loop, *server);
        monitor = std::make_unique<VolumeMonitor>(loop, audio.get());
        subscription = monitor->changes.sink([this](Change c) { events.push_back(c); });
        ASSERT_TRUE(waitUntil([&] { return server->state().connected; }));
        monitor->start();
    }

    bool waitUntil(const std::function<bool()>& done, rt::Duration limit = 10s) {
        return loop.runUntil(done, limit);
    }
    void runFor(rt::Duration time) {
        const auto end = std::chrono::steady_clock::now() + time;
        loop.runUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + 1s);
    }
    std::string pactl(const std::vector<std::string>& arguments) {
        auto result = sound.pactl(arguments);
        EXPECT_EQ(result.status, 0) << "pactl " << arguments.front() << ": " << result.output;
        return result.output;
    }
    size_t sourceOutputs() {
        std::istringstream lines(pactl({"list", "short", "source-outputs"}));
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line)) count += !line.empty();
        return count;
    }
    std::optional<platform::AudioObjectID> device(const std::string& name) const {
        for (const auto& d : *monitor->devices)
            if (d.name == name) return d.id;
        return std::nullopt;
    }
    // The volume as the island shows it, in whole percent.
    int percent() const { return int(std::lround(monitor->output->volume.value_or(-1) * 100)); }

    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    PrivateSoundServer sound{
        {PrivateSoundServer::speakers(), {"buds", "Buds", {{"device.bus", "bluetooth"}}}}};
    std::unique_ptr<platform::SoundServer> server;
    std::unique_ptr<platform::PulseAudio> audio;
    std::unique_ptr<VolumeMonitor> monitor;
    std::vector<Change> events;
    rt::Subscription subscription;
};

TEST_F(SoundServerMonitorsTest, AnOutsideChangeIsAnnouncedAndTheApplicationsOwnIsNot) {
    EXPECT_EQ(monitor->output->name, "Speakers");
    EXPECT_EQ(monitor->output->kind, OutputKind::speakers);
    EXPECT_EQ(percent(), 100);
    ASSERT_EQ(monitor->devices->size(), 2u);
    EXPECT_EQ(monitor->devices->at(1).kind, OutputKind::bluetooth);

    // The volume key or another program.
    pactl({"set-sink-volume", "@DEFAULT_SINK@", "30%"});
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), Change::volume);
    EXPECT_EQ(percent(), 30);

    pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"});
    ASSERT_TRUE(waitUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events.back(), Change::mute);
    EXPECT_TRUE(monitor->output->muted);

    // The application's own slider: the server follows, the island hears
    // nothing back, and the value never steps back.
    events.clear();
    for (float value : {0.40f, 0.45f, 0.50f, 0.55f}) monitor->setVolume(value);
    EXPECT_FALSE(monitor->output->muted) << "raising the volume unmutes";
    ASSERT_TRUE(waitUntil([&] {
        return pactl({"get-sink-volume", "speakers"}).find(" 55%") != std::string::npos &&
               pactl({"get-sink-mute", "speakers"}).find("no") != std::string::npos;
    }));
    runFor(800ms);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(percent(), 55);

    // Past the quiet time an outside change is heard again.
    pactl({"set-sink-volume", "@DEFAULT_SINK@", "20%"});
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(percent(), 20);
}

TEST_F(SoundServerMonitorsTest, ANewOutputAndHeadphones) {
    // Another program picks the Bluetooth output.
    pactl({"set-default-sink", "buds"});
    ASSERT_TRUE(waitUntil([&] { return monitor->output->name == "Buds"; }));
    EXPECT_EQ(monitor->output->kind, OutputKind::bluetooth);
    EXPECT_EQ(events, std::vector<Change>{Change::device});

    // Headphones: a built-in output whose form is a headphone.
    pactl({"load-module", "module-null-sink", "sink_name=phones",
           "sink_properties='device.description=Phones device.bus=pci "
           "device.form_factor=headphone'"});
    ASSERT_TRUE(waitUntil([&] { return device("Phones").has_value(); }));
    pactl({"set-default-sink", "phones"});
    ASSERT_TRUE(waitUntil([&] { return monitor->output->name == "Phones"; }));
    EXPECT_EQ(monitor->output->kind, OutputKind::headphones);

    // The hub's output list switches quietly.
    events.clear();
    const auto speakers = device("Speakers");
    ASSERT_TRUE(speakers);
    monitor->selectDevice(*speakers);
    ASSERT_TRUE(waitUntil([&] { return pactl({"get-default-sink"}) == "speakers\n"; }));
    ASSERT_TRUE(waitUntil([&] { return *monitor->currentDeviceID == *speakers; }));
    EXPECT_TRUE(events.empty());
}

TEST_F(SoundServerMonitorsTest, TheMeterHearsWhatPlaysAndLetsTheMonitorGo) {
    platform::PulseAudioTaps taps(loop, *server);
    platform::SimSystemInfo system;
    island::LevelMeter levels;
    SystemAudioMeter meter(levels, taps, *audio, system);
    meter.start();
    ASSERT_TRUE(meter.isRunning());
    runFor(300ms);
    EXPECT_EQ(sourceOutputs(), 0u) << "silence keeps no stream";

    sound.playTone(2.0, 220, 0.5);
    ASSERT_TRUE(waitUntil([&] { return levels.levels(loop.wallNow()).level > 0.05; }));
    EXPECT_EQ(sourceOutputs(), 1u);

    // The tone ends; the meter still runs (the island may still show the
    // player) but the server's monitor is let go.
    ASSERT_TRUE(waitUntil([&] { return sourceOutputs() == 0; }, 15s));
    EXPECT_TRUE(meter.isRunning());
    meter.stop();
    EXPECT_FALSE(meter.isRunning());
}

}  // namespace
}  // namespace devices
