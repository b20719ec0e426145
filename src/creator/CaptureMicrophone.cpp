/*
 * Turns a capture stream's buffers into 16 kHz mono samples for a sink. `open` builds a tap shared
 * by the stream's callback and the returned input: the callback converts each buffer and calls the
 * sink under the tap's lock, and `start` and `stop` swap the sink under that same lock. The
 * stream's own start, stop and release go through the source's one queue, in the order they were
 * asked for.
 */
#include "creator/CaptureMicrophone.h"

#include <mutex>

#include "rt/SerialQueue.h"

namespace creator {

void MonoResampler::convert(const platform::AudioBuffer& in, std::vector<float>& out) {
    const int channels = in.channels;
    const int frames = in.frames();
    // An unusable buffer leaves the position and the remembered sample as they were.
    if (channels <= 0 || frames <= 0 || in.sampleRate <= 0) return;
    if (in.sampleRate != inputRate_) {
        // A new format starts afresh.
        inputRate_ = in.sampleRate;
        position_ = 0;
        previous_ = 0;
    }
    auto mono = [&](int frame) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += in.samples[size_t(frame) * size_t(channels) + size_t(c)];
        return sum / float(channels);
    };
    const double step = double(inputRate_) / rate_;
    // Position -1 is the last sample of the buffer before; an output needs
    // the samples on both sides of it.
    while (position_ < frames - 1) {
        // `int` rounds towards zero, so -0.5 would become 0; positions below zero need -1 spelled
        // out.
        const int i = position_ < 0 ? -1 : int(position_);
        const float a = i < 0 ? previous_ : mono(i);
        const float b = mono(i + 1);
        out.push_back(a + (b - a) * float(position_ - i));
        position_ += step;
    }
    // The loop leaves the position at `frames - 1` or beyond, so it is at least -1 after the
    // subtraction, and one remembered sample is enough.
    previous_ = mono(frames - 1);
    position_ -= frames;
}

namespace {

// What the capture thread and the input share.
struct CaptureMicrophoneTap {
    // Held while the sink runs, so the sink must not call `start` or `stop` on its own input.
    std::mutex lock;
    platform::MicrophoneInput::Sink sink;
    MonoResampler resampler{CaptureMicrophoneAudio::sampleRate};
    std::vector<float> converted;
};

class CaptureMicrophoneInput : public platform::MicrophoneInput {
public:
    CaptureMicrophoneInput(std::shared_ptr<rt::SerialQueue> queue,
                           std::shared_ptr<CaptureMicrophoneTap> tap,
                           std::shared_ptr<platform::CaptureStream> stream)
        : queue_(std::move(queue)), tap_(std::move(tap)), stream_(std::move(stream)) {}
    ~CaptureMicrophoneInput() override {
        stop();
        // The stream goes on the queue, after its stop.
        queue_->async([stream = std::move(stream_)]() mutable { stream.reset(); });
    }

    int sampleRate() const override { return CaptureMicrophoneAudio::sampleRate; }
    int channels() const override { return 1; }

    // True means only that the start was queued. A second call while running just replaces the
    // sink.
    bool start(Sink sink, std::string&) override {
        {
            std::lock_guard guard(tap_->lock);
            tap_->sink = std::move(sink);
        }
        if (running_) return true;
        running_ = true;
        queue_->async([stream = stream_] { stream->start(); });
        return true;
    }

    // Taking the lock waits for a sink call in progress; the device is stopped later, on the
    // queue.
    void stop() override {
        {
            std::lock_guard guard(tap_->lock);
            tap_->sink = nullptr;
        }
        if (!running_) return;
        running_ = false;
        queue_->async([stream = stream_] { stream->stop(); });
    }

private:
    std::shared_ptr<rt::SerialQueue> queue_;
    std::shared_ptr<CaptureMicrophoneTap> tap_;
    std::shared_ptr<platform::CaptureStream> stream_;
    bool running_ = false;
};

}  // namespace

CaptureMicrophoneAudio::CaptureMicrophoneAudio(platform::Capture& capture)
    : capture_(capture), queue_(std::make_shared<rt::SerialQueue>("velka.prompter.microphone")) {}

CaptureMicrophoneAudio::~CaptureMicrophoneAudio() = default;

void CaptureMicrophoneAudio::requestAccess(std::function<void(bool granted)> answer) {
    capture_.requestAccess(platform::CaptureMedia::audio, std::move(answer));
}

// An unknown `id` falls back to the default microphone. The callback holds the tap, not the input,
// so a late buffer still finds valid state.
std::unique_ptr<platform::MicrophoneInput> CaptureMicrophoneAudio::open(
    const std::optional<std::string>& id) {
    std::optional<platform::CaptureDevice> device;
    if (id)
        for (const auto& d : capture_.microphones())
            if (d.id == *id) device = d;
    if (!device) device = capture_.defaultMicrophone();
    if (!device) return nullptr;
    auto tap = std::make_shared<CaptureMicrophoneTap>();
    std::shared_ptr<platform::CaptureStream> stream =
        capture_.openMicrophone(device->id, [tap](const platform::AudioBuffer& buffer) {
            std::lock_guard guard(tap->lock);
            if (!tap->sink) return;
            tap->converted.clear();
            tap->resampler.convert(buffer, tap->converted);
            if (!tap->converted.empty())
                tap->sink(tap->converted.data(), int(tap->converted.size()));
        });
    if (!stream) return nullptr;
    return std::make_unique<CaptureMicrophoneInput>(queue_, std::move(tap), std::move(stream));
}

}  // namespace creator
