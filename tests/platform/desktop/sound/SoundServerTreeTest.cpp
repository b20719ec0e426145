// The sound server's state as the audio object tree: device kinds from the
// server's descriptions, volumes, defaults, monitors left out, the processes
// that record, ids that last, and the readers of the server's values.
#include "platform/desktop/sound/SoundServerTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace platform {
namespace {

using namespace audio;
using Device = SoundServerState::Device;
using Stream = SoundServerState::Stream;
// The volumes below are halves and quarters of this full step, so kNorm / 2 reads back as exactly
// 0.5f and kNorm / 4 as 0.25f. The exact float comparisons rely on it dividing by four without a
// remainder.
constexpr uint32_t kNorm = SoundServerState::normVolume;

// One row of the kinds table. The name ends up in the test's name, where gtest takes letters,
// digits and underscores and wants no two alike. An empty dataSource expects the device to report
// none, which differs from expecting 0.
struct KindCase {
    std::string name;
    Device device;
    uint32_t transport;
    std::optional<uint32_t> dataSource;
};

// Fills in just what the kind of a device is read from. The name is the same "d" each time, so a
// caller that puts devices into a state must give each its own name and index.
Device device(std::string bus, std::string port = {}, uint32_t portType = 0,
              std::string formFactor = {}) {
    Device d;
    d.name = "d";
    d.bus = std::move(bus);
    d.activePort = std::move(port);
    d.activePortType = portType;
    d.formFactor = std::move(formFactor);
    return d;
}

class DeviceKinds : public testing::TestWithParam<KindCase> {};

TEST_P(DeviceKinds, FollowTheServersDescription) {
    const auto& c = GetParam();
    EXPECT_EQ(SoundServerTree::transportOf(c.device), c.transport);
    EXPECT_EQ(SoundServerTree::dataSourceOf(c.device), c.dataSource);
}

// The rows show which hint wins. Port type 6 makes "[Out] Jack" headphones though its name tells
// nothing; with type 0 the name analog-output-headphones decides; type 4 stays with the speakers.
// An HDMI port turns a pci device into HDMI, and type 15 gives Bluetooth without a bus. No bus and
// no port is virtual, the bus firewire is transport 0, and neither of these two has a data source.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceKinds,
    testing::Values(
        KindCase{"BuiltInSpeakers", device("pci", "analog-output-speaker", 2), transportBuiltIn,
                 dataSourceSpeakers},
        KindCase{"BuiltInHeadphonesPort", device("pci", "analog-output-headphones", 3),
                 transportBuiltIn, dataSourceHeadphones},
        KindCase{"HeadsetPortType", device("pci", "[Out] Jack", 6), transportBuiltIn,
                 dataSourceHeadphones},
        KindCase{"OlderServerNamesHeadphones", device("pci", "analog-output-headphones", 0),
                 transportBuiltIn, dataSourceHeadphones},
        KindCase{"LineOutIsNoHeadphone", device("pci", "analog-output-lineout", 4),
                 transportBuiltIn, dataSourceSpeakers},
        KindCase{"HdmiPort", device("pci", "hdmi-output-0", 10), transportHDMI,
                 dataSourceSpeakers},
        KindCase{"BluetoothBus", device("bluetooth", "headphone-output", 3, "headphone"),
                 transportBluetooth, dataSourceHeadphones},
        KindCase{"BluetoothPortType", device("", "speaker-output", 15), transportBluetooth,
                 dataSourceSpeakers},
        KindCase{"Usb", device("usb", "analog-output", 0), transportUSB, dataSourceSpeakers},
        KindCase{"PortlessHeadphoneFormFactor", device("pci", "", 0, "headphone"),
                 transportBuiltIn, dataSourceHeadphones},
        KindCase{"NullSink", device(""), transportVirtual, std::nullopt},
        KindCase{"UnknownBus", device("firewire"), 0, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// T must be trivially copyable, as its bytes are copied straight out of the property. A missing
// property and one whose size is not sizeof(T) both give nullopt, so a value stored with another
// width fails a comparison instead of being misread.
template <class T>
std::optional<T> read(const SoundServerTree::Properties& properties, AudioObjectID object,
                      const AudioPropertyAddress& address) {
    auto it = properties.find(SoundServerTree::slot(object, address));
    if (it == properties.end() || it->second.bytes.size() != sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, it->second.bytes.data(), sizeof(T));
    return value;
}

// The bytes are taken as they are, with no terminator expected. A property that is present but
// empty gives "", a missing one nullopt.
std::optional<std::string> text(const SoundServerTree::Properties& properties,
                                AudioObjectID object, const AudioPropertyAddress& address) {
    auto it = properties.find(SoundServerTree::slot(object, address));
    if (it == properties.end()) return std::nullopt;
    return std::string(it->second.bytes.begin(), it->second.bytes.end());
}

// Ids lie one after another, four bytes each, so eight bytes make two ids. A missing list reads as
// an empty one.
std::vector<AudioObjectID> list(const SoundServerTree::Properties& properties,
                                const AudioPropertyAddress& address) {
    auto it = properties.find(SoundServerTree::slot(kAudioSystemObject, address));
    if (it == properties.end()) return {};
    std::vector<AudioObjectID> ids(it->second.bytes.size() / 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!ids.empty()) std::memcpy(ids.data(), it->second.bytes.data(), ids.size() * 4);
    return ids;
}

// Speakers (two channels, left at 100 %, right at 50 %) and their monitor,
// a microphone recorded by two processes, and a default source that is the
// monitor.
SoundServerState sampleState() {
    SoundServerState s;
    s.connected = true;
    Device speakers = device("pci", "analog-output-speaker", 2);
    speakers.index = 0;
    speakers.name = "alsa_output.speakers";
    speakers.description = "Built-in Audio";
    speakers.volumes = {kNorm, kNorm / 2};
    speakers.monitorSource = "alsa_output.speakers.monitor";
    s.sinks[0] = speakers;
    Device monitor = device("pci");
    // Sinks and sources are numbered apart: this 0 is not the speakers' 0. The link between the
    // two is monitorOf, which holds the index of the sink.
    monitor.index = 0;
    monitor.name = "alsa_output.speakers.monitor";
    monitor.monitorOf = 0;
    s.sources[0] = monitor;
    Device mic = device("usb");
    mic.index = 1;
    mic.name = "usb_mic";
    mic.description = "Desk Microphone";
    mic.volumes = {kNorm / 4};
    mic.muted = true;
    s.sources[1] = mic;
    s.defaultSink = "alsa_output.speakers";
    s.defaultSource = "alsa_output.speakers.monitor";
    // The device of a stream is the index of a source, so 1 is the microphone and 0, used by the
    // meter below, is the monitor.
    Stream caller{.index = 7, .device = 1, .pid = 4242, .applicationName = "Caller",
                  .desktopEntry = "org.example.Caller"};
    Stream paused{.index = 8, .device = 1, .corked = true, .pid = 5151,
                  .applicationName = "Recorder"};
    Stream meter{.index = 9, .device = 0, .pid = 6060, .applicationName = "Meter"};
    s.sourceOutputs = {{7, caller}, {8, paused}, {9, meter}};
    return s;
}

TEST(SoundServerTree, BuildsDevicesDefaultsAndRecorders) {
    SoundServerTree tree;
    const auto properties = tree.build(sampleState());
    const auto speakers = tree.sinkID("alsa_output.speakers");
    const auto mic = tree.sourceID("usb_mic");
    // Both ids are dereferenced from here on, so the test has to stop if either is missing.
    ASSERT_TRUE(speakers && mic);
    EXPECT_FALSE(tree.sourceID("alsa_output.speakers.monitor")) << "a monitor is no device";
    // The order counts too: the sink comes before the source.
    EXPECT_EQ(list(properties, {devices}), (std::vector<AudioObjectID>{*speakers, *mic}));

    EXPECT_EQ(text(properties, *speakers, {name}), "Built-in Audio");
    EXPECT_EQ(text(properties, *speakers, {deviceUID}), "alsa_output.speakers");
    // With the channels at 1.0 and 0.5 the main volume is that of the louder one, not their mean
    // of 0.75.
    EXPECT_EQ(read<float>(properties, *speakers, {virtualMainVolume, scopeOutput}), 1.0f);
    // Elements count channels from 1, so element 2 is volumes[1], the right channel: kNorm / 2 out
    // of kNorm is 0.5.
    EXPECT_EQ(read<float>(properties, *speakers, {volumeScalar, scopeOutput, 2}), 0.5f);
    EXPECT_EQ(read<uint32_t>(properties, *speakers, {mute, scopeOutput}), 0u);
    EXPECT_EQ(read<float>(properties, *mic, {volumeScalar, scopeInput}), 0.25f);
    EXPECT_EQ(read<uint32_t>(properties, *mic, {mute, scopeInput}), 1u);
    EXPECT_FALSE(read<float>(properties, *mic, {virtualMainVolume, scopeOutput}));

    EXPECT_EQ(read<AudioObjectID>(properties, kAudioSystemObject, {defaultOutputDevice}), speakers);
    EXPECT_EQ(read<AudioObjectID>(properties, kAudioSystemObject, {defaultSystemOutputDevice}),
              speakers);
    // The property must be there and hold 0; if it were left out, read would give nullopt and the
    // comparison would fail.
    EXPECT_EQ(read<AudioObjectID>(properties, kAudioSystemObject, {defaultInputDevice}), 0u)
        << "a monitor as the default source is no input";

    // The microphone runs for the caller; the paused recorder is listed but
    // not running; a stream on the monitor is nobody's microphone.
    EXPECT_EQ(read<uint32_t>(properties, *mic, {fourCC("gone")}), 1u);
    // Three streams make two processes, since the meter, pid 6060, records the monitor. The checks
    // below also rely on the caller being listed before the recorder.
    const auto processes = list(properties, {fourCC("prs#")});
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(read<uint32_t>(properties, processes[0], {fourCC("ppid")}), 4242u);
    EXPECT_EQ(read<uint32_t>(properties, processes[0], {fourCC("piri")}), 1u);
    EXPECT_EQ(text(properties, processes[0], {fourCC("pbid")}), "org.example.Caller");
    EXPECT_EQ(text(properties, processes[0], {name}), "Caller");
    EXPECT_EQ(read<uint32_t>(properties, processes[1], {fourCC("ppid")}), 5151u);
    EXPECT_EQ(read<uint32_t>(properties, processes[1], {fourCC("piri")}), 0u);
    // Without a desktop entry the property is left out altogether, not stored as an empty text.
    EXPECT_FALSE(text(properties, processes[1], {fourCC("pbid")}));
}

TEST(SoundServerTree, IdsOutliveChangesAndReconnections) {
    SoundServerTree tree;
    auto state = sampleState();
    // The ids are given out by this first build; the rest of the test compares against them.
    tree.build(state);
    const auto speakers = tree.sinkID("alsa_output.speakers");
    const auto mic = tree.sourceID("usb_mic");
    // The server goes and comes back with new indices.
    const auto gone = tree.build(SoundServerState{});
    EXPECT_TRUE(list(gone, {devices}).empty());
    EXPECT_EQ(read<AudioObjectID>(gone, kAudioSystemObject, {defaultOutputDevice}), 0u);
    EXPECT_FALSE(tree.target(*speakers)) << "an absent device is no target";
    auto back = state;
    back.sinks.clear();
    auto sink = state.sinks[0];
    sink.index = 12;
    back.sinks[12] = sink;
    // The sink moves from index 0 to 12, so the monitor's link has to follow it to keep the state
    // consistent.
    back.sources[0].monitorOf = 12;
    tree.build(back);
    // The index went from 0 to 12 while the name stayed, so an equal id shows that ids hang on the
    // name.
    EXPECT_EQ(tree.sinkID("alsa_output.speakers"), speakers);
    EXPECT_EQ(tree.sourceID("usb_mic"), mic);
    ASSERT_TRUE(tree.target(*speakers));
    EXPECT_EQ(tree.target(*speakers)->name, "alsa_output.speakers");
}

TEST(SoundServerTree, RecordersThatComeAndGoAreForgottenPastTheBound) {
    SoundServerTree tree;
    auto state = sampleState();
    std::optional<AudioObjectID> first;
    // Each round replaces the one recorder by a process with a new pid, so twice keptObjects
    // processes pass through the tree, one at a time. That is enough to go past the bound whatever
    // its value.
    for (int pid = 100; pid < 100 + int(SoundServerTree::keptObjects) * 2; ++pid) {
        state.sourceOutputs = {{1, Stream{.index = 1, .device = 1, .pid = pid}}};
        const auto properties = tree.build(state);
        const auto processes = list(properties, {fourCC("prs#")});
        ASSERT_EQ(processes.size(), 1u);
        if (!first) first = processes[0];
    }
    EXPECT_LE(tree.knownObjects(), SoundServerTree::keptObjects + 1);
    // The devices keep their ids; the process ids never reach the devices'.
    EXPECT_TRUE(tree.sinkID("alsa_output.speakers"));
    EXPECT_GE(*first, 0x10000u);
}

TEST(SoundServerState, ReadsTheServersValuesWithinBounds) {
    EXPECT_EQ(SoundServerState::text(nullptr), "");
    EXPECT_EQ(SoundServerState::text("Built-in Audio"), "Built-in Audio");
    // The byte E9 alone is not valid UTF-8, so it becomes the replacement character U+FFFD, which
    // is the three bytes EF BF BD.
    EXPECT_EQ(SoundServerState::text("caf\xE9"), "caf\xEF\xBF\xBD");
    const std::string longText(5000, 'a');
    EXPECT_EQ(SoundServerState::text(longText.c_str()).size(), SoundServerState::maxText);
    // A cut never splits a character.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xC3\xA7";
    const auto cut = SoundServerState::text(wide.c_str());
    EXPECT_LE(cut.size(), SoundServerState::maxText);
    // Each character of the text takes two bytes, so an odd length would mean half a character at
    // the end.
    EXPECT_EQ(cut.size() % 2, 0u);

    // Digits alone are accepted, from 1 up to the largest 32-bit signed number: 2147483648 is one
    // too many, and a sign, a space or a hex prefix is refused rather than skipped.
    for (const char* bad : {"", "0", "-1", "12a", " 12", "2147483648", "99999999999", "0x10"})
        EXPECT_FALSE(SoundServerState::processID(bad)) << bad;
    EXPECT_EQ(SoundServerState::processID("1"), 1);
    EXPECT_EQ(SoundServerState::processID("2147483647"), 2147483647);
    EXPECT_FALSE(SoundServerState::processID(nullptr));

    const uint32_t many[40] = {};
    // Forty channels are cut down to maxChannels, and a null pointer gives no channels whatever
    // count comes with it.
    EXPECT_EQ(SoundServerState::volumes(many, 40).size(), SoundServerState::maxChannels);
    EXPECT_TRUE(SoundServerState::volumes(nullptr, 2).empty());

    // Refused are the empty name, a leading dot, a slash anywhere, and spaces or line breaks. Dots
    // and hyphens inside a name are fine, as the two names below show.
    for (const char* bad : {"", ".hidden", "a/b", "../x", "a b", "a\nb"})
        EXPECT_FALSE(SoundServerState::isEntryName(bad)) << bad;
    EXPECT_TRUE(SoundServerState::isEntryName("org.gnome.Totem"));
    EXPECT_TRUE(SoundServerState::isEntryName("firefox-esr"));
}

TEST(SoundServerState, VolumesScaleKeepingTheBalance) {
    EXPECT_EQ(SoundServerState::fraction({kNorm * 2}), 1.0f) << "amplified shows as full";
    EXPECT_EQ(SoundServerState::fraction({}), 0.0f);
    // The loudest channel goes to the wanted volume and the others keep their ratio to it: from
    // 1.0 and 0.5, asking for 0.5 halves both to 0.5 and 0.25.
    EXPECT_EQ(SoundServerState::scaled({kNorm, kNorm / 2}, 0.5f),
              (std::vector<uint32_t>{kNorm / 2, kNorm / 4}));
    // Silent channels have no ratio to keep, so each is set to the wanted volume itself.
    EXPECT_EQ(SoundServerState::scaled({0, 0}, 0.3f),
              (std::vector<uint32_t>{SoundServerState::volumeOf(0.3f),
                                     SoundServerState::volumeOf(0.3f)}));
    // A request above 1 is held at full, so a channel already at full stays where it is.
    EXPECT_EQ(SoundServerState::scaled({kNorm}, 2.0f), (std::vector<uint32_t>{kNorm}));
    // NaN has to be caught before the conversion, because turning it into an integer is undefined
    // in C++.
    EXPECT_EQ(SoundServerState::volumeOf(std::nanf("")), 0u);
    EXPECT_EQ(SoundServerState::volumeOf(-1), 0u);
}

}  // namespace
}  // namespace platform
