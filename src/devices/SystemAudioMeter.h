#pragma once
// The level of everything the Mac plays: a private process tap on the
// stereo mix of all processes, carried by a private aggregate device whose
// input callback runs on the meter's own serial queue, where an `Analyzer`
// turns each block into an overall level and four band levels for the
// shared level store. Process taps exist from macOS 14.2 on; before that the
// meter never starts.
//
// Guarantees:
// - `start`, `stop` and construction: main thread only. Construction touches
//   no audio state.
// - Running means the input callback is registered; then the tap and the
//   aggregate device exist too. A failed `start` logs why and leaves the
//   meter stopped with everything it made torn down; the next `start` tries
//   again from scratch.
// - `stop` is safe at any time; on a stopped meter it changes nothing.
// - The analyzer and its filter state are touched only by the input
//   callback, one block at a time (on the meter's queue, or on the sound
//   server's thread where the taps run it there).
// - Destroying the meter does not stop it; its owner stops it.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "island/LevelMeter.h"
#include "platform/AudioTap.h"

namespace platform {
class Audio;
class SystemInfo;
}  // namespace platform

namespace devices {

class SystemAudioMeter {
public:
    static constexpr const char* queueLabel = "app.velkanotch.audio-meter";

    class Analyzer {
    public:
        using Alphas = std::array<float, 3>;
        struct Levels {
            float rms = 0;
            std::vector<float> bands;  // four, lowest first
        };

        Analyzer(island::LevelMeter& meter, const platform::StreamFormat& format);

        // One callback's input: mixed to mono, analysed and pushed.
        void process(const std::vector<platform::AudioBufferView>& input, rt::WallTime now);

        // One-pole low-pass coefficients for 150, 600 and 3000 Hz.
        static Alphas alphas(double sampleRate);
        // Splits `mono` into four bands at the filters' corners; `memory` is
        // the filters' state, carried from block to block.
        static Levels levels(const std::vector<float>& mono, const Alphas& alphas, Alphas& memory);

        int channels() const { return channels_; }
        bool interleaved() const { return interleaved_; }
        double sampleRate() const { return sampleRate_; }

    private:
        island::LevelMeter& meter_;
        int channels_;
        bool interleaved_;
        double sampleRate_;
        Alphas alphas_;
        Alphas memory_{0, 0, 0};
        // The block mixed to mono, kept from block to block: blocks of one
        // size need no new memory.
        std::vector<float> mono_;
    };

    SystemAudioMeter(island::LevelMeter& meter, platform::AudioTaps& taps, platform::Audio& audio,
                     platform::SystemInfo& system);
    SystemAudioMeter(const SystemAudioMeter&) = delete;
    SystemAudioMeter& operator=(const SystemAudioMeter&) = delete;

    void start();
    void stop();
    bool isRunning() const { return proc_.has_value(); }

    // The log line of a failed opening.
    static std::string failureLine(const std::string& failure);

private:
    bool tapsAvailable() const;
    // Absent on success, else why it failed; undoes nothing.
    std::optional<std::string> open();
    std::optional<std::string> defaultOutputUID() const;

    island::LevelMeter& meter_;
    platform::AudioTaps& taps_;
    platform::Audio& audio_;
    platform::SystemInfo& system_;
    platform::AudioObjectID tap_ = 0;
    platform::AudioObjectID aggregate_ = 0;
    std::optional<platform::AudioIOProcID> proc_;
    std::shared_ptr<rt::SerialQueue> queue_;
};

}  // namespace devices
