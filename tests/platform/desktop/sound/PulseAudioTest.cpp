// The sound server as the audio object tree and the system audio tap,
// against a real PulseAudio server of the test's own: what it reports, what
// changes from outside (pactl) reach, what the application's writes do on
// the server, recording processes, playing streams, the level stream's
// opening and closing, and a server that goes and comes back.
#include "platform/desktop/sound/PulseAudio.h"
#include "platform/desktop/sound/PulseAudioTaps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "rt/QtMainLoop.h"
#include "rt/SerialQueue.h"
#include "support/CoreApp.h"
#include "support/services/PrivateSoundServer.h"

namespace platform {
namespace {

using namespace audio;
using namespace std::chrono_literals;
using testsupport::PrivateSoundServer;

// Checks the audio property tree and the level tap against a private sound server with two
// outputs. Both PulseAudio and PulseAudioTaps are built on one shared SoundServer. Changes are
// tried in both directions: pactl alters the server and the tree must follow and call its
// listeners, or the tree is written and pactl is asked what the server now holds. Updates come in
// while the loop runs, so the tests wait with waitUntil instead of sleeping. The tap fixture
// extends the first one with a tap, an aggregate device and a callback that records what it hears.
constexpr AudioPropertyAddress kPulseDevices{devices};
constexpr AudioPropertyAddress kPulseDefaultOutput{defaultOutputDevice};
constexpr AudioPropertyAddress kPulseDefaultInput{defaultInputDevice};
// The output's volume is addressed as the virtual main volume, while its single channels go
// through volumeScalar with a channel number. The input uses volumeScalar for the whole device.
constexpr AudioPropertyAddress kOutputVolume{virtualMainVolume, scopeOutput};
constexpr AudioPropertyAddress kOutputMute{mute, scopeOutput};
constexpr AudioPropertyAddress kInputVolume{volumeScalar, scopeInput};
constexpr AudioPropertyAddress kInputMute{mute, scopeInput};
constexpr AudioPropertyAddress kProcesses{fourCC("prs#")};
constexpr AudioPropertyAddress kRunningSomewhere{fourCC("gone")};

// The properties on the second sink are what the first test expects to read back as Bluetooth
// transport and a headphones data source.
std::vector<PrivateSoundServer::Sink> twoOutputs() {
    return {PrivateSoundServer::speakers(),
            {"buds", "Buds", {{"device.bus", "bluetooth"}, {"device.form_factor", "headphone"}}}};
}

class PulseAudioTest : public testing::Test {
protected:
    // The applications folder exists, still empty, before SoundServer is given its path; the
    // recording test fills it later. Waiting for the speakers here lets the tests look devices up
    // without first waiting for the connection.
    void SetUp() override {
        if (!sound.available()) GTEST_SKIP() << sound.missing();
        std::filesystem::create_directories(sound.folder() / "applications");
        server = std::make_unique<SoundServer>(
            loop, sound.address(),
            std::vector<std::filesystem::path>{sound.folder() / "applications"});
        audio = std::make_unique<PulseAudio>(loop, *server);
        ASSERT_TRUE(waitUntil([&] { return deviceNamed("Speakers").has_value(); }))
            << "the server's devices never arrived";
    }

    // Returns false when the limit passes first, so callers assert on the result. The condition is
    // tried repeatedly and may itself run pactl.
    bool waitUntil(const std::function<bool()>& done, rt::Duration limit = 10s) {
        return loop.runUntil(done, limit);
    }
    // Keeps the loop turning for the whole time, so late events are still delivered. The limit is
    // a second longer than the wait, so the clock check ends it: 300 ms gets a limit of 1.3 s.
    void runFor(rt::Duration time) {
        const auto end = std::chrono::steady_clock::now() + time;
        loop.runUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + 1s);
    }

