#pragma once
// The simulated machine's microphones as a sound source: the user's answer
// to the access prompt, the connected microphones, and what they hear: sound
// read from a WAV file or made up by a test. An input plays its sound once,
// at the pace of real time, then hears silence until it is stopped.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/MicrophoneAudio.h"
#include "rt/MainLoop.h"

namespace platform {

struct SimSound {
    int sampleRate = 16000;
    int channels = 1;
    std::vector<float> samples;  // interleaved, -1...1
};

// Reads 16-bit PCM or 32-bit float WAV files of at most `maxBytes`; nothing
// when the file is not one, and then `refusal` (when given) says why:
// missing, not a regular file, too large, unreadable or not such a WAV file.
// Reads the whole file: not on the main thread.
inline constexpr size_t kMaxWavBytes = 64u << 20;
std::optional<SimSound> readWav(const std::filesystem::path& file, size_t maxBytes = kMaxWavBytes,
                                std::string* refusal = nullptr);
std::optional<SimSound> parseWav(const std::string& bytes);

class SimMicrophoneAudio : public MicrophoneAudio {
public:
    explicit SimMicrophoneAudio(rt::MainLoop& loop);
    ~SimMicrophoneAudio() override;

    bool granted = true;
    // Connected microphones; an unknown id listens on the default input.
    std::set<std::string> microphones{"sim-mic"};
    // What every input opened from now on hears.
    SimSound sound;
    // How many times faster than real time the sound comes (a test that
    // reads long passages to a recogniser faster than it is spoken).
    double pace = 1;
    // The input reports this format instead (a broken device: rate 0).
    std::optional<int> reportedRate;
    // Starting an input fails with this reason.
    std::optional<std::string> startError;

    void requestAccess(std::function<void(bool granted)> answer) override;
    std::unique_ptr<MicrophoneInput> open(const std::optional<std::string>& id) override;

    // The device the newest input listens on, and how many inputs run.
    std::string lastOpened() const;
    int running() const { return running_.load(); }

private:
    friend class SimMicrophoneInput;
    rt::MainLoop& loop_;
    mutable std::mutex mutex_;
    std::string lastOpened_;
    std::atomic<int> running_{0};
};

}  // namespace platform
