/*
 * Turns WAV bytes into interleaved float samples and plays them to a sink from a thread, as a
 * microphone would. `readWav` reads a size-capped file and leaves the format to `parseWav`. `open`
 * copies the sound, rate, pace and start error of that moment into a new input, so later changes
 * reach only inputs opened afterwards. The input's thread calls the sink until `stop` joins it. An
 * input keeps a reference to its owner and is counted there while it runs, so the owner must
 * outlive it.
 */
#include "platform/sim/SimMicrophoneAudio.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "rt/Files.h"

namespace platform {

namespace {

// Frames handed to the sink at a time: 64 ms of sound at 16000 Hz.
constexpr int kChunkFrames = 1024;

// Each byte passes through uint8_t first: a signed char of 0x80 or more would spread its sign over
// the higher bytes. There is no bounds check, so the caller makes sure that `at + 3` is inside
// `b`.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                 static_cast<uint8_t>(b[at + 1]) << 8);
}

}  // namespace

// Walks the chunks after the 12-byte header up to the first data chunk and returns its samples.
// The format chunk must come before it: until one is seen `channels` is 0, and the data is
// refused. Chunks with other ids are stepped over.
std::optional<SimSound> parseWav(const std::string& b) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = le32(b, at + 4);
        const size_t body = at + 8;
        // espeak-ng writes the data chunk's size as "unknown" when it streams.
        const size_t available = b.size() - body;
        // A size that runs past the end is cut to the bytes there are, which also keeps the reads
        // below inside `b`.
        const size_t length = size > available ? available : size;
        if (id == "fmt ") {
            // The fields read here end at byte 15 of the chunk.
            if (length < 16) return std::nullopt;
            format = le16(b, body);
            channels = le16(b, body + 2);
            rate = le32(b, body + 4);
            bits = le16(b, body + 14);
        } else if (id == "data") {
            // At least one channel is needed by the playing thread, which divides the sample count
            // by it.
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000) return std::nullopt;
            SimSound sound;
            sound.sampleRate = static_cast<int>(rate);
            sound.channels = channels;
            if (format == 1 && bits == 16) {
                sound.samples.reserve(length / 2);
                // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just below 1. An odd
                // last byte is left out.
                for (size_t i = 0; i + 1 < length; i += 2)
                    sound.samples.push_back(static_cast<int16_t>(le16(b, body + i)) / 32768.0f);
            } else if (format == 3 && bits == 32) {
                for (size_t i = 0; i + 3 < length; i += 4) {
                    const uint32_t raw = le32(b, body + i);
                    float f;
                    std::memcpy(&f, &raw, 4);
                    sound.samples.push_back(f);
                }
            } else {
                return std::nullopt;
            }
            return sound;
        }
        // A chunk cut short was the last one, so nothing can follow it.
        if (length < size) break;
        // Chunks start at even offsets: one of 5 bytes is followed by a padding byte, and the next
        // begins at `body + 6`.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<SimSound> readWav(const std::filesystem::path& file, size_t maxBytes,
                                std::string* refusal) {
    auto refuse = [refusal](std::string why) -> std::optional<SimSound> {
        if (refusal) *refusal = std::move(why);
        return std::nullopt;
    };
    auto read = rt::readRegularFile(file, maxBytes);
    switch (read.result.error) {
        case 0: break;
        case ENOENT:
        case ENOTDIR: return refuse("missing");
        case EISDIR:
        case EINVAL: return refuse("not a regular file");
        // The shift turns bytes into MiB: the default limit reads as "64 MiB".
        case EFBIG: return refuse("larger than " + std::to_string(maxBytes >> 20) + " MiB");
        default: return refuse("unreadable (" + std::string(std::strerror(read.result.error)) + ")");
    }
    auto sound = parseWav(read.data);
    if (!sound) return refuse("not a WAV file of 16-bit PCM or float samples");
    return sound;
}