    // A failed read gives an empty list, so callers cannot tell it from a server without devices.
    std::vector<AudioObjectID> deviceList() const {
        return audio->uint32List(kAudioSystemObject, kPulseDevices).value_or(std::vector<uint32_t>{});
    }
    // Looks for the displayed name, such as "Speakers". The server's own sink name, "speakers", is
    // the device's UID instead. A device whose name cannot be read matches nothing.
    std::optional<AudioObjectID> deviceNamed(const std::string& name) const {
        for (AudioObjectID id : deviceList())
            if (audio->string(id, {audio::name}) == name) return id;
        return std::nullopt;
    }
    // A failing command marks the test as failed but does not end it, and its output is still
    // returned.
    std::string pactl(const std::vector<std::string>& arguments) {
        auto result = sound.pactl(arguments);
        EXPECT_EQ(result.status, 0) << "pactl " << arguments.front() << ": " << result.output;
        return result.output;
    }
    // The server index of the sink named `name`.
    std::string sinkIndex(const std::string& name) {
        // The tabs on both sides make the name match a whole column, so "buds" does not find
        // "buds2". The index is the text before the first tab, and an unknown name gives an empty
        // string.
        std::istringstream lines(pactl({"list", "short", "sinks"}));
        std::string line;
        while (std::getline(lines, line))
            if (line.find("\t" + name + "\t") != std::string::npos)
                return line.substr(0, line.find('\t'));
        return {};
    }
    // The sinks the server's playing streams play into, by stream index.
    std::map<std::string, std::string> sinkInputs() {
        // Keys and values are indexes kept as text, so a value compares directly with what
        // sinkIndex() returns. The order is that of text, with "10" before "9", which does not
        // matter while a test plays a single stream.
        std::map<std::string, std::string> out;
        std::istringstream lines(pactl({"list", "short", "sink-inputs"}));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string index, sink;
            if (std::getline(fields, index, '\t') && std::getline(fields, sink, '\t'))
                out[index] = sink;
        }
        return out;
    }
    // Counts the recording streams of every client on the server, both the parecord processes and
    // the tap's own level stream.
    size_t sourceOutputs() {
        std::istringstream lines(pactl({"list", "short", "source-outputs"}));
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line)) count += !line.empty();
        return count;
    }

    // Members are destroyed in reverse order: audio goes before the SoundServer it was built on,
    // and both go before the server process, the loop and the application object.
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    PrivateSoundServer sound{twoOutputs()};
    std::unique_ptr<SoundServer> server;
    std::unique_ptr<PulseAudio> audio;
};

