/*
 * Exercises a simulated audio system both through the general Audio interface and through the
 * simulator's own controls, from raw properties and listeners to volume keys, default devices,
 * headphones and JSON control events. Changes are visible in the properties at once, while
 * listener calls are posted to a virtual loop, so a test runs the loop before it looks at what was
 * heard. The fixture shares one loop, one simulator and a list into which named listeners write.
 * The table of control events builds a fresh simulator for each row and compares snapshots, so
 * that a refused request is seen to change nothing.
 */
#include "platform/sim/SimAudio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "rt/VirtualLoop.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Preset = SimAudio::Preset;

// These addresses name no element and so use the struct's default one. The device list and the
// default devices, which belong to the system object, leave out the scope too.
constexpr AudioPropertyAddress kVirtualMain{audio::virtualMainVolume, audio::scopeOutput};
constexpr AudioPropertyAddress kMuteMain{audio::mute, audio::scopeOutput};
constexpr AudioPropertyAddress kDataSource{audio::dataSource, audio::scopeOutput};
constexpr AudioPropertyAddress kDevices{audio::devices};
constexpr AudioPropertyAddress kDefaultOutput{audio::defaultOutputDevice};
constexpr AudioPropertyAddress kDefaultInput{audio::defaultInputDevice};
// Volume of a single channel; the tests use elements 1 and 2.
constexpr AudioPropertyAddress scalar(uint32_t element) {
    return {audio::volumeScalar, audio::scopeOutput, element};
}

class SimAudioTest : public testing::Test {
protected:
    rt::VirtualLoop loop;
    SimAudio sim{loop};
    // The same object seen through the interface, for reads, writes and listeners; sim is used for
    // the simulator's own controls.
    Audio& audio = sim;
    std::vector<std::string> calls;

    // The returned handle is the registration: once it is dropped the listener is gone, so a test
    // has to keep it as long as it wants calls. The name is captured by copy because the parameter
    // ends with this function.
    Audio::Listener record(AudioObjectID object, AudioPropertyAddress address, std::string name) {
        return audio.addListener(object, address, [this, name] { calls.push_back(name); });
    }
};

TEST_F(SimAudioTest, TypedReadsTakeOnlyWellFormedValues) {
    AudioObjectID id = sim.addDevice(Preset::builtInSpeakers);
    sim.setProperty(id, {fourCC("odd ")}, {1, 2, 3});
    // Nine bytes hold two whole little-endian numbers, 1 and 2, and one byte over, which the list
    // read leaves out.
    sim.setProperty(id, {fourCC("list")}, {1, 0, 0, 0, 2, 0, 0, 0, 9});

    EXPECT_EQ(audio.string(id, {audio::name}), "MacBook Pro Speakers");
    EXPECT_EQ(audio.uint32(id, {audio::transportType}), audio::transportBuiltIn);
    EXPECT_EQ(audio.float32(id, kVirtualMain), 0.5f);
    EXPECT_EQ(audio.uint32(id, {fourCC("odd ")}), std::nullopt);  // three bytes are no UInt32
    EXPECT_EQ(audio.float32(id, {fourCC("odd ")}), std::nullopt);
    EXPECT_THAT(*audio.uint32List(id, {fourCC("list")}), ElementsAre(1u, 2u));
    EXPECT_EQ(audio.uint32(id, {fourCC("none")}), std::nullopt);
    EXPECT_EQ(audio.uint32List(kAudioSystemObject, kDevices), std::vector<uint32_t>{id});

    // A failing read differs from a missing property: hasProperty still answers true while both
    // the size and the value are refused.
    sim.failReads(id, {audio::name});
    EXPECT_TRUE(audio.hasProperty(id, {audio::name}));
    EXPECT_EQ(audio.dataSize(id, {audio::name}), std::nullopt);
    EXPECT_EQ(audio.string(id, {audio::name}), std::nullopt);
    sim.failReads(id, {audio::name}, false);
    // The name's 20 characters, without a terminator.
    EXPECT_EQ(audio.dataSize(id, {audio::name}), 20u);
}

