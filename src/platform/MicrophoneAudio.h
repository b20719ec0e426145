#pragma once
// Sound from a microphone, for listeners that only need the samples (speech
// recognition). A capture service that also records can give the same
// devices through this interface.
//
// Guarantees:
// - `requestAccess` answers once, on the main thread, never inside the call.
// - `open` picks the device with the given id; an absent, unknown or
//   unplugged id gives the system's default input. It gives nothing when no
//   input can be used at all.
// - Samples reach the sink on a thread of the input, between a successful
//   `start` and the return of `stop`; the sink must not block. Destroying an
//   input stops it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class MicrophoneInput {
public:
    // Interleaved float samples in -1...1.
    using Sink = std::function<void(const float* samples, int frames)>;

    virtual ~MicrophoneInput() = default;
    // The format the sink receives; a rate of 0 or no channels means the
    // input has nothing usable.
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // False with a reason when the input does not start.
    virtual bool start(Sink sink, std::string& error) = 0;
    virtual void stop() = 0;
};

class MicrophoneAudio {
public:
    virtual ~MicrophoneAudio() = default;
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
    virtual std::unique_ptr<MicrophoneInput> open(const std::optional<std::string>& id) = 0;
};

}  // namespace platform

namespace platform {

// A machine without microphones: access is refused, nothing opens. The
// refusal comes from `post`, so it never arrives inside the call.
class UnavailableMicrophoneAudio : public MicrophoneAudio {
public:
    explicit UnavailableMicrophoneAudio(std::function<void(std::function<void()>)> post)
        : post_(std::move(post)) {}
    void requestAccess(std::function<void(bool granted)> answer) override {
        post_([answer = std::move(answer)] { answer(false); });
    }
    std::unique_ptr<MicrophoneInput> open(const std::optional<std::string>&) override {
        return nullptr;
    }

private:
    std::function<void(std::function<void()>)> post_;
};

}  // namespace platform