TEST_F(PulseAudioTest, ReadsTheServerAndFollowsOutsideChanges) {
    const auto speakers = deviceNamed("Speakers");
    const auto buds = deviceNamed("Buds");
    ASSERT_TRUE(speakers && buds);
    EXPECT_EQ(deviceList().size(), 2u) << "monitors are not devices";
    EXPECT_EQ(audio->uint32(kAudioSystemObject, kPulseDefaultOutput), speakers);
    EXPECT_EQ(audio->uint32(*speakers, {transportType}), transportBuiltIn);
    EXPECT_EQ(audio->uint32(*buds, {transportType}), transportBluetooth);
    EXPECT_EQ(audio->uint32(*buds, {dataSource, scopeOutput}), dataSourceHeadphones);
    EXPECT_EQ(audio->string(*speakers, {deviceUID}), "speakers");
    EXPECT_GT(audio->dataSize(*speakers, {streams, scopeOutput}).value_or(0), 0u);
    EXPECT_EQ(audio->float32(*speakers, kOutputVolume), 1.0f);

    int volumeCalls = 0, muteCalls = 0, defaultCalls = 0, listCalls = 0;
    auto volume = audio->addListener(*speakers, kOutputVolume, [&] { ++volumeCalls; });
    auto muted = audio->addListener(*speakers, kOutputMute, [&] { ++muteCalls; });
    auto output = audio->addListener(kAudioSystemObject, kPulseDefaultOutput, [&] { ++defaultCalls; });
    auto list = audio->addListener(kAudioSystemObject, kPulseDevices, [&] { ++listCalls; });
    ASSERT_TRUE(volume && muted && output && list);

    pactl({"set-sink-volume", "@DEFAULT_SINK@", "30%"});
    // Waits for the listener's count and not for the value, so a change that arrived without
    // calling the listener would time out here.
    ASSERT_TRUE(waitUntil([&] { return volumeCalls > 0; }));
    // PulseAudio counts 100 percent as 65536 whole steps. 30 percent is 19660.8 of them and comes
    // back rounded, hence the tolerance.
    EXPECT_NEAR(audio->float32(*speakers, kOutputVolume).value_or(0), 0.30f, 0.001f);
    EXPECT_NEAR(audio->float32(*speakers, {volumeScalar, scopeOutput, 1}).value_or(0), 0.30f,
                0.001f);

    pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"});
    ASSERT_TRUE(waitUntil([&] { return muteCalls > 0; }));
    EXPECT_EQ(audio->uint32(*speakers, kOutputMute), 1u);

    pactl({"set-default-sink", "buds"});
    ASSERT_TRUE(waitUntil([&] { return defaultCalls > 0; }));
    EXPECT_EQ(audio->uint32(kAudioSystemObject, kPulseDefaultOutput), buds);

    const std::string module = pactl({"load-module", "module-null-sink", "sink_name=desk",
                                      "sink_properties=device.description=Desk"});
    ASSERT_TRUE(waitUntil([&] { return deviceNamed("Desk").has_value(); }));
    EXPECT_GT(listCalls, 0);
    // load-module prints the new module's index and a newline; only the part before the newline is
    // passed back, so "23\n" becomes "23".
    pactl({"unload-module", module.substr(0, module.find('\n'))});
    ASSERT_TRUE(waitUntil([&] { return !deviceNamed("Desk"); }));
    EXPECT_EQ(deviceList().size(), 2u);
}

