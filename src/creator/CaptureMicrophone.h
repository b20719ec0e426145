#pragma once
// The capture service's microphones as a plain sound source, for the
// teleprompter's voice following: the microphone the mirror camera has
// chosen is the one the speech recogniser hears. Sound reaches the sink as
// 16 kHz mono whatever the device delivers, so its format is known before
// the first buffer arrives.
//
// Guarantees: as `platform::MicrophoneInput` gives them. The capture
// stream's own start and stop, which may block on real devices, run on a
// queue of this source's; once `stop` has returned, no sound reaches the
// sink, even while the device is still being let go.
#include <memory>

#include "platform/Capture.h"
#include "platform/MicrophoneAudio.h"

namespace rt {
class SerialQueue;
}

namespace creator {

class CaptureMicrophoneAudio : public platform::MicrophoneAudio {
public:
    static constexpr int sampleRate = 16000;

    // `capture` must outlive the source and every input it opened.
    explicit CaptureMicrophoneAudio(platform::Capture& capture);
    ~CaptureMicrophoneAudio() override;

    void requestAccess(std::function<void(bool granted)> answer) override;
    std::unique_ptr<platform::MicrophoneInput> open(const std::optional<std::string>& id) override;

private:
    platform::Capture& capture_;
    std::shared_ptr<rt::SerialQueue> queue_;
};

// Mixes interleaved sound down to one channel and resamples it to `rate`
// by linear interpolation, carrying the position between buffers.
class MonoResampler {
public:
    explicit MonoResampler(int rate) : rate_(rate) {}
    // Appends the converted samples of `in` to `out`.
    void convert(const platform::AudioBuffer& in, std::vector<float>& out);

private:
    int rate_;
    int inputRate_ = 0;
    double position_ = 0;  // of the next output, in input samples after `previous_`
    float previous_ = 0;
};

}  // namespace creator
