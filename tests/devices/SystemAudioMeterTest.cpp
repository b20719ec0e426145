/*
 * Runs a system audio meter against simulated devices, taps and time, and checks what it creates,
 * what it removes and which levels reach the shared store. Samples travel from a played signal or
 * a hand-made block through the tap's callback to the analyzer and into the level store, so the
 * meter tests call drain() before they read levels. MeterRig holds the whole arrangement; the
 * fixture inherits it, and the failure table builds a separate one for each case. The analyzer is
 * also checked alone as plain arithmetic. The last two tests drive the simulated taps without a
 * meter.
 */
#include "devices/SystemAudioMeter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <thread>

#include "platform/sim/SimAudio.h"
#include "platform/sim/SimAudioTaps.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/SerialQueue.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace devices {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using Analyzer = SystemAudioMeter::Analyzer;
using Operation = platform::SimAudioTaps::Operation;
using platform::SimAudio;
using platform::SimAudioTaps;

// A meter over a simulated Mac on macOS 14.2 playing on its speakers.
struct MeterRig {
    MeterRig() {
        speakers = audio.addDevice(SimAudio::Preset::builtInSpeakers);
        audio.setDefaultOutput(speakers);
        system.setOperatingSystemVersion({14, 2, 0});
    }

    // The result is dereferenced unchecked, so the device must still have its UID property; don't
    // call this after removing it.
    std::string uidOf(platform::AudioObjectID device) {
        return *audio.string(device, {platform::audio::deviceUID});
    }

    // Looks at the simulation as well as the meter's own flag, because a meter that says it is
    // stopped could still have left a tap, aggregate or callback behind. It also holds for a meter
    // that never opened anything.
    void expectTornDown() {
        EXPECT_FALSE(meter.isRunning());
        EXPECT_THAT(taps.taps(), IsEmpty());
        EXPECT_THAT(taps.aggregates(), IsEmpty());
        EXPECT_EQ(taps.ioProcCount(), 0u);
    }

    // Members are built in this order and destroyed in reverse. The loop must precede the audio
    // and taps that use it, and the meter comes last because it is given four of the members above
    // it.
    testsupport::LogTail log;
    rt::VirtualLoop loop;
    SimAudio audio{loop};
    SimAudioTaps taps{loop};
    platform::SimSystemInfo system;
    island::LevelMeter levels;
    platform::AudioObjectID speakers = 0;
    SystemAudioMeter meter{levels, taps, audio, system};
};

// The rig is a base of its own rather than part of the fixture, so a test can also create one as a
// local variable.
class SystemAudioMeterTest : public ::testing::Test, public MeterRig {};