TEST_F(PulseAudioTest, WritesReachTheServerAndHoldAgainstItsStaleReports) {
    const auto speakers = *deviceNamed("Speakers");
    const auto buds = *deviceNamed("Buds");
    int calls = 0;
    auto volume = audio->addListener(speakers, kOutputVolume, [&] { ++calls; });

    ASSERT_TRUE(audio->setFloat32(speakers, kOutputVolume, 0.42f));
    // Shown at once, as the server will have it.
    EXPECT_NEAR(audio->float32(speakers, kOutputVolume).value_or(0), 0.42f, 0.0001f);
    ASSERT_TRUE(waitUntil([&] {
        // The space before the number keeps "142%" from passing for 42%.
        return pactl({"get-sink-volume", "speakers"}).find(" 42%") != std::string::npos;
    }));
    // An own write calls listeners like an outside change.
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));

    // A slider's drag: the server answers each step after the next is sent;
    // what is shown never steps back.
    bool steppedBack = false;
    float last = 0;
    // The nine writes, 0.1 to 0.9, go out without the loop running in between, so the server's
    // reports on the early steps can come in after the last write.
    for (int step = 1; step <= 9; ++step) {
        last = float(step) / 10;
        ASSERT_TRUE(audio->setFloat32(speakers, kOutputVolume, last));
    }
    ASSERT_TRUE(waitUntil([&] {
        // With the last write at 0.9, any reading under 0.899 means an older report, say the one
        // for 0.3, has replaced it.
        if (audio->float32(speakers, kOutputVolume).value_or(0) < last - 0.001f) steppedBack = true;
        return pactl({"get-sink-volume", "speakers"}).find(" 90%") != std::string::npos;
    }));
    // The server holds the final value by now, but reports may still be on their way; the read
    // after this shows whether one of them overwrote it.
    runFor(300ms);
    EXPECT_FALSE(steppedBack);
    EXPECT_NEAR(audio->float32(speakers, kOutputVolume).value_or(0), 0.9f, 0.001f);

    // One channel alone.
    ASSERT_TRUE(audio->setFloat32(speakers, {volumeScalar, scopeOutput, 2}, 0.2f));
    ASSERT_TRUE(waitUntil([&] {
        return pactl({"get-sink-volume", "speakers"}).find(" 20%") != std::string::npos;
    }));
    // The channels now stand at 0.9 and 0.2 and the main volume still reads 0.9, so it is no
    // average, which would be 0.55.
    EXPECT_NEAR(audio->float32(speakers, kOutputVolume).value_or(0), 0.9f, 0.001f);

    ASSERT_TRUE(audio->setUInt32(speakers, kOutputMute, 1));
    ASSERT_TRUE(waitUntil(
        [&] { return pactl({"get-sink-mute", "speakers"}).find("yes") != std::string::npos; }));

    // Refused: wrong size, no such object, no such channel, not settable.
    EXPECT_FALSE(audio->setData(speakers, kOutputVolume, Audio::Bytes{1, 2}));
    EXPECT_FALSE(audio->setFloat32(999999, kOutputVolume, 0.5f));
    EXPECT_FALSE(audio->setFloat32(speakers, {volumeScalar, scopeOutput, 7}, 0.5f));
    EXPECT_FALSE(audio->setUInt32(kAudioSystemObject, kPulseDevices, 0));
    // The property itself can be set, as the next write shows; it is the value that is refused,
    // because the id names no device.
    EXPECT_FALSE(audio->setUInt32(kAudioSystemObject, kPulseDefaultOutput, 999999));

    ASSERT_TRUE(audio->setUInt32(kAudioSystemObject, kPulseDefaultOutput, buds));
    // Read before the loop runs again, so the tree has to show the new default at once, ahead of
    // the server's confirmation awaited below.
    EXPECT_EQ(audio->uint32(kAudioSystemObject, kPulseDefaultOutput), buds);
    ASSERT_TRUE(waitUntil([&] { return pactl({"get-default-sink"}) == "buds\n"; }));
}

TEST_F(PulseAudioTest, ANewDefaultOutputTakesThePlayingStreams) {
    // The tone is asked to last 30 seconds, longer than the waits below, so the stream is still
    // there to be moved.
    const pid_t player = sound.playTone(30);
    ASSERT_GT(player, 0);
    ASSERT_TRUE(waitUntil([&] { return !sinkInputs().empty(); }));
    EXPECT_EQ(sinkInputs().begin()->second, sinkIndex("speakers"));

    // Only the default output is written. Moving the stream that already plays has to follow from
    // that write.
    ASSERT_TRUE(audio->setUInt32(kAudioSystemObject, kPulseDefaultOutput, *deviceNamed("Buds")));
    ASSERT_TRUE(waitUntil([&] {
        // The list is fetched anew on each try and checked for being empty first, since begin() of
        // an empty map must not be dereferenced.
        auto inputs = sinkInputs();
        return !inputs.empty() && inputs.begin()->second == sinkIndex("buds");
    }));
}

TEST_F(PulseAudioTest, PlayingApplicationsAndTheirVolume) {
    EXPECT_TRUE(audio->playingApplications().empty());
    const pid_t player = sound.playTone(30);
    ASSERT_TRUE(waitUntil([&] { return !audio->playingApplications().empty(); }));
    const auto playing = audio->playingApplications().front();
    // The stream has to be traced to the very process that plays it, not just to some client of
    // the server.
    EXPECT_EQ(playing.pid, player);
    EXPECT_FALSE(playing.binary.empty());
    EXPECT_FALSE(playing.name.empty());
    EXPECT_EQ(playing.volume, 1.0f);

    // The volume is addressed by stream and not by process id, so the stream value read above is
    // the one to pass.
    ASSERT_TRUE(audio->setApplicationVolume(playing.stream, 0.25f));
    ASSERT_TRUE(waitUntil([&] {
        auto now = audio->playingApplications();
        return !now.empty() && std::abs(now.front().volume - 0.25f) < 0.001f;
    }));
    EXPECT_NE(pactl({"list", "sink-inputs"}).find(" 25%"), std::string::npos);
    EXPECT_FALSE(audio->setApplicationVolume(987654, 0.5f));

    sound.endClient(player);
    ASSERT_TRUE(waitUntil([&] { return audio->playingApplications().empty(); }));
}

