// The capture service's microphone as the voice follower's sound: the
// device chosen, the format it is turned into, and silence after stop.
#include "creator/CaptureMicrophone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <mutex>

#include "platform/sim/SimCapture.h"
#include "platform/sim/SimControl.h"
#include "rt/VirtualLoop.h"

namespace creator {
namespace {

struct ResampleCase {
    const char* name;
    int rate;
    int channels;
    int frames;       // per buffer
    int buffers;
    size_t expected;  // mono 16 kHz samples out
};

class MonoResamplerTable : public testing::TestWithParam<ResampleCase> {};

TEST_P(MonoResamplerTable, KeepsTheDurationAndTheLevel) {
    const auto& c = GetParam();
    MonoResampler resampler(16000);
    std::vector<float> out;
    for (int b = 0; b < c.buffers; ++b) {
        platform::AudioBuffer in;
        in.sampleRate = c.rate;
        in.channels = c.channels;
        // A constant level on every channel, so the mix keeps it.
        in.samples.assign(size_t(c.frames) * size_t(c.channels), 0.5f);
        resampler.convert(in, out);
    }
    // The last input sample waits for the next buffer: the count falls
    // short by at most the outputs of one input sample.
    EXPECT_LE(out.size(), c.expected);
    EXPECT_GE(double(out.size()), double(c.expected) - std::max(1.0, 16000.0 / c.rate));
    for (size_t i = 1; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.5f) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MonoResamplerTable,
    testing::Values(ResampleCase{"Stereo48kIn10msBuffers", 48000, 2, 480, 100, 16000},
                    ResampleCase{"Mono44kOddBuffers", 44100, 1, 441, 100, 16000},
                    ResampleCase{"Mono16kPassesThrough", 16000, 1, 160, 10, 1600},
                    ResampleCase{"Mono8kDoubles", 8000, 1, 80, 10, 1600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonoResampler, FollowsASlopeAcrossBufferEdges) {
    MonoResampler resampler(16000);
    std::vector<float> out;
    int n = 0;
    for (int b = 0; b < 3; ++b) {
        platform::AudioBuffer in;
        in.sampleRate = 48000;
        in.channels = 1;
        for (int i = 0; i < 100; ++i) in.samples.push_back(float(n++) / 1000);
        resampler.convert(in, out);
    }
    // Every third input sample of the ramp, without a step at the edges.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], float(i * 3) / 1000, 1e-5) << i;
}

class CaptureMicrophoneTest : public testing::Test {
protected:
    rt::VirtualLoop loop;
    platform::SimCapture capture{loop};
    CaptureMicrophoneAudio audio{capture};
};

TEST_F(CaptureMicrophoneTest, OpensTheChosenOrTheDefaultMicrophone) {
    EXPECT_FALSE(audio.open(std::nullopt));  // no microphone at all
    capture.addMicrophone("MacBook Pro Microphone");
    capture.addMicrophone("USB Microphone");
    const auto usb = capture.microphones().back();
    ASSERT_EQ(usb.name, "USB Microphone");
    for (const auto& id : {std::optional<std::string>(), std::optional<std::string>("gone"),
                           std::optional(usb.id)}) {
        auto input = audio.open(id);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->sampleRate(), 16000);
        EXPECT_EQ(input->channels(), 1);
    }
    bool granted = false;
    audio.requestAccess([&](bool g) { granted = g; });
    loop.runPending();
    EXPECT_TRUE(granted);
}

TEST_F(CaptureMicrophoneTest, SoundFlowsUntilStop) {
    capture.addMicrophone("MacBook Pro Microphone");
    auto input = audio.open(std::nullopt);
    ASSERT_TRUE(input);
    std::mutex lock;
    std::atomic<int> heard{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> lateSound{false};
    std::string error;
    ASSERT_TRUE(input->start(
        [&](const float*, int frames) {
            if (stopped) lateSound = true;
            heard += frames;
        },
        error));
    // The simulated microphone delivers 10 ms buffers in real time.
    ASSERT_TRUE(loop.runUntil([&] { return heard >= 1600; }, std::chrono::milliseconds(5000)));
    input->stop();
    stopped = true;
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(lateSound);
    input.reset();
    EXPECT_TRUE(loop.runUntil([&] { return capture.openStreams() == 0; },
                              std::chrono::milliseconds(2000)));
}

TEST_F(CaptureMicrophoneTest, AWavFilePlayedThroughTheControlSocketIsHeardThenTheToneAgain) {
    capture.addMicrophone("MacBook Pro Microphone");
    platform::SimControl control{loop};
    capture.addControlEvents(control);
    // 0.3 s of a constant level at 8 kHz: unlike the tone, every sample alike.
    const auto wav = std::filesystem::path(::testing::TempDir()) / "level.wav";
    {
        std::string bytes = "RIFF";
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xff); };
        auto put16 = [&](uint16_t v) { bytes += char(v & 0xff); bytes += char(v >> 8); };
        const uint32_t frames = 2400;
        put32(36 + frames * 2);
        bytes += "WAVEfmt ";
        put32(16); put16(1); put16(1); put32(8000); put32(16000); put16(2); put16(16);
        bytes += "data";
        put32(frames * 2);
        for (uint32_t i = 0; i < frames; ++i) put16(uint16_t(16384));
        std::ofstream(wav, std::ios::binary) << bytes;
    }
    // The file is read off the main thread: the reply comes through the loop.
    auto handled = [&](const std::string& line) {
        std::optional<std::string> reply;
        control.handle(line, [&](std::string text) { reply = std::move(text); });
        EXPECT_TRUE(loop.runUntil([&] { return reply.has_value(); }));
        return reply.value_or("");
    };
    EXPECT_EQ(handled(R"({"event":"microphoneSound","file":"/nonexistent.wav"})"),
              R"({"ok":false,"error":"file: missing"})");

    auto input = audio.open(std::nullopt);
    ASSERT_TRUE(input);
    std::mutex lock;
    std::vector<float> heard;
    std::string error;
    ASSERT_TRUE(input->start(
        [&](const float* samples, int frames) {
            std::lock_guard guard(lock);
            heard.insert(heard.end(), samples, samples + frames);
        },
        error));
    const auto reply = nlohmann::json::parse(
        handled(R"({"event":"microphoneSound","file":")" + wav.string() + R"("})"));
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    EXPECT_NEAR(reply.value("seconds", 0.0), 0.3, 1e-6);
    auto count = [&] {
        std::lock_guard guard(lock);
        return heard.size();
    };
    ASSERT_TRUE(loop.runUntil([&] { return count() >= 16000; }, std::chrono::milliseconds(5000)));
    input->stop();
    std::lock_guard guard(lock);
    // A stretch of the file's level, then the tone's swings again.
    size_t level = 0;
    for (float v : heard) level += std::abs(v - 0.5f) < 0.01f;
    EXPECT_GT(level, 16000 * 0.2);
    float swing = 0;
    for (size_t i = heard.size() - 1600; i < heard.size(); ++i) swing = std::max(swing, std::abs(heard[i]));
    EXPECT_GT(swing, 0.2f);
    EXPECT_LT(level, heard.size());
}

}  // namespace
}  // namespace creator