TEST_F(SimAudioTest, ListenersRunOnTheLoopAfterTheWholeChangeIsVisible) {
    AudioObjectID id = sim.addDevice(Preset::builtInSpeakers);
    sim.setDefaultOutput(id);
    std::vector<std::pair<float, float>> seen;
    // Reads the second channel from inside the main volume's callback, so a change that was only
    // half applied when the call came would show as an unequal pair.
    auto main = audio.addListener(id, kVirtualMain, [&] {
        seen.emplace_back(*audio.float32(id, kVirtualMain), *audio.float32(id, scalar(2)));
    });
    auto channel = record(id, scalar(1), "scalar1");

    // One step up from 0.5 is 0.5 + 1/16 = 0.5625, on the main volume and on the channels alike.
    sim.press(SimAudio::Key::volumeUp);
    EXPECT_THAT(seen, IsEmpty());  // never inside the change
    loop.runPending();
    EXPECT_THAT(seen, ElementsAre(std::pair{0.5625f, 0.5625f}));
    EXPECT_THAT(calls, ElementsAre("scalar1"));

    // Equal bytes change nothing and call nobody.
    sim.setVolume(id, 0.5625f);
    loop.runPending();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SimAudioTest, ADroppedListenerIsNeverCalledEvenWhenAlreadyPosted) {
    AudioObjectID id = sim.addDevice(Preset::builtInSpeakers);
    auto listener = record(id, kMuteMain, "mute");
    ASSERT_TRUE(listener);
    EXPECT_EQ(sim.listenerCount(id, kMuteMain), 1u);
    // Posts the listener's call while it is still registered. The reset that follows must keep
    // that waiting call from running, not just prevent later ones.
    sim.setMuted(id, true);
    listener.reset();
    EXPECT_EQ(sim.listenerCount(id), 0u);
    loop.runPending();
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(SimAudioTest, RegistrationsFailOnRequestAndOnUnknownObjects) {
    AudioObjectID id = sim.addDevice(Preset::builtInSpeakers);
    sim.failListenerRegistration(id, kMuteMain);
    // A failed registration gives back an empty handle. Both an injected failure and an object
    // that does not exist end this way.
    EXPECT_FALSE(record(id, kMuteMain, "mute"));
    EXPECT_FALSE(record(999, kMuteMain, "nobody"));
    sim.failListenerRegistration(id, kMuteMain, false);
    // The handle is a temporary, so this registration ends with the statement; only its success
    // matters here.
    EXPECT_TRUE(record(id, kMuteMain, "mute"));
}

// A step is 1/16, or 0.0625, and ends on a multiple of it. From 0.53, which is 8.48 steps, up goes
// to 9/16 = 0.5625 and not to 0.5925. The expected values are exact in binary, so comparing floats
// for equality works.
TEST_F(SimAudioTest, VolumeKeysStepOnTheSixteenthsGridAndUnmute) {
    struct Row {
        const char* name;
        float start;
        bool muted;
        SimAudio::Key key;
        float expected;
    };
    for (const Row& row : {
             Row{"up", 0.5f, false, SimAudio::Key::volumeUp, 0.5625f},
             Row{"down", 0.5f, false, SimAudio::Key::volumeDown, 0.4375f},
             Row{"offGridSnaps", 0.53f, false, SimAudio::Key::volumeUp, 0.5625f},
             Row{"topStays", 1.0f, false, SimAudio::Key::volumeUp, 1.0f},
             Row{"bottomStays", 0.0f, false, SimAudio::Key::volumeDown, 0.0f},
             Row{"mutedUnmutes", 0.25f, true, SimAudio::Key::volumeDown, 0.1875f},
         }) {
        SCOPED_TRACE(row.name);
        // Keys act on the default output, so each row adds its own speakers and makes them the
        // default before pressing.
        AudioObjectID id = sim.addDevice(Preset::builtInSpeakers);
        sim.setDefaultOutput(id);
        sim.setVolume(id, row.start);
        sim.setMuted(id, row.muted);
        sim.press(row.key);
        // The device's volume and both channels must agree after the key. Mute must be off in
        // every row, including the one that started muted and went from 4/16 down to 3/16.
        EXPECT_EQ(sim.volume(id), row.expected);
        EXPECT_EQ(audio.float32(id, scalar(1)), row.expected);
        EXPECT_EQ(audio.float32(id, scalar(2)), row.expected);
        EXPECT_EQ(sim.muted(id), false);
    }
}

TEST_F(SimAudioTest, DevicesWithoutAVolumeIgnoreKeysAndOutsideVolume) {
    AudioObjectID display = sim.addDevice(Preset::hdmiDisplay);
    sim.setDefaultOutput(display);
    // Listens to the device list to show that none of the refused calls below touches it.
    auto list = record(kAudioSystemObject, kDevices, "devices");
    sim.press(SimAudio::Key::volumeUp);
    EXPECT_FALSE(sim.setVolume(display, 0.3f));
    EXPECT_FALSE(sim.setMuted(display, true));
    // Without a control the answer is nullopt, which is different from a volume of 0 or an unmuted
    // device.
    EXPECT_EQ(sim.volume(display), std::nullopt);
    EXPECT_EQ(sim.muted(display), std::nullopt);
    // The jack belongs to the built-in speakers, and this simulator has just a display.
    EXPECT_FALSE(sim.plugHeadphones());
    loop.runPending();
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(SimAudioTest, OwnWritesKeepVolumeCoherentAndAreRecorded) {
    AudioObjectID speakers = sim.addDevice(Preset::builtInSpeakers);
    AudioObjectID usb = sim.addDevice(Preset::usbInterface);
    EXPECT_EQ(sim.volume(usb), 0.5f);  // mean of 0.4 and 0.6

    // Writing the main volume sets both channels to the same value.
    EXPECT_TRUE(audio.setFloat32(speakers, kVirtualMain, 0.25f));
    EXPECT_EQ(audio.float32(speakers, scalar(1)), 0.25f);
    EXPECT_EQ(audio.float32(speakers, scalar(2)), 0.25f);

    // Going the other way, the main volume becomes the mean of the channels: (0.75 + 0.25) / 2 =
    // 0.5.
    EXPECT_TRUE(audio.setFloat32(speakers, scalar(1), 0.75f));
    EXPECT_EQ(audio.float32(speakers, kVirtualMain), 0.5f);  // follows the channels

    EXPECT_TRUE(audio.setFloat32(usb, scalar(2), 1.5f));  // the device clamps
    EXPECT_EQ(audio.float32(usb, scalar(2)), 1.0f);

    EXPECT_FALSE(audio.setUInt32(speakers, {audio::name}, 1));  // not settable
    EXPECT_FALSE(audio.setData(speakers, kMuteMain, {1}));      // wrong size
    // The interface has channel volumes but no main volume property; the 0.5 that sim.volume gave
    // above was worked out from the channels.
    EXPECT_FALSE(audio.setFloat32(usb, kVirtualMain, 0.5f));    // absent
    // Three accepted and three refused writes: attempts are recorded whatever their outcome.
    EXPECT_EQ(sim.writes().size(), 6u);
    // The bytes are 0.25f, 0x3e800000, in little-endian order.
    EXPECT_EQ(sim.writes()[0], (SimAudio::Write{speakers, kVirtualMain, {0, 0, 0x80, 0x3e}}));
}

TEST_F(SimAudioTest, TheDefaultOutputMovesOnlyToOutputDevices) {
    AudioObjectID speakers = sim.addDevice(Preset::builtInSpeakers);
    SimAudio::DeviceSpec microphone;
    microphone.name = "Microphone";
    // Streams decide which default a device may become: this one can be the default input but not
    // the default output.
    microphone.outputStreams = false;
    microphone.inputStreams = true;
    AudioObjectID mic = sim.addDevice(microphone);
    AudioObjectID airPods = sim.addDevice(Preset::airPods);
    sim.setDefaultOutput(speakers);
    sim.setDefaultInput(mic);
    auto output = record(kAudioSystemObject, kDefaultOutput, "dOut");
    auto input = record(kAudioSystemObject, kDefaultInput, "dIn");

    // Refused because the microphone has no output streams; 999 on the next line is refused
    // because no such device exists.
    EXPECT_FALSE(audio.setUInt32(kAudioSystemObject, kDefaultOutput, mic));
    EXPECT_FALSE(audio.setUInt32(kAudioSystemObject, kDefaultOutput, 999));
    EXPECT_TRUE(audio.setUInt32(kAudioSystemObject, kDefaultOutput, airPods));
    EXPECT_TRUE(audio.setUInt32(kAudioSystemObject, kDefaultInput, airPods));
    EXPECT_EQ(sim.defaultOutput(), airPods);
    loop.runPending();
    // One call for each accepted write, in the order they were made; the two refused writes told
    // nobody.
    EXPECT_THAT(calls, ElementsAre("dOut", "dIn"));

    // Removing the default hands it to the first remaining device of its kind.
    sim.removeDevice(airPods);
    // The AirPods held both defaults, so both move: the output to the speakers and the input to
    // the microphone.
    EXPECT_EQ(sim.defaultOutput(), speakers);
    EXPECT_EQ(audio.uint32(kAudioSystemObject, kDefaultInput), mic);
    EXPECT_EQ(audio.uint32List(kAudioSystemObject, kDevices),
              (std::vector<uint32_t>{speakers, mic}));
    EXPECT_FALSE(audio.hasProperty(airPods, {audio::name}));
    // Lookup by preset forgets a removed device as well, while the remaining ones keep their ids.
    EXPECT_EQ(sim.deviceFor(Preset::airPods), std::nullopt);
    EXPECT_EQ(sim.deviceFor(Preset::builtInSpeakers), speakers);
    EXPECT_EQ(sim.deviceNamed("Microphone"), mic);
}

TEST_F(SimAudioTest, HeadphonesChangeTheBuiltInDataSource) {
    AudioObjectID speakers = sim.addDevice(Preset::builtInSpeakers);
    auto source = record(speakers, kDataSource, "ssrc");
    EXPECT_TRUE(sim.plugHeadphones());
    EXPECT_EQ(audio.uint32(speakers, kDataSource), audio::dataSourceHeadphones);
    EXPECT_TRUE(sim.plugHeadphones());  // already in: nothing new
    EXPECT_TRUE(sim.plugHeadphones(false));
    EXPECT_EQ(audio.uint32(speakers, kDataSource), audio::dataSourceSpeakers);
    loop.runPending();
    // Plugging in and pulling out give one call each. The two are not merged although the loop
    // runs just once at the end.
    EXPECT_THAT(calls, ElementsAre("ssrc", "ssrc"));
}

// ---- The simulation control's events ----------------------------------------------

struct ControlCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    const char* request;
    // Starts the row with the display as default output, which has neither volume nor mute, so
    // that requests needing them must be refused.
    bool displayIsDefault;
    // For accepted requests: what changed, checked on the simulated audio.
    std::function<void(SimAudio&)> expect;
};

class ControlEvents : public testing::TestWithParam<ControlCase> {};

// A snapshot of what the control events can change, compared field by field. Volume and mute are
// optional because a display has neither.
struct AudioState {
    AudioObjectID output;
    std::optional<float> volume;
    std::optional<bool> muted;
    std::optional<uint32_t> jack;
    std::optional<std::vector<uint32_t>> devices;
    bool operator==(const AudioState&) const = default;
};

// Volume and mute come from whichever device is the default output, but the jack is read from the
// speakers even while the display is the default.
AudioState stateOf(SimAudio& sim, AudioObjectID speakers) {
    AudioObjectID output = sim.defaultOutput();
    return {output, sim.volume(output), sim.muted(output), sim.uint32(speakers, kDataSource),
            sim.uint32List(kAudioSystemObject, kDevices)};
}

TEST_P(ControlEvents, ValidateEveryFieldBeforeChangingAnything) {
    const ControlCase& c = GetParam();
    rt::VirtualLoop loop;
    SimAudio sim(loop);
    // Every row starts with three devices: speakers, display and microphone. The device counts
    // expected in the table build on that.
    AudioObjectID speakers = sim.addDevice(Preset::builtInSpeakers);
    AudioObjectID display = sim.addDevice(Preset::hdmiDisplay);
    SimAudio::DeviceSpec microphone;
    microphone.name = "Microphone";
    microphone.outputStreams = false;
    microphone.inputStreams = true;
    sim.addDevice(microphone);
    sim.setDefaultOutput(c.displayIsDefault ? display : speakers);

    auto request = nlohmann::json::parse(c.request);
    auto events = sim.controlEvents();
    // Picks the handler by the event's name, as the request spells it. The assertion below has to
    // stop the test when there is none, since the iterator is dereferenced afterwards.
    auto handler = std::find_if(events.begin(), events.end(), [&](const auto& e) {
        return e.name == request["event"].get<std::string>();
    });
    ASSERT_NE(handler, events.end());

    AudioState before = stateOf(sim, speakers);
    // An empty function, written as nullptr in the table, marks a request that must be refused. It
    // has to throw BadRequest and leave the snapshot equal.
    if (!c.expect) {
        EXPECT_THROW(handler->handler(request), SimControl::BadRequest);
        EXPECT_EQ(stateOf(sim, speakers), before);
        return;
    }
    nlohmann::json reply;
    EXPECT_NO_THROW(reply = handler->handler(request));
    // The reply names the device chosen, which matters most when the request gave a kind and the
    // id was not known beforehand.
    if (request["event"] == "outputDevice") {
        EXPECT_EQ(reply["id"], sim.defaultOutput());
    }
    c.expect(sim);
}

// Accepted rows carry a check, refused ones nullptr. Types are strict: the text "0.5" is no volume
// and the number 1 is no mute flag, though a whole 1 passes as a volume. An output is asked for by
// name or by kind; giving both or neither is refused.
INSTANTIATE_TEST_SUITE_P(
    Sim, ControlEvents,
    testing::Values(
        ControlCase{"volume", R"({"event":"volume","value":0.25})", false,
                    [](SimAudio& s) { EXPECT_EQ(s.volume(s.defaultOutput()), 0.25f); }},
        ControlCase{"volumeWholeNumber", R"({"event":"volume","value":1})", false,
                    [](SimAudio& s) { EXPECT_EQ(s.volume(s.defaultOutput()), 1.0f); }},
        ControlCase{"volumeMissing", R"({"event":"volume"})", false, nullptr},
        ControlCase{"volumeText", R"({"event":"volume","value":"0.5"})", false, nullptr},
        ControlCase{"volumeBelowZero", R"({"event":"volume","value":-0.1})", false, nullptr},
        ControlCase{"volumeAboveOne", R"({"event":"volume","value":1.5})", false, nullptr},
        ControlCase{"volumeNull", R"({"event":"volume","value":null})", false, nullptr},
        ControlCase{"volumeOnADisplay", R"({"event":"volume","value":0.5})", true, nullptr},
        ControlCase{"mute", R"({"event":"mute","on":true})", false,
                    [](SimAudio& s) { EXPECT_EQ(s.muted(s.defaultOutput()), true); }},
        ControlCase{"muteNumber", R"({"event":"mute","on":1})", false, nullptr},
        ControlCase{"muteMissing", R"({"event":"mute"})", false, nullptr},
        ControlCase{"muteOnADisplay", R"({"event":"mute","on":true})", true, nullptr},
        ControlCase{"keyUp", R"({"event":"volumeKey","direction":"up"})", false,
                    [](SimAudio& s) { EXPECT_EQ(s.volume(s.defaultOutput()), 0.5625f); }},
        ControlCase{"keyDown", R"({"event":"volumeKey","direction":"down"})", false,
                    [](SimAudio& s) { EXPECT_EQ(s.volume(s.defaultOutput()), 0.4375f); }},
        ControlCase{"keySideways", R"({"event":"volumeKey","direction":"sideways"})", false,
                    nullptr},
        ControlCase{"keyNumber", R"({"event":"volumeKey","direction":1})", false, nullptr},
        ControlCase{
            "outputByName", R"({"event":"outputDevice","name":"Conference Room TV"})", false,
            [](SimAudio& s) { EXPECT_EQ(s.defaultOutput(), s.deviceNamed("Conference Room TV")); }},
        ControlCase{"outputByKindAddsTheDevice", R"({"event":"outputDevice","kind":"airPods"})",
                    false,
                    [](SimAudio& s) {
                        EXPECT_EQ(s.defaultOutput(), s.deviceFor(Preset::airPods));
                        // No AirPods existed at the start, so asking for the kind adds them: 3 + 1
                        // = 4 devices.
                        EXPECT_EQ(s.uint32List(kAudioSystemObject, kDevices)->size(), 4u);
                    }},
        ControlCase{"outputByKindReusesTheDevice",
                    R"({"event":"outputDevice","kind":"builtInSpeakers"})", true,
                    [](SimAudio& s) {
                        EXPECT_EQ(s.defaultOutput(), s.deviceFor(Preset::builtInSpeakers));
                        // The speakers are already there, so the count stays at 3. The row starts
                        // on the display to make the move to them visible.
                        EXPECT_EQ(s.uint32List(kAudioSystemObject, kDevices)->size(), 3u);
                    }},
        ControlCase{"outputUnknownName", R"({"event":"outputDevice","name":"Nothing"})", false,
                    nullptr},
        ControlCase{"outputInputOnly", R"({"event":"outputDevice","name":"Microphone"})", false,
                    nullptr},
        ControlCase{"outputUnknownKind", R"({"event":"outputDevice","kind":"gramophone"})", false,
                    nullptr},
        ControlCase{"outputNameAndKind",
                    R"({"event":"outputDevice","name":"Microphone","kind":"airPods"})", false,
                    nullptr},
        ControlCase{"outputNeither", R"({"event":"outputDevice"})", false, nullptr},
        ControlCase{"outputNameNotText", R"({"event":"outputDevice","name":7})", false, nullptr},
        ControlCase{"headphones", R"({"event":"headphones","plugged":true})", false,
                    [](SimAudio& s) {
                        // Plugging in switches the data source of the built-in speakers, so the
                        // check reads that device and not the default output.
                        EXPECT_EQ(s.uint32(*s.deviceFor(Preset::builtInSpeakers), kDataSource),
                                  audio::dataSourceHeadphones);
                    }},
        ControlCase{"headphonesText", R"({"event":"headphones","plugged":"true"})", false,
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