TEST_F(PulseAudioTest, TheDefaultInputItsVolumeAndMute) {
    // Only sinks are loaded at this point, so the server has no source but their monitors, and the
    // default input reads as 0.
    EXPECT_EQ(audio->uint32(kAudioSystemObject, kPulseDefaultInput), 0u)
        << "a monitor as the default source is no input";
    pactl({"load-module", "module-null-source", "source_name=mic",
           "description=Mic"});
    pactl({"set-default-source", "mic"});
    ASSERT_TRUE(waitUntil([&] {
        auto mic = deviceNamed("Mic");
        // The device and the default arrive as separate changes, so both are awaited together.
        // Testing mic first keeps a missing device from equalling a failed read, as two empty
        // optionals would.
        return mic && audio->uint32(kAudioSystemObject, kPulseDefaultInput) == mic;
    }));
    const auto mic = *deviceNamed("Mic");
    EXPECT_GT(audio->dataSize(mic, {streams, scopeInput}).value_or(0), 0u);
    // A source has streams in the input scope only, which is what tells an input from an output.
    EXPECT_FALSE(audio->hasProperty(mic, {streams, scopeOutput}));
    EXPECT_EQ(audio->isSettable(mic, kInputMute), true);

    pactl({"set-source-volume", "mic", "25%"});
    ASSERT_TRUE(waitUntil(
        [&] { return std::abs(audio->float32(mic, kInputVolume).value_or(0) - 0.25f) < 0.001f; }));

    ASSERT_TRUE(audio->setUInt32(mic, kInputMute, 1));
    ASSERT_TRUE(waitUntil(
        [&] { return pactl({"get-source-mute", "mic"}).find("yes") != std::string::npos; }));
    // The microphone is still muted from the step above; its volume must be settable all the same.
    ASSERT_TRUE(audio->setFloat32(mic, kInputVolume, 0.6f));
    ASSERT_TRUE(waitUntil([&] {
        return pactl({"get-source-volume", "mic"}).find(" 60%") != std::string::npos;
    }));
}

