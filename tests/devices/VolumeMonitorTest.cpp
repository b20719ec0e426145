/*
 * Checks how VolumeMonitor reads, publishes and writes the state of the default sound output,
 * against a simulated audio system on a virtual clock. A test adds devices to SimAudio and picks
 * the default, then builds the monitor and runs the loop, so that the first reading is over before
 * anything changes. Later changes reach the monitor as calls on that same loop, so nothing is
 * asserted about them until it has run. Two results are compared throughout: the published state
 * (output, devices, currentDeviceID) and the list of Change events, because the monitor often has
 * to update the first without sending the second.
 */
#include "devices/VolumeMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "app/AppTestServices.h"
#include "platform/sim/SimAudio.h"
#include "rt/VirtualLoop.h"

namespace devices {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Change = VolumeMonitor::Change;
using OutputKind = VolumeMonitor::DeviceKind;
using Output = VolumeMonitor::Output;
using platform::AudioObjectID;
using platform::AudioPropertyAddress;
using platform::SimAudio;
namespace audio = platform::audio;

// No element is given in these addresses, so the struct's default applies; the mute rows below use
// key 0 for that same main element.
constexpr AudioPropertyAddress kVirtualMain{audio::virtualMainVolume, audio::scopeOutput};
constexpr AudioPropertyAddress kMuteMain{audio::mute, audio::scopeOutput};
constexpr AudioPropertyAddress kDataSource{audio::dataSource, audio::scopeOutput};
constexpr AudioPropertyAddress kDevices{audio::devices};
constexpr AudioPropertyAddress kDefaultOutput{audio::defaultOutputDevice};
// Element 0 is the main element, 1 and 2 are the two channels the monitor works with; the keys of
// the volumes map in a DeviceSpec use the same numbers.
constexpr AudioPropertyAddress scalar(uint32_t element) {
    return {audio::volumeScalar, audio::scopeOutput, element};
}
constexpr AudioPropertyAddress muteAt(uint32_t element) {
    return {audio::mute, audio::scopeOutput, element};
}

// Copies the raw memory of the value, so the argument's type decides the size: a mute flag has to
// be passed as uint32_t to give four bytes, where a bool would give one and match no recorded
// write. T must be trivially copyable.
template <class T>
platform::Audio::Bytes bytesOf(T value) {
    platform::Audio::Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Member order matters: the audio is built on the loop, and the monitor uses both. Destruction
// runs backwards, so the subscription, whose sink writes to events, goes first and the loop
// outlives the monitor.
class VolumeMonitorTest : public testing::Test {
protected:
    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    SimAudio audio{loop};
    std::optional<VolumeMonitor> monitor;
    std::vector<Change> events;
    rt::Subscription subscription;

    // Turkish is the starting language, so a text that ignored the interface language and came out
    // in English would be noticed.
    void SetUp() override { services.useTurkish(); }

    // Subscribes before starting, so an unwanted event from the start itself would be recorded. A
    // repeated call destroys the earlier monitor and builds a new one, but leaves events as it
    // was; a test that loops and expects events must clear the list itself.
    VolumeMonitor& start() {
        monitor.emplace(loop, &audio);
        subscription = monitor->changes.sink([this](Change c) { events.push_back(c); });
        monitor->start();
        loop.runPending();
        return *monitor;
    }

    // The device is the default before the new monitor exists, so it counts as the first reading
    // and not as a switch. On a repeated call, start() replaces the earlier monitor before the
    // loop runs again.
    AudioObjectID startWith(const SimAudio::DeviceSpec& spec) {
        AudioObjectID id = audio.addDevice(spec);
        audio.setDefaultOutput(id);
        start();
        return id;
    }

    AudioObjectID startWith(SimAudio::Preset preset) { return startWith(SimAudio::preset(preset)); }

    // Needs start() to have run, since it dereferences the optional monitor. It gives a reference
    // to live state; take a copy to compare before and after.
    const Output& output() const { return *monitor->output; }
};

// ---- Reading a device ------------------------------------------------------

struct VolumeCase {
    const char* name;
    // Without a value the spec has no such property. A property that exists but cannot be read is
    // described by giving a value here and its address in failing.
    std::optional<float> virtualMain;
    std::map<uint32_t, float> scalars;
    std::vector<AudioPropertyAddress> failing;
    // No value means that the monitor must publish an unknown volume, which is not the same as 0.
    std::optional<float> expected;
};

class VolumeReading : public VolumeMonitorTest, public testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeReading, TakesTheFirstReadableSource) {
    const VolumeCase& c = GetParam();
    SimAudio::DeviceSpec spec;
    spec.name = "Device";
    spec.virtualMainVolume = c.virtualMain;
    spec.volumes = c.scalars;
    AudioObjectID id = audio.addDevice(spec);
    // Failures have to be in place before start(), because the reading made there is the one being
    // checked.
    for (const auto& address : c.failing) audio.failReads(id, address);
    audio.setDefaultOutput(id);
    start();
    EXPECT_EQ(output().volume, c.expected);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Volume, VolumeReading,
    testing::Values(
        VolumeCase{"virtualMainFirst", 0.3f, {{0, 0.9f}, {1, 0.5f}}, {}, 0.3f},
        VolumeCase{"mainScalarWhenVirtualMainFails", 0.3f, {{0, 0.8f}}, {kVirtualMain}, 0.8f},
        VolumeCase{"meanOfTwoChannels", std::nullopt, {{1, 0.4f}, {2, 0.6f}}, {}, 0.5f},
        VolumeCase{
            "oneReadableChannel", std::nullopt, {{1, 0.25f}, {2, 0.75f}}, {scalar(2)}, 0.25f},
        VolumeCase{"onlySecondChannel", std::nullopt, {{2, 0.75f}}, {}, 0.75f},
        VolumeCase{"thirdChannelIgnored", std::nullopt, {{3, 0.75f}}, {}, std::nullopt},
        VolumeCase{"nothingReadable", 0.3f, {{1, 0.4f}}, {kVirtualMain, scalar(1)}, std::nullopt},
        VolumeCase{"noVolumeAtAll", std::nullopt, {}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct KindCase {
    const char* name;
    std::optional<std::string> deviceName;
    std::optional<uint32_t> transport;
    std::optional<uint32_t> dataSource;
    // Lets the device have a data source whose read fails, as opposed to having none; both must
    // end as speakers on a built-in device.
    bool dataSourceFails;
    OutputKind expected;
};

class KindReading : public VolumeMonitorTest, public testing::WithParamInterface<KindCase> {};

// The transport decides first. The name matters only over Bluetooth, and the data source only for
// built-in output, where anything but a readable headphones value means speakers.
TEST_P(KindReading, FollowsTransportNameAndDataSource) {
    const KindCase& c = GetParam();
    SimAudio::DeviceSpec spec;
    spec.name = c.deviceName;
    spec.transportType = c.transport;
    spec.dataSource = c.dataSource;
    AudioObjectID id = audio.addDevice(spec);
    if (c.dataSourceFails) audio.failReads(id, kDataSource);
    audio.setDefaultOutput(id);
    start();
    EXPECT_EQ(output().kind, c.expected);
    // Stops the test here if the list is empty, since front() on an empty list is undefined. The
    // kind is published in two places, the output and the device list, and they must agree.
    ASSERT_EQ(monitor->devices->size(), 1u);
    EXPECT_EQ(monitor->devices->front().kind, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    OutputKind, KindReading,
    testing::Values(
        KindCase{"noTransport", "X", std::nullopt, std::nullopt, false, OutputKind::other},
        KindCase{"bluetoothAirPodsAnyCase", "Ayşe's AIRPODS Max", audio::transportBluetooth,
                 std::nullopt, false, OutputKind::airpods},
        KindCase{"bluetoothLEAirPods", "airpods pro", audio::transportBluetoothLE, std::nullopt,
                 false, OutputKind::airpods},
        KindCase{"bluetoothOther", "Living Room Speaker", audio::transportBluetooth, std::nullopt,
                 false, OutputKind::bluetooth},
        KindCase{"bluetoothWithoutNameIsNotAirPods", std::nullopt, audio::transportBluetooth,
                 std::nullopt, false, OutputKind::bluetooth},
        KindCase{"builtInJackHeadphones", "Speakers", audio::transportBuiltIn,
                 audio::dataSourceHeadphones, false, OutputKind::headphones},
        KindCase{"builtInSpeakers", "Speakers", audio::transportBuiltIn, audio::dataSourceSpeakers,
                 false, OutputKind::speakers},
        KindCase{"builtInWithoutDataSource", "Speakers", audio::transportBuiltIn, std::nullopt,
                 false, OutputKind::speakers},
        KindCase{"builtInDataSourceUnreadable", "Speakers", audio::transportBuiltIn,
                 audio::dataSourceHeadphones, true, OutputKind::speakers},
        KindCase{"airPlay", "Kitchen", audio::transportAirPlay, std::nullopt, false, OutputKind::airplay},
        KindCase{"displayPort", "Display", audio::transportDisplayPort, std::nullopt, false,
                 OutputKind::display},
        KindCase{"hdmi", "TV", audio::transportHDMI, std::nullopt, false, OutputKind::display},
        KindCase{"usbAirPodsNameIsOther", "AirPods Dock", audio::transportUSB, std::nullopt, false,
                 OutputKind::other}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeMonitorTest, MissingNameFallsBackToTheOutputTextInTheInterfaceLanguage) {
    // The spec gets no name, so both the output and the list entry must use the fallback text.
    SimAudio::DeviceSpec spec;
    spec.transportType = audio::transportUSB;
    AudioObjectID id = audio.addDevice(spec);
    audio.setDefaultOutput(id);
    start();
    EXPECT_EQ(output().name, "Ses çıkışı");
    EXPECT_EQ(monitor->devices->front().name, "Ses çıkışı");

    // The text is looked up when a device is read, so the one added after the switch, last in the
    // list, gets the English name.
    services.useEnglish();
    audio.addDevice(spec);
    loop.runPending();
    EXPECT_EQ(monitor->devices->back().name, "Sound output");
}

// Channel mutes do not count, even when both are on, and a failed read of the main element counts
// as not muted.
TEST_F(VolumeMonitorTest, MutedOnlyWhenTheMainElementReadsOne) {
    struct Row {
        const char* name;
        std::map<uint32_t, bool> mutes;
        bool failMain;
        bool expected;
    };
    for (const Row& row :
         {Row{"mainOn", {{0, true}}, false, true}, Row{"mainOff", {{0, false}}, false, false},
          Row{"channelsOnlyNeverRead", {{1, true}, {2, true}}, false, false},
          Row{"mainUnreadable", {{0, true}}, true, false}}) {
        SCOPED_TRACE(row.name);
        SimAudio::DeviceSpec spec = SimAudio::preset(SimAudio::Preset::builtInSpeakers);
        spec.mutes = row.mutes;
        // Each turn adds one more device and makes it the default; those of earlier turns stay in
        // the simulation but are no longer the output.
        AudioObjectID id = audio.addDevice(spec);
        if (row.failMain) audio.failReads(id, kMuteMain);
        audio.setDefaultOutput(id);
        start();
        EXPECT_EQ(output().muted, row.expected);
    }
}

// ---- Starting and listing --------------------------------------------------

TEST_F(VolumeMonitorTest, StartPublishesOutputDevicesAndCurrentDeviceWithoutAnEvent) {
    AudioObjectID speakers = audio.addDevice(SimAudio::Preset::builtInSpeakers);
    SimAudio::DeviceSpec microphone;
    microphone.name = "Microphone";
    // Having only input streams must keep the microphone out of the list, where the display is
    // expected directly after the speakers.
    microphone.outputStreams = false;
    microphone.inputStreams = true;
    audio.addDevice(microphone);
    AudioObjectID display = audio.addDevice(SimAudio::Preset::hdmiDisplay);
    audio.setDefaultOutput(speakers);

    start();

    EXPECT_EQ(*monitor->currentDeviceID, speakers);
    EXPECT_EQ(output(), (Output{"MacBook Pro Speakers", OutputKind::speakers, 0.5f, false}));
    EXPECT_THAT(*monitor->devices,
                ElementsAre(VolumeMonitor::Device{speakers, "MacBook Pro Speakers", OutputKind::speakers},
                            VolumeMonitor::Device{display, "Conference Room TV", OutputKind::display}));
    // The first reading goes from the empty state to a real device, and that must not look like a
    // change to a subscriber.
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(VolumeMonitorTest, DeviceListFollowsTheSystemAndKeepsItsValueWhenTheReadFails) {
    AudioObjectID speakers = startWith(SimAudio::Preset::builtInSpeakers);
    AudioObjectID airPods = audio.addDevice(SimAudio::Preset::airPods);
    loop.runPending();
    ASSERT_EQ(monitor->devices->size(), 2u);
    EXPECT_EQ(monitor->devices->back(),
              (VolumeMonitor::Device{airPods, "AirPods Pro", OutputKind::airpods}));

    // Adding the third device still notifies the monitor, but the list can no longer be read. The
    // two known devices must stay, not give way to an empty list.
    audio.failReads(platform::kAudioSystemObject, kDevices);
    audio.addDevice(SimAudio::Preset::usbInterface);
    loop.runPending();
    EXPECT_EQ(monitor->devices->size(), 2u);
    EXPECT_EQ(monitor->devices->front().id, speakers);
    // Devices coming and going in the list send nothing; events are about the current output.
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(VolumeMonitorTest, NoDefaultDeviceLeavesOutputAndListensToNothing) {
    AudioObjectID speakers = audio.addDevice(SimAudio::Preset::builtInSpeakers);
    start();
    // An id of 0 stands for no current device, and the output keeps its initial value: empty name,
    // speakers, unknown volume, not muted.
    EXPECT_EQ(*monitor->currentDeviceID, 0u);
    EXPECT_EQ(output(), (Output{"", OutputKind::speakers, std::nullopt, false}));
    // The speakers exist but are not the default, so nothing may be registered on them.
    EXPECT_EQ(audio.listenerCount(speakers), 0u);

    // A later default-device notification tries again. The first device it
    // finds (a sound server answering after the start) is the first reading,
    // not a change the user made: no event.
    audio.setDefaultOutput(speakers);
    loop.runPending();
    EXPECT_EQ(*monitor->currentDeviceID, speakers);
    EXPECT_THAT(events, IsEmpty());

    // A failing read counts as 0.
    audio.failReads(platform::kAudioSystemObject, kDefaultOutput);
    // The default moves to a real device, but its id cannot be read, so the monitor must go to 0
    // and not stay on the old id.
    const AudioObjectID airPods = audio.addDevice(SimAudio::Preset::airPods);
    audio.setDefaultOutput(airPods);
    loop.runPending();
    EXPECT_EQ(*monitor->currentDeviceID, 0u);
    // Losing the device keeps the last output on show, while the listeners on that device are
    // removed.
    EXPECT_EQ(output().name, "MacBook Pro Speakers");
    EXPECT_EQ(audio.listenerCount(speakers), 0u);
    EXPECT_THAT(events, IsEmpty());

    // From then on a switch is a change.
    audio.failReads(platform::kAudioSystemObject, kDefaultOutput, false);
    // The id goes from 0 to the speakers as it did earlier in this test, but now an event is due:
    // only the first device a monitor ever finds is silent, not each return from 0.
    audio.setDefaultOutput(speakers);
    loop.runPending();
    EXPECT_THAT(events, ElementsAre(Change::device));
}

TEST_F(VolumeMonitorTest, AVolumeReadForTheFirstTimeIsNoChange) {
    const AudioObjectID speakers = audio.addDevice(SimAudio::Preset::builtInSpeakers);
    audio.setDefaultOutput(speakers);
    // Every source the volume reading falls back on has to fail, or one of them would supply a
    // value at the start and the case would not arise.
    const std::vector<AudioPropertyAddress> volumes = {
        {audio::virtualMainVolume, audio::scopeOutput, audio::elementMain},
        {audio::volumeScalar, audio::scopeOutput, audio::elementMain},
        {audio::volumeScalar, audio::scopeOutput, 1},
        {audio::volumeScalar, audio::scopeOutput, 2}};
    for (const auto& address : volumes) audio.failReads(speakers, address);
    start();
    EXPECT_FALSE(output().volume);
    // Reads must work again before the property is set, since the notification makes the monitor
    // read the device anew.
    for (const auto& address : volumes) audio.failReads(speakers, address, false);
    audio.setProperty(speakers, {audio::virtualMainVolume, audio::scopeOutput, audio::elementMain},
                      bytesOf(0.45f));
    loop.runPending();
    EXPECT_TRUE(output().volume);
    EXPECT_THAT(events, IsEmpty());
    audio.setProperty(speakers, {audio::virtualMainVolume, audio::scopeOutput, audio::elementMain},
                      bytesOf(0.6f));
    loop.runPending();
    // Going from unknown to 0.45 was silent; going from 0.45 to 0.6 is a change between two known
    // values and is sent.
    EXPECT_THAT(events, ElementsAre(Change::volume));
}

TEST_F(VolumeMonitorTest, ListensOnlyToWhatTheDeviceHasAndSkipsFailedRegistrations) {
    AudioObjectID speakers = audio.addDevice(SimAudio::Preset::builtInSpeakers);
    // Must come before start(), which is when the listeners are registered. One refused
    // registration must not stop the ones after it.
    audio.failListenerRegistration(speakers, kVirtualMain);
    audio.setDefaultOutput(speakers);
    start();
    // Built-in speakers: no main scalar; vmvc refused, so scalar 1, mute and data source.
    EXPECT_EQ(audio.listenerCount(speakers, kVirtualMain), 0u);
    EXPECT_EQ(audio.listenerCount(speakers, scalar(0)), 0u);
    EXPECT_EQ(audio.listenerCount(speakers, scalar(1)), 1u);
    // Channel 2 exists on this device but gets no listener; one on channel 1 is enough to trigger
    // a new reading.
    EXPECT_EQ(audio.listenerCount(speakers, scalar(2)), 0u);
    EXPECT_EQ(audio.listenerCount(speakers, kMuteMain), 1u);
    EXPECT_EQ(audio.listenerCount(speakers, kDataSource), 1u);
    EXPECT_EQ(audio.listenerCount(speakers), 3u);

    // Still heard through channel 1.
    audio.press(SimAudio::Key::volumeUp);
    loop.runPending();
    // One key press moves the volume by 0.0625, so 0.5 becomes 0.5625.
    EXPECT_EQ(output().volume, 0.5625f);
    EXPECT_THAT(events, ElementsAre(Change::volume));
}

// ---- Outside changes ---------------------------------------------------------

TEST_F(VolumeMonitorTest, OneKeyPressFiringSeveralListenersSendsOneEvent) {
    AudioObjectID speakers = startWith(SimAudio::Preset::builtInSpeakers);
    // Both listeners have to be there, or a single event would prove nothing. One press fires
    // both; the first refresh publishes 0.4375 and the second finds nothing different to send.
    ASSERT_EQ(audio.listenerCount(speakers, kVirtualMain), 1u);
    ASSERT_EQ(audio.listenerCount(speakers, scalar(1)), 1u);

    audio.press(SimAudio::Key::volumeDown);
    loop.runPending();
    EXPECT_EQ(output().volume, 0.4375f);
    EXPECT_THAT(events, ElementsAre(Change::volume));

    // Two presses before the loop runs must still be seen as two steps, 0.4375 to 0.5 and 0.5 to
    // 0.5625, and not merged into one jump with one event.
    audio.press(SimAudio::Key::volumeUp);
    audio.press(SimAudio::Key::volumeUp);
    loop.runPending();
    EXPECT_EQ(output().volume, 0.5625f);
    EXPECT_THAT(events, ElementsAre(Change::volume, Change::volume));
}

TEST_F(VolumeMonitorTest, KeyboardMuteSendsOneMuteEvent) {
    AudioObjectID speakers = startWith(SimAudio::Preset::builtInSpeakers);
    audio.setMuted(speakers, true);
    loop.runPending();
    EXPECT_TRUE(output().muted);
    EXPECT_THAT(events, ElementsAre(Change::mute));

    // A volume key unmutes and moves the volume: mute and volume listeners
    // fire, the first refresh sees both changes and the others send nothing.
    audio.press(SimAudio::Key::volumeUp);
    loop.runPending();
    EXPECT_EQ(output(), (Output{"MacBook Pro Speakers", OutputKind::speakers, 0.5625f, false}));
    // Mute and volume changed in the same refresh, and mute is the one that gets reported, with no
    // volume event beside it.
    EXPECT_THAT(events, ElementsAre(Change::mute, Change::mute));
}

TEST_F(VolumeMonitorTest, HeadphonesInTheJackMakeTheOutputHeadphones) {
    startWith(SimAudio::Preset::builtInSpeakers);
    // The default output is not switched here; a changed kind on the current device is enough for
    // a device event.
    ASSERT_TRUE(audio.plugHeadphones());
    loop.runPending();
    EXPECT_EQ(output().kind, OutputKind::headphones);
    EXPECT_THAT(events, ElementsAre(Change::device));

    ASSERT_TRUE(audio.plugHeadphones(false));
    loop.runPending();
    EXPECT_EQ(output().kind, OutputKind::speakers);
    EXPECT_THAT(events, ElementsAre(Change::device, Change::device));
}

TEST_F(VolumeMonitorTest, SwitchingTheDefaultSendsDeviceEvenForAnEqualState) {
    // Two devices from one spec publish equal outputs, so the event can only come from the changed
    // device id. A monitor that compared outputs alone would miss the switch.
    SimAudio::DeviceSpec twin = SimAudio::preset(SimAudio::Preset::airPods);
    AudioObjectID first = startWith(twin);
    Output before = output();
    AudioObjectID second = audio.addDevice(twin);
    audio.setDefaultOutput(second);
    loop.runPending();

    EXPECT_EQ(*monitor->currentDeviceID, second);
    EXPECT_EQ(output(), before);
    EXPECT_THAT(events, ElementsAre(Change::device));

    // The previous device's listeners are gone: its changes are not heard.
    EXPECT_EQ(audio.listenerCount(first), 0u);
    EXPECT_EQ(audio.listenerCount(second), 3u);  // vmvc, scalar 1, mute; no main scalar, no jack
    audio.setVolume(first, 0.1f);
    audio.setMuted(first, true);
    loop.runPending();
    EXPECT_EQ(output(), before);
    EXPECT_THAT(events, ElementsAre(Change::device));
}

TEST_F(VolumeMonitorTest, MonitorGoneBeforeAPostedCallDoesNothing) {
    startWith(SimAudio::Preset::builtInSpeakers);
    // The order is the point: the press queues calls for the monitor, the monitor is destroyed,
    // and only then does the loop run them. They must notice that it is gone.
    audio.press(SimAudio::Key::volumeUp);
    monitor.reset();
    EXPECT_NO_FATAL_FAILURE(loop.runPending());
    EXPECT_THAT(events, IsEmpty());
}

// ---- Own writes ---------------------------------------------------------------

TEST_F(VolumeMonitorTest, QuietAfterOwnWrite) {
    struct Row {
        const char* name;
        // Seconds on the virtual clock between our own write and the key press.
        double pressAfter;
        std::vector<Change> expected;
    };
    for (const Row& row :
         {Row{"within", 0.5, {}}, Row{"atTheEdge", 0.6, {}}, Row{"after", 0.7, {Change::volume}}}) {
        SCOPED_TRACE(row.name);
        // start() keeps the events of earlier turns, so the list is emptied for each row.
        events.clear();
        startWith(SimAudio::Preset::builtInSpeakers);
        monitor->setVolume(0.25f);
        loop.runPending();  // our own write echoes back: published, not sent
        EXPECT_EQ(output().volume, 0.25f);
        loop.advance(rt::seconds(row.pressAfter));
        audio.press(SimAudio::Key::volumeUp);
        loop.runPending();
        // The new volume, 0.25 plus one step of 0.0625, is published in all three rows; only the
        // event depends on the time.
        EXPECT_EQ(output().volume, 0.3125f);
        EXPECT_EQ(events, row.expected);
    }
}

TEST_F(VolumeMonitorTest, QuietPeriodAlsoHoldsBackDeviceSwitches) {
    startWith(SimAudio::Preset::builtInSpeakers);
    AudioObjectID airPods = audio.addDevice(SimAudio::Preset::airPods);
    // The speakers are not muted, so this alters nothing, yet the call alone starts the quiet
    // period.
    monitor->setMuted(false);
    audio.setDefaultOutput(airPods);
    loop.runPending();
    EXPECT_EQ(output().name, "AirPods Pro");
    EXPECT_THAT(events, IsEmpty());
}

// The value is clamped to 0 to 1 first, and the result decides about the mute: 0.5 on a muted
// device unmutes it, while -0.2 becomes 0 and leaves it muted.
TEST_F(VolumeMonitorTest, SetVolumeClampsUnmutesFirstAndWritesTheVirtualMainVolume) {
    struct Row {
        const char* name;
        bool muted;
        float value;
        float written;
        bool unmutesFirst;
    };
    for (const Row& row :
         {Row{"unmutedHalf", false, 0.5f, 0.5f, false},
          Row{"mutedHalfUnmutesFirst", true, 0.5f, 0.5f, true},
          Row{"mutedZeroStaysMuted", true, 0.0f, 0.0f, false},
          Row{"mutedNegativeStaysMuted", true, -0.2f, 0.0f, false},
          Row{"aboveOne", false, 1.7f, 1.0f, false}, Row{"belowZero", false, -0.2f, 0.0f, false}}) {
        SCOPED_TRACE(row.name);
        AudioObjectID speakers = startWith(SimAudio::Preset::builtInSpeakers);
        if (row.muted) {
            audio.setMuted(speakers, true);
            loop.runPending();
        }
        // Drops what earlier turns and the setup wrote, so that the comparison sees only the
        // writes of the next call.
        audio.clearWrites();
        monitor->setVolume(row.value);

        std::vector<SimAudio::Write> expected;
        if (row.unmutesFirst) expected.push_back({speakers, kMuteMain, bytesOf(uint32_t(0))});
        expected.push_back({speakers, kVirtualMain, bytesOf(row.written)});
        // Comparing the whole list also checks the order, with the unmute before the volume, and
        // that no unmute is written when none is due.
        EXPECT_EQ(audio.writes(), expected);
        // Checked before the loop runs: the monitor publishes its own write at once and does not
        // wait for the device to report back.
        EXPECT_EQ(output().volume, row.written);
        EXPECT_EQ(output().muted, row.muted && !row.unmutesFirst);
        loop.runPending();
        EXPECT_EQ(audio.volume(speakers), row.written);
        EXPECT_EQ(audio.muted(speakers), row.muted && !row.unmutesFirst);
    }
}

TEST_F(VolumeMonitorTest, SetVolumeWritesBothChannelsWhenTheVirtualMainVolumeIsNotSettable) {
    SimAudio::DeviceSpec fixedMain = SimAudio::preset(SimAudio::Preset::builtInSpeakers);
    // The virtual main volume can still be read, but not written, so the value has to go to
    // channels 1 and 2 instead.
    fixedMain.virtualMainVolumeSettable = false;
    for (const auto& spec : {fixedMain, SimAudio::preset(SimAudio::Preset::usbInterface)}) {
        AudioObjectID id = startWith(spec);
        audio.clearWrites();
        monitor->setVolume(0.75f);
        EXPECT_EQ(audio.writes(), (std::vector<SimAudio::Write>{
                                      {id, scalar(1), bytesOf(0.75f)},
                                      {id, scalar(2), bytesOf(0.75f)},
                                  }));
        EXPECT_EQ(output().volume, 0.75f);
    }
}

// NaN compares false with both bounds, so clamping by comparison alone would let it through. It
// must be dropped before anything is written or published.
TEST_F(VolumeMonitorTest, SetVolumeIgnoresNotANumber) {
    startWith(SimAudio::Preset::builtInSpeakers);
    audio.clearWrites();
    monitor->setVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_THAT(audio.writes(), IsEmpty());
    EXPECT_EQ(output().volume, 0.5f);
}

TEST_F(VolumeMonitorTest, AWriteTheDeviceDidNotTakeShowsUntilTheNextNotification) {
    // This device has no channel volumes, and its main volume cannot be set, so a volume write has
    // nowhere to go.
    SimAudio::DeviceSpec fixed;
    fixed.name = "Fixed";
    fixed.virtualMainVolume = 0.5f;
    fixed.virtualMainVolumeSettable = false;
    fixed.mutes = {{0, false}};
    AudioObjectID id = startWith(fixed);
    monitor->setVolume(0.4f);
    EXPECT_THAT(audio.writes(), IsEmpty());
    EXPECT_EQ(output().volume, 0.4f);

    // Passes the quiet period started by setVolume, which would otherwise hold back the mute event
    // expected below.
    loop.advance(rt::seconds(1));
    audio.setMuted(id, true);
    loop.runPending();
    // The mute notification makes the monitor read the whole device again, so the volume also
    // returns from the shown 0.4 to the real 0.5.
    EXPECT_EQ(output(), (Output{"Fixed", OutputKind::other, 0.5f, true}));
    EXPECT_THAT(events, ElementsAre(Change::mute));
}

TEST_F(VolumeMonitorTest, SetMutedWritesTheMainElementElseEachChannel) {
    AudioObjectID speakers = startWith(SimAudio::Preset::builtInSpeakers);
    monitor->setMuted(true);
    EXPECT_EQ(audio.writes(),
              (std::vector<SimAudio::Write>{{speakers, kMuteMain, bytesOf(uint32_t(1))}}));
    EXPECT_TRUE(output().muted);

    AudioObjectID usb = startWith(SimAudio::Preset::usbInterface);
    // The write to the speakers is still recorded and would spoil the exact comparison below.
    audio.clearWrites();
    monitor->setMuted(true);
    EXPECT_EQ(audio.writes(), (std::vector<SimAudio::Write>{
                                  {usb, muteAt(1), bytesOf(uint32_t(1))},
                                  {usb, muteAt(2), bytesOf(uint32_t(1))},
                              }));
    // Channel mute is never read back, so the published state is what we wrote.
    EXPECT_TRUE(output().muted);
    loop.runPending();
    // The echoes of the two channel writes have been handled by now, and the device itself reports
    // that it is muted.
    EXPECT_EQ(audio.muted(usb), true);
    EXPECT_THAT(events, IsEmpty());
}

// ---- Sample data --------------------------------------------------------------

TEST_F(VolumeMonitorTest, OverridePublishesSampleStateWithoutAudioOrEvents) {
    // With no audio behind it and without start(), the monitor publishes only what it is given.
    VolumeMonitor sample(loop, nullptr);
    std::vector<Change> sent;
    auto sub = sample.changes.sink([&](Change c) { sent.push_back(c); });
    Output airPods{"AirPods Max", OutputKind::airpods, 0.6f, false};
    std::vector<VolumeMonitor::Device> list{{7, "AirPods Max", OutputKind::airpods},
                                            {9, "Speakers", OutputKind::speakers}};
    sample.override(airPods, list);
    EXPECT_EQ(*sample.output, airPods);
    EXPECT_EQ(*sample.devices, list);
    EXPECT_EQ(*sample.currentDeviceID, 7u);

    sample.override(Output{"Speakers", OutputKind::speakers, 0.2f, true}, {});
    // An empty list offers no id to take, so the 7 from the first call remains.
    EXPECT_EQ(*sample.currentDeviceID, 7u);
    EXPECT_THAT(*sample.devices, IsEmpty());
    sample.setVolume(0.9f);  // no audio to write to; still published
    EXPECT_EQ(sample.output->volume, 0.9f);
    // The sample was muted, and 0.9 is above zero, so the unmuting rule of setVolume applies here
    // too, though there is no device to write to.
    EXPECT_FALSE(sample.output->muted);
    EXPECT_THAT(sent, IsEmpty());
}

}  // namespace
}  // namespace devices
