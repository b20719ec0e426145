// The simulated microphones' sound file from the control socket: read off
// the main thread, answered when read, and refused with the reason.
#include "platform/sim/SimCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sim/SimControl.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A mono 16-bit WAV file of `frames` silent frames at 8 kHz.
std::string wav(uint32_t frames) {
    std::string bytes = "RIFF";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xff); };
    auto put16 = [&](uint16_t v) { bytes += char(v & 0xff); bytes += char(v >> 8); };
    put32(36 + frames * 2);
    bytes += "WAVEfmt ";
    put32(16); put16(1); put16(1); put32(8000); put32(16000); put16(2); put16(16);
    bytes += "data";
    put32(frames * 2);
    bytes.append(size_t(frames) * 2, '\0');
    return bytes;
}

class SimCaptureSoundTest : public testing::Test {
protected:
    void SetUp() override {
        capture.addMicrophone("MacBook Pro Microphone");
        capture.addControlEvents(control);
    }
    // The reply to `microphoneSound` with `file`: never given while the
    // request is handled (the file is read on another thread), then on the
    // main loop.
    std::optional<json> play(const fs::path& file) {
        std::optional<std::string> reply;
        control.handle(json{{"event", "microphoneSound"}, {"file", file.string()}}.dump(),
                       [&](std::string line) { reply = std::move(line); });
        EXPECT_FALSE(reply) << "answered on the main thread: " << *reply;
        if (!loop.runUntil([&] { return reply.has_value(); }, std::chrono::milliseconds(10000)))
            return std::nullopt;
        return json::parse(*reply);
    }

    testsupport::TempHome home;
    rt::VirtualLoop loop;
    SimCapture capture{loop};
    SimControl control{loop};
};

TEST_F(SimCaptureSoundTest, AFileIsReadOffTheMainThreadAndRefusedWithItsReason) {
    const fs::path good = home.path() / "speech.wav";
    std::ofstream(good, std::ios::binary) << wav(4000);
    const fs::path text = home.path() / "notes.wav";
    std::ofstream(text) << "not a sound";
    const fs::path folder = home.path() / "folder.wav";
    fs::create_directories(folder);
    const fs::path fifo = home.path() / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte past the limit, without writing 64 MiB.
    const fs::path large = home.path() / "large.wav";
    std::ofstream(large, std::ios::binary) << wav(16);
    fs::resize_file(large, kMaxWavBytes + 1);

    const auto played = play(good);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->value("ok", false), true) << played->dump();
    EXPECT_DOUBLE_EQ(played->value("seconds", 0.0), 0.5);

    const struct {
        const char* name;
        fs::path file;
        std::string error;
    } rows[] = {{"Missing", home.path() / "none.wav", "file: missing"},
                {"Folder", folder, "file: not a regular file"},
                {"Fifo", fifo, "file: not a regular file"},
                {"TooLarge", large, "file: larger than 64 MiB"},
                {"NotAWav", text, "file: not a WAV file of 16-bit PCM or float samples"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = play(row.file);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (json{{"ok", false}, {"error", row.error}}));
    }
}

}  // namespace
}  // namespace platform