class SimMicrophoneInput : public MicrophoneInput {
public:
    // A pace of zero or less becomes 1, since the length of a chunk is divided by it.
    SimMicrophoneInput(SimMicrophoneAudio& owner, SimSound sound, int rate,
                       std::optional<std::string> startError, double pace)
        : owner_(owner), sound_(std::move(sound)), rate_(rate), startError_(std::move(startError)),
          pace_(pace > 0 ? pace : 1) {}
    ~SimMicrophoneInput() override { stop(); }

    int sampleRate() const override { return rate_; }
    int channels() const override { return sound_.channels; }

    // While the thread runs, a second call succeeds but keeps the first sink and drops the new
    // one. After `stop` the input can start again, from the first frame, because the position
    // lives in the thread. `stop_` is cleared before the thread exists, or its loop could end at
    // once.
    bool start(Sink sink, std::string& error) override {
        if (startError_) {
            error = *startError_;
            return false;
        }
        if (thread_.joinable()) return true;
        stop_ = false;
        ++owner_.running_;
        thread_ = std::thread([this, sink = std::move(sink)] {
            // Like a real microphone, sound comes at the pace it is spoken:
            // a listener that begins listening a moment after the start
            // misses only that moment.
            const int channels = sound_.channels;
            const size_t total = sound_.samples.size() / static_cast<size_t>(channels);
            const std::vector<float> silence(static_cast<size_t>(kChunkFrames * channels), 0.0f);
            // The pace follows the sound's own rate and not the reported one, so a reported rate
            // of 0 does not disturb it. At 16000 Hz and pace 2 a chunk lasts 32000 microseconds.
            const auto chunk = std::chrono::microseconds(static_cast<int64_t>(
                static_cast<double>(kChunkFrames) * 1000000 / std::max(sound_.sampleRate, 1) / pace_));
            auto due = std::chrono::steady_clock::now();
            size_t frame = 0;
            while (!stop_) {
                if (frame < total) {
                    // The last piece may be shorter: 2500 frames go out as 1024, 1024 and 452, and
                    // silence follows.
                    const int n = static_cast<int>(std::min<size_t>(kChunkFrames, total - frame));
                    sink(sound_.samples.data() + frame * static_cast<size_t>(channels), n);
                    frame += static_cast<size_t>(n);
                } else {
                    sink(silence.data(), kChunkFrames);
                }
                // The due time moves on by whole chunks and not from the present time, so time
                // spent in the sink shortens the next sleep and adds no drift.
                due += chunk;
                std::this_thread::sleep_until(due);
            }
        });
        return true;
    }

    // Joins the thread, so the sink is not called once this returns; that can take the rest of a
    // chunk's sleep. It must not be called from the sink, as a thread cannot join itself. A
    // repeated call finds nothing to join and leaves the count alone.
    void stop() override {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
            --owner_.running_;
        }
    }

private:
    SimMicrophoneAudio& owner_;
    SimSound sound_;
    int rate_;
    std::optional<std::string> startError_;
    double pace_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

SimMicrophoneAudio::SimMicrophoneAudio(rt::MainLoop& loop) : loop_(loop) {}
SimMicrophoneAudio::~SimMicrophoneAudio() = default;

// The answer comes from the loop, not from within this call, and tells what `granted` was when
// access was asked for.
void SimMicrophoneAudio::requestAccess(std::function<void(bool granted)> answer) {
    loop_.post([answer = std::move(answer), g = granted] { answer(g); });
}

std::unique_ptr<MicrophoneInput> SimMicrophoneAudio::open(const std::optional<std::string>& id) {
    if (microphones.empty()) return nullptr;
    {
        std::lock_guard lock(mutex_);
        // The default input is the first id in the set's sorted order; the check for an empty set
        // above makes `begin()` valid.
        lastOpened_ = id && microphones.count(*id) ? *id : *microphones.begin();
    }
    return std::make_unique<SimMicrophoneInput>(*this, sound, reportedRate.value_or(sound.sampleRate),
                                                startError, pace);
}

std::string SimMicrophoneAudio::lastOpened() const {
    std::lock_guard lock(mutex_);
    return lastOpened_;
}

}  // namespace platform