TEST_F(SystemAudioMeterTest, StartTapsTheWholeMixThroughAPrivateAggregateOnTheSystemOutput) {
    meter.start();
    ASSERT_TRUE(meter.isRunning());
    ASSERT_THAT(taps.taps(), SizeIs(1));
    const auto& tap = taps.taps().begin()->second;
    EXPECT_EQ(tap.name, "Velka Notch");
    EXPECT_TRUE(tap.isPrivate);
    EXPECT_EQ(tap.muteBehavior, 0);
    EXPECT_THAT(tap.excludedProcesses, IsEmpty());
    EXPECT_FALSE(tap.uuid.empty());

    ASSERT_THAT(taps.aggregates(), SizeIs(1));
    const auto& aggregate = taps.aggregates().begin()->second;
    EXPECT_EQ(aggregate.name, "Velka Notch");
    EXPECT_THAT(aggregate.uid, StartsWith("app.velkanotch.meter."));
    // StartsWith alone would accept the bare prefix; the longer size proves that something follows
    // it, which is what can differ between openings.
    EXPECT_GT(aggregate.uid.size(), std::string("app.velkanotch.meter.").size());
    EXPECT_EQ(aggregate.mainSubdevice, uidOf(speakers));
    EXPECT_TRUE(aggregate.isPrivate);
    EXPECT_FALSE(aggregate.isStacked);
    EXPECT_TRUE(aggregate.tapAutoStart);
    EXPECT_EQ(aggregate.subdevices, std::vector<std::string>{uidOf(speakers)});
    // The aggregate names its tap by uuid, so this line proves that the two objects belong
    // together.
    EXPECT_EQ(aggregate.taps, (std::vector<platform::AggregateTap>{{tap.uuid, true}}));
    EXPECT_EQ(taps.runningCount(), 1u);

    // A second start keeps the one tap, device and callback.
    const std::string firstUID = aggregate.uid;
    // Copied as a string because stop() removes the tap, while the comparison with the next
    // opening's uuid comes after that.
    const std::string firstTap = tap.uuid;
    meter.start();
    EXPECT_THAT(taps.taps(), SizeIs(1));
    EXPECT_THAT(taps.aggregates(), SizeIs(1));
    EXPECT_EQ(taps.ioProcCount(), 1u);

    meter.stop();
    expectTornDown();
    // Stopping a stopped meter must change nothing and must not fail.
    meter.stop();
    expectTornDown();

    // Every opening is made afresh.
    meter.start();
    ASSERT_THAT(taps.aggregates(), SizeIs(1));
    EXPECT_NE(taps.aggregates().begin()->second.uid, firstUID);
    EXPECT_NE(taps.taps().begin()->second.uuid, firstTap);
    meter.stop();
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(SystemAudioMeterTest, BeforeProcessTapsExistStartDoesNothing) {
    // The version just below the limit by its minor number: 14.1.2 has the same major number as
    // 14.2, so comparing majors alone would wrongly open a tap. The empty log shows that an old
    // system is not reported as a failed opening.
    system.setOperatingSystemVersion({14, 1, 2});
    meter.start();
    expectTornDown();
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(SystemAudioMeterTest, AFailedOpeningIsLoggedAndUndone) {
    struct Case {
        // Applied to a fresh rig before start(); `reason` is the text expected between the
        // parentheses of the log line.
        std::function<void(MeterRig&)> breakIt;
        std::string reason;
    };
    // The numbers are arbitrary status codes that must reappear in the reason: failing createTap
    // with 5 gives "tap 5". Some causes share a reason: an unreadable default output and a missing
    // device UID both mean no output device, and a sample rate of 0 counts as an unreadable format
    // even though the read itself succeeds.
    const std::vector<Case> cases{
        {[](auto& t) { t.taps.fail(Operation::createTap, 5); }, "tap 5"},
        {[](auto& t) {
             t.audio.failReads(platform::kAudioSystemObject,
                               {platform::audio::defaultSystemOutputDevice});
         },
         "çıkış aygıtı yok"},
        {[](auto& t) { t.audio.removeProperty(t.speakers, {platform::audio::deviceUID}); },
         "çıkış aygıtı yok"},
        {[](auto& t) { t.taps.fail(Operation::createAggregate, -7); }, "aggregate -7"},
        {[](auto& t) { t.taps.fail(Operation::tapFormat, 1); }, "biçim okunamadı"},
        {[](auto& t) { t.taps.format.sampleRate = 0; }, "biçim okunamadı"},
        {[](auto& t) { t.taps.fail(Operation::createIOProc, 9); }, "ioproc 9"},
        {[](auto& t) { t.taps.fail(Operation::startDevice, 11); }, "start 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new rig for each case keeps an injected failure, a removed property or a changed
        // format from leaking into the next one.
        MeterRig t;
        c.breakIt(t);
        t.meter.start();
        t.expectTornDown();
        EXPECT_THAT(t.log.messages(),
                    Contains("müzik ışığı: ses ölçer açılamadı (" + c.reason + ")"));
    }

    // Once the cause is gone the next start succeeds.
    taps.fail(Operation::startDevice, 11);
    meter.start();
    // Status 0 clears the injected failure. The failed start must have left the meter stopped, or
    // the next start() would be ignored as a repeated one; the single tap afterwards shows that no
    // remains were kept.
    taps.fail(Operation::startDevice, 0);
    meter.start();
    EXPECT_TRUE(meter.isRunning());
    EXPECT_THAT(taps.taps(), SizeIs(1));
    meter.stop();
}

// Feeds `buffers` to a running meter and, for comparison, `mono` straight
// into a second level store the way the analyzer should.
class MonoMixTest : public SystemAudioMeterTest {
protected:
    // The meter is started in here, so a test must change taps.format before the call. An empty
    // optional stands for a buffer without data, and `channels` counts the channels within one
    // buffer.
    void expectPushedAs(const std::vector<std::optional<std::vector<float>>>& buffers,
                        uint32_t channels, const std::vector<float>& mono) {
        meter.start();
        taps.deliver(buffers, channels);
        taps.drain();
        // The loop does not advance between the delivery and the reads, so one instant serves for
        // both stores and any fading over time affects them equally.
        const auto at = loop.wallNow();
        island::LevelMeter expected;
        // Zeroed filter memory matches a meter that has just started and has heard no earlier
        // block.
        Analyzer::Alphas memory{0, 0, 0};
        const auto result =
            Analyzer::levels(mono, Analyzer::alphas(taps.format.sampleRate), memory);
        // The pushed duration follows from the mixed frames, not the raw samples: 480 mono samples
        // at 48000 Hz last 0.01 s, however many channels they came from.
        expected.push(result.rms, result.bands, double(mono.size()) / taps.format.sampleRate, at);
        EXPECT_EQ(levels.levels(at), expected.levels(at));
        // Without this, two silent stores would compare equal and the test would pass although
        // nothing had arrived.
        EXPECT_GT(levels.levels(at).level, 0);
        meter.stop();
    }

    // A sine rather than a straight ramp: at 0.05 radians a sample one period takes about 126
    // samples, so 512 samples hold roughly four. A negative scale flips the phase.
    static std::vector<float> ramp(size_t n, float scale) {
        std::vector<float> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = scale * std::sin(0.05f * float(i));
        return out;
    }
};

TEST_F(MonoMixTest, InterleavedFramesAreAveragedAcrossChannels) {
    std::vector<float> interleaved, mono;
    const auto left = ramp(512, 0.6f);
    for (size_t i = 0; i < 512; ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(0.2f);
        // The 1024 interleaved samples become 512 mono ones. For i = 0 the left sample is 0 and
        // the right 0.2, which gives 0.1.
        mono.push_back((left[i] + 0.2f) / 2);
    }
    expectPushedAs({interleaved}, 2, mono);
}

TEST_F(MonoMixTest, NonInterleavedBuffersAreCutToTheShortest) {
    taps.format.formatFlags |= platform::StreamFormat::nonInterleavedFlag;
    const auto a = ramp(512, 0.5f);
    const auto b = ramp(480, -0.3f);
    std::vector<float> mono;
    // The divisor is 2 although three buffers are delivered, and the mix ends at 480 frames
    // although the first buffer has 512.
    for (size_t j = 0; j < 480; ++j) mono.push_back((a[j] + b[j]) / 2);
    // A buffer without data takes no part.
    expectPushedAs({a, std::nullopt, b}, 1, mono);
}

TEST_F(SystemAudioMeterTest, BlocksWithoutDataPushNothing) {
    // Interleaved and separate buffers are mixed differently, so both layouts have to cope with
    // missing data. Each round starts the meter again so that the changed format takes effect.
    for (bool interleaved : {true, false}) {
        taps.format.formatFlags = interleaved ? 0 : platform::StreamFormat::nonInterleavedFlag;
        meter.start();
        taps.deliver({std::nullopt, std::nullopt}, 1);
        // A block with no buffers at all, unlike the one before, which has two buffers that carry
        // no data.
        taps.deliver({}, 2);
        taps.drain();
        EXPECT_EQ(levels.levels(loop.wallNow()), island::LevelMeter::Levels{});
        meter.stop();
    }
}

TEST(SystemAudioMeterAnalyzer, BandsSplitAtTheFilterCorners) {
    const double rate = 48000;
    const auto alphas = Analyzer::alphas(rate);
    // The coefficient of a one-pole low-pass filter, 1 - exp(-2πf / rate). At 48000 Hz it is about
    // 0.0194 for the 150 Hz corner and 0.325 for 3000 Hz.
    EXPECT_NEAR(alphas[0], 1 - std::exp(-2 * std::numbers::pi * 150 / rate), 1e-7);
    EXPECT_NEAR(alphas[2], 1 - std::exp(-2 * std::numbers::pi * 3000 / rate), 1e-7);

    auto analyse = [&](auto signal) {
        // 9600 samples are 0.2 s, which holds whole periods of both test tones (1800 at 9000 Hz,
        // 10 at 50 Hz). The second pass therefore continues the first without a jump, and the RMS
        // is not skewed by a partial period.
        std::vector<float> mono(9600);
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = signal(double(i) / rate);
        Analyzer::Alphas memory{0, 0, 0};
        Analyzer::levels(mono, alphas, memory);  // the filters settle
        return Analyzer::levels(mono, alphas, memory);
    };

    // A constant passes every low-pass filter unchanged, so it belongs wholly to the lowest band
    // and the differences that form the others vanish.
    const auto dc = analyse([](double) { return 0.5f; });
    EXPECT_NEAR(dc.rms, 0.5, 1e-6);
    EXPECT_NEAR(dc.bands[0], 0.5, 1e-3);
    for (int k = 1; k < 4; ++k) EXPECT_LT(dc.bands[k], 1e-3) << k;

    const auto hiss =
        analyse([](double t) { return float(0.5 * std::sin(2 * std::numbers::pi * 9000 * t)); });
    EXPECT_NEAR(hiss.rms, 0.5 / std::sqrt(2), 1e-3);
    // One-pole filters fall off gently and neighbouring bands overlap, so the limits are ratios
    // rather than zero.
    for (int k = 0; k < 3; ++k) EXPECT_LT(hiss.bands[k], 0.5 * hiss.bands[3]) << k;
    EXPECT_GT(hiss.bands[3], 0.6 * hiss.rms);

    const auto bass =
        analyse([](double t) { return float(0.5 * std::sin(2 * std::numbers::pi * 50 * t)); });
    for (int k = 1; k < 4; ++k) EXPECT_LT(bass.bands[k], 0.5 * bass.bands[0]) << k;
}

// The tapped mix drives the shared levels: a kick drum at 120 bpm is heard as
// a beat every half second, loud treble only as loudness.
TEST_F(SystemAudioMeterTest, PlayedBeatsReachTheLevelStoreAsBeats) {
    // Each call has its own level store and meter, so beats from one signal cannot colour the
    // next. The simulated taps are shared, and the fixture's own meter stays stopped.
    auto beatsHeard = [&](SimAudioTaps::Signal signal, double seconds) {
        island::LevelMeter fresh;
        SystemAudioMeter m{fresh, taps, audio, system};
        taps.play(std::move(signal));
        const auto begin = loop.wallNow();
        m.start();
        std::vector<double> beats;
        double previous = 0;
        double loudest = 0;
        // Steps of 5 ms are shorter than a block of 512 frames at 48 kHz (about 10.7 ms), so the
        // pulse is sampled between blocks.
        for (int step = 0; step < int(seconds / 0.005); ++step) {
            loop.advance(std::chrono::milliseconds(5));
            taps.drain();
            const auto now = loop.wallNow();
            const double pulse = fresh.beatPulse(now);
            // Only a clear rise counts as a beat; the decay that follows lowers `previous` and
            // readies the detector for the next rise.
            if (pulse > previous + 0.05)
                beats.push_back(
                    rt::toSeconds(std::chrono::duration_cast<rt::Duration>(now - begin)));
            previous = pulse;
            loudest = std::max(loudest, fresh.levels(now).level);
        }
        m.stop();
        // Proves that the signal was heard at all; otherwise the treble case would find no beats
        // even with a dead tap.
        EXPECT_GT(loudest, 0.3);
        return beats;
    };

    const auto kicks = beatsHeard(SimAudioTaps::beats(120, 0.5), 3.2);
    // Kicks fall at 0, 0.5, 1.0 and so on up to 3.0 s, which makes seven within 3.2 s.
    ASSERT_THAT(kicks, SizeIs(7));
    for (size_t i = 0; i < kicks.size(); ++i) {
        // Heard within a few blocks of the kick.
        EXPECT_GE(kicks[i], 0.5 * double(i)) << i;
        EXPECT_LT(kicks[i], 0.5 * double(i) + 0.06) << i;
    }

    // Loud treble without bass is no beat.
    EXPECT_THAT(beatsHeard(SimAudioTaps::tone(6000, 0.5), 2), IsEmpty());
}

TEST_F(SystemAudioMeterTest, AfterStopTheLevelsFade) {
    taps.play(SimAudioTaps::tone(440, 0.5));
    meter.start();
    loop.advance(std::chrono::milliseconds(300));
    taps.drain();
    EXPECT_GT(levels.levels(loop.wallNow()).level, 0.3);
    meter.stop();
    const auto blocks = taps.deliveredBlocks();
    // Long enough for the level to fall to exactly zero. The unchanged block count shows that the
    // fall comes from the store's own reading over time, not from silent blocks pushed after the
    // stop.
    loop.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(taps.deliveredBlocks(), blocks);
    EXPECT_EQ(levels.levels(loop.wallNow()).level, 0);
}

TEST(SimAudioTapsControl, SystemAudioChoosesTheSignal) {
    rt::VirtualLoop loop;
    SimAudioTaps taps{loop};
    // Kept in a local variable because `handler` below refers into it.
    auto events = taps.controlEvents();
    ASSERT_THAT(events, SizeIs(1));
    auto& handler = events[0].handler;
    EXPECT_NO_THROW(handler({{"signal", "tone"}, {"frequency", 1000}}));
    EXPECT_NO_THROW(handler({{"signal", "beats"}, {"bpm", 90}, {"amplitude", 0.2}}));
    EXPECT_NO_THROW(handler({{"signal", "silence"}}));
    EXPECT_THROW(handler({{"signal", "noise"}}), platform::SimControl::BadRequest);
    // An amplitude of 2 is refused where 0.2 was accepted above, so the range is checked and not
    // just the type.
    EXPECT_THROW(handler({{"signal", "tone"}, {"amplitude", 2}}), platform::SimControl::BadRequest);
    EXPECT_THROW(handler({{"bpm", "fast"}}), platform::SimControl::BadRequest);
}

// The running application's sound card: real time, blocks delivered on the
// callback's own queue at 48 kHz / 512 frames (about 94 a second, two at a
// wake-up).
TEST(SimAudioTapsRealTime, BlocksComeOnTheCallbacksQueueUntilTheDeviceStops) {
    rt::VirtualLoop loop;
    // Atomic because the callback runs on the queue while the test's thread reads them. They are
    // declared before the queue and the taps, so they outlive both.
    std::atomic<int> blocks{0}, elsewhere{0}, frames{0};
    // Created outside the block below so that it survives the taps and can still be flushed after
    // they are gone.
    auto queue = std::make_shared<rt::SerialQueue>("test.audio");
    {
        SimAudioTaps taps{loop};
        taps.useRealTime();
        taps.play(SimAudioTaps::tone(440, 0.5));
        platform::AudioObjectID tap = 0, device = 0;
        platform::AudioIOProcID proc = 0;
        ASSERT_EQ(taps.createProcessTap({}, tap), 0);
        ASSERT_EQ(taps.createAggregateDevice({}, device), 0);
        ASSERT_EQ(taps.createIOProc(
                      device, queue,
                      [&](const std::vector<platform::AudioBufferView>& input, rt::WallTime) {
                          if (!queue->isCurrent()) ++elsewhere;
                          ++blocks;
                          // Bytes to frames for two interleaved float channels: 4096 bytes / 4 / 2
                          // = 512.
                          frames += int(input.at(0).dataByteSize / sizeof(float) / 2);
                      },
                      proc),
                  0);
        ASSERT_EQ(taps.startDevice(device, proc), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(taps.stopDevice(device, proc), 0);
        // Waits for blocks that were queued before the stop; without it `heard` could be read
        // while one is still to come, and the later comparison would fail by chance.
        queue->sync([] {});
        const int heard = blocks;
        // About 28 in 0.3 s; loosely, for a busy machine.
        EXPECT_GE(heard, 5);
        EXPECT_LE(heard, 60);
        EXPECT_EQ(frames, heard * int(SimAudioTaps::blockFrames));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(blocks, heard);

        // Playing again, then gone while it plays: nothing runs after it.
        ASSERT_EQ(taps.startDevice(device, proc), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The taps were destroyed while playing, so this first lets any block already queued finish,
    // and the count must stand still from then on.
    queue->sync([] {});
    const int atEnd = blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blocks, atEnd);
    EXPECT_GT(atEnd, 0);
    EXPECT_EQ(elsewhere, 0);
}

}  // namespace
}  // namespace devices