TEST_F(PulseAudioTest, ProcessesThatRecordAndTheMicrophoneInUse) {
    if (!std::filesystem::exists("/usr/bin/parecord")) GTEST_SKIP() << "parecord missing";
    pactl({"load-module", "module-null-source", "source_name=mic",
           "description=Mic"});
    ASSERT_TRUE(waitUntil([&] { return deviceNamed("Mic").has_value(); }));
    const auto mic = *deviceNamed("Mic");
    EXPECT_EQ(audio->uint32(mic, kRunningSomewhere), 0u);
    // The recorder's program has a desktop entry (parecord is pacat by
    // another name).
    for (const char* program : {"parecord", "pacat"})
        std::ofstream(sound.folder() / "applications" / (std::string(program) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=parecord\n";

    int calls = 0;
    auto running = audio->addListener(mic, kRunningSomewhere, [&] { ++calls; });
    // Started only after the desktop entries are written and the listener is in place, so the
    // program can be matched to an entry and the first change is counted.
    const pid_t recorder = sound.startClient(
        {"parecord", "--device=mic", (sound.folder() / "recorded.wav").string()});
    ASSERT_TRUE(waitUntil([&] { return audio->uint32(mic, kRunningSomewhere) == 1u; }));
    EXPECT_GT(calls, 0);
    const auto processes = audio->uint32List(kAudioSystemObject, kProcesses).value_or(
        std::vector<uint32_t>{});
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(audio->uint32(processes[0], {fourCC("ppid")}), uint32_t(recorder));
    EXPECT_EQ(audio->uint32(processes[0], {fourCC("piri")}), 1u);
    const auto entry = audio->string(processes[0], {fourCC("pbid")});
    EXPECT_TRUE(entry == "parecord" || entry == "pacat") << entry.value_or("none");

    // Recording the speakers' monitor is no microphone use.
    const pid_t monitor = sound.startClient(
        {"parecord", "--device=speakers.monitor", (sound.folder() / "monitor.wav").string()});
    // Waits until the server itself counts both recordings. Without this, the check below could
    // pass merely because the second one had not started.
    ASSERT_TRUE(waitUntil([&] { return sourceOutputs() == 2; }));
    runFor(200ms);
    EXPECT_EQ(audio->uint32List(kAudioSystemObject, kProcesses)->size(), 1u);

    sound.endClient(recorder);
    sound.endClient(monitor);
    ASSERT_TRUE(waitUntil([&] { return audio->uint32(mic, kRunningSomewhere) == 0u; }));
    // Read without a wait of its own: once the microphone reads as unused, the process list has to
    // be empty too.
    EXPECT_TRUE(audio->uint32List(kAudioSystemObject, kProcesses)->empty());
}

TEST_F(PulseAudioTest, AServerThatGoesComesBackWithTheSameDevices) {
    const auto speakers = *deviceNamed("Speakers");
    int listCalls = 0;
    auto list = audio->addListener(kAudioSystemObject, kPulseDevices, [&] { ++listCalls; });
    sound.stop();
    ASSERT_TRUE(waitUntil([&] { return deviceList().empty(); }));
    EXPECT_GT(listCalls, 0);
    // Without a server the default output still reads, as 0, and is not a failed read.
    EXPECT_EQ(audio->uint32(kAudioSystemObject, kPulseDefaultOutput), 0u);
    EXPECT_FALSE(audio->setFloat32(speakers, kOutputVolume, 0.5f)) << "no server, no write";

    ASSERT_TRUE(sound.start());
    ASSERT_TRUE(waitUntil([&] { return deviceList().size() == 2; }, 15s));
    // The device gets its old id back, so an id held from before the outage stays usable; the
    // write below relies on that.
    EXPECT_EQ(deviceNamed("Speakers"), speakers);
    EXPECT_EQ(audio->uint32(kAudioSystemObject, kPulseDefaultOutput), speakers);
    ASSERT_TRUE(audio->setFloat32(speakers, kOutputVolume, 0.5f));
    ASSERT_TRUE(waitUntil([&] {
        return pactl({"get-sink-volume", "speakers"}).find(" 50%") != std::string::npos;
    }));
}

// --- The system audio tap

struct Heard {
    // Guards all the fields below: the callback fills them on another thread while the test reads
    // them.
    std::mutex mutex;
    size_t blocks = 0;
    size_t frames = 0;
    // A block at the start or end of a tone can be partly silence, so the loudest block is the one
    // that shows the tone's level.
    double loudest = 0;  // the highest block RMS
    bool wrongShape = false;
    std::set<std::thread::id> threads;  // the callbacks ran on
};

class PulseAudioTapsTest : public PulseAudioTest {
protected:
    void SetUp() override {
        PulseAudioTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the code below would use a server that was never made.
        if (IsSkipped() || HasFatalFailure()) return;
        taps = std::make_unique<PulseAudioTaps>(loop, *server);
        // The order matters: the callback is registered on the aggregate device, so that has to
        // exist first. Nothing is started here; each test calls startDevice when it needs sound.
        ASSERT_EQ(taps->createProcessTap({"uuid", "tap", true, 0, {}}, tap), 0);
        AggregateDeviceDescription description;
        description.mainSubdevice = "speakers";
        description.subdevices = {"speakers"};
        ASSERT_EQ(taps->createAggregateDevice(description, aggregate), 0);
        StreamFormat format;
        ASSERT_EQ(taps->tapFormat(tap, format), 0);
        EXPECT_EQ(format.sampleRate, SoundServer::levelRate);
        EXPECT_EQ(format.channelsPerFrame, 2u);
        EXPECT_FALSE(format.formatFlags & StreamFormat::nonInterleavedFlag);
        ASSERT_EQ(taps->createIOProc(
                      aggregate, queue,
                      [heard = heard](const std::vector<AudioBufferView>& input, rt::WallTime) {
                          std::lock_guard lock(heard->mutex);
                          ++heard->blocks;
                          heard->threads.insert(std::this_thread::get_id());
                          // The expected shape is a single buffer with both channels interleaved.
                          // One frame is two 4-byte floats, so the size has to be a multiple of 8.
                          if (input.size() != 1 || input[0].numberChannels != 2 ||
                              !input[0].data || input[0].dataByteSize % 8 != 0) {
                              heard->wrongShape = true;
                              return;
                          }
                          const auto* samples = static_cast<const float*>(input[0].data);
                          // A buffer of 800 bytes, for example, holds 200 samples, which make 100
                          // stereo frames.
                          const size_t count = input[0].dataByteSize / 4;
                          heard->frames += count / 2;
                          double sum = 0;
                          for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
                          // An empty block would divide zero by zero, so it leaves the loudest
                          // value alone.
                          if (count)
                              heard->loudest = std::max(heard->loudest, std::sqrt(sum / count));
                      },
                      proc),
                  0);
    }
    // Destroys the taps while the queue, the server and the loop still exist. It also runs after a
    // skipped SetUp, where taps is null and reset does nothing.
    void TearDown() override { taps.reset(); }

    size_t blocks() {
        std::lock_guard lock(heard->mutex);
        return heard->blocks;
    }

    std::shared_ptr<rt::SerialQueue> queue = std::make_shared<rt::SerialQueue>("test.levels");
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::unique_ptr<PulseAudioTaps> taps;
    AudioObjectID tap = 0, aggregate = 0;
    AudioIOProcID proc = 0;
};

TEST_F(PulseAudioTapsTest, TheLevelStreamIsOpenOnlyWhileSomethingPlays) {
    ASSERT_EQ(taps->startDevice(aggregate, proc), 0);
    runFor(500ms);
    EXPECT_EQ(sourceOutputs(), 0u) << "nothing plays: no stream";
    EXPECT_EQ(taps->listeningCount(), 0u);

    // A tone at half of full scale: a sine's RMS is 0.35.
    const pid_t player = sound.playTone(2.0, 440, 0.5);
    ASSERT_GT(player, 0);
    ASSERT_TRUE(waitUntil([&] { return blocks() > 20; }));
    EXPECT_EQ(sourceOutputs(), 1u);
    EXPECT_EQ(server->openLevelStreams(), 1u);
    {
        // Held for this block only. The waits further down call blocks(), which takes the same
        // mutex, and the callback needs it to record anything.
        std::lock_guard lock(heard->mutex);
        EXPECT_FALSE(heard->wrongShape);
        // A sine with a peak of 0.5 has an RMS of 0.5 divided by the square root of 2, about
        // 0.354. Readings from 0.294 to 0.414 pass.
        EXPECT_NEAR(heard->loudest, 0.354, 0.06);
    }

    // The tone ends: the stream closes soon after.
    ASSERT_TRUE(waitUntil([&] { return sourceOutputs() == 0; }, 15s));
    EXPECT_EQ(taps->listeningCount(), 0u);

    // Playing again opens it again.
    sound.playTone(30);
    ASSERT_TRUE(waitUntil([&] { return sourceOutputs() == 1; }));
    // The count still includes the first tone's blocks, so only growth from here on proves that
    // the reopened stream delivers.
    const size_t before = blocks();
    ASSERT_TRUE(waitUntil([&] { return blocks() > before + 5; }));

    // Stopped: no block starts after the call, and the stream is gone.
    ASSERT_EQ(taps->stopDevice(aggregate, proc), 0);
    // The empty job takes its turn on the queue the callback was registered with, so a block under
    // way there is finished before the count is read.
    queue->sync([] {});
    const size_t stopped = blocks();
    runFor(300ms);
    queue->sync([] {});
    EXPECT_EQ(blocks(), stopped);
    // The application's own count drops without a wait, while the server's list may lag behind and
    // is awaited.
    EXPECT_EQ(server->openLevelStreams(), 0u);
    ASSERT_TRUE(waitUntil([&] { return sourceOutputs() == 0; }));
}

// The sound thread wakes a few dozen times a second, not once per 20 ms:
// the blocks are a thirtieth of a second of sound or more on average, and
// they are handed over where they arrive, without waking the queue's thread.
TEST_F(PulseAudioTapsTest, BlocksAreLargeAndSkipTheQueuesThread) {
    std::thread::id queueThread;
    // Learns the id of the queue's thread by running a job on it, for the comparison at the end.
    queue->sync([&] { queueThread = std::this_thread::get_id(); });
    ASSERT_EQ(taps->startDevice(aggregate, proc), 0);
    sound.playTone(30);
    ASSERT_TRUE(waitUntil([&] { return blocks() > 40; }, 20s));
    std::lock_guard lock(heard->mutex);
    EXPECT_FALSE(heard->wrongShape);
    const double framesPerBlock = double(heard->frames) / double(heard->blocks);
    // The average block has to last between a fortieth and a tenth of a second, 25 to 100 ms, so
    // blocks of 20 ms would fail.
    EXPECT_GE(framesPerBlock, SoundServer::levelRate / 40) << heard->blocks << " blocks";
    EXPECT_LE(framesPerBlock, SoundServer::levelRate / 10);
    EXPECT_EQ(heard->threads.size(), 1u);
    EXPECT_FALSE(heard->threads.contains(queueThread));
}

TEST_F(PulseAudioTapsTest, TheStreamComesBackWithTheServer) {
    ASSERT_EQ(taps->startDevice(aggregate, proc), 0);
    sound.playTone(30);
    ASSERT_TRUE(waitUntil([&] { return server->openLevelStreams() == 1; }));
    sound.stop();
    ASSERT_TRUE(waitUntil([&] { return server->openLevelStreams() == 0; }));
    ASSERT_TRUE(sound.start());
    // The first player lost its server, so a new tone is needed for the stream to open again.
    // startDevice is not repeated: the earlier start has to outlast the outage.
    sound.playTone(30);
    ASSERT_TRUE(waitUntil([&] { return server->openLevelStreams() == 1; }, 15s));
    const size_t before = blocks();
    ASSERT_TRUE(waitUntil([&] { return blocks() > before + 5; }));
}

TEST_F(PulseAudioTapsTest, RefusesUnknownObjects) {
    StreamFormat format;
    AudioIOProcID other = 0;
    AudioObjectID device = 0;
    EXPECT_NE(taps->tapFormat(12345, format), 0);
    EXPECT_NE(taps->createIOProc(12345, queue, [](const auto&, rt::WallTime) {}, other), 0);
    // The device is known here and only the callback id is not, so the two have to be checked
    // together.
    EXPECT_NE(taps->startDevice(aggregate, proc + 100), 0);
    EXPECT_NE(taps->createAggregateDevice({}, device), 0) << "no output named";
    EXPECT_EQ(taps->destroyAggregateDevice(aggregate), 0);
    EXPECT_NE(taps->startDevice(aggregate, proc), 0) << "its callbacks went with it";
    EXPECT_EQ(taps->destroyProcessTap(tap), 0);
    // The second call with the same id has to fail, which shows that the first one really removed
    // the tap.
    EXPECT_NE(taps->destroyProcessTap(tap), 0);
}

}  // namespace
}  // namespace platform
