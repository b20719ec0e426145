#include "platform/SpeechRecognition.h"

namespace platform {

namespace {
// About a minute of sound at 48 kHz: a recogniser that stalls cannot make
// the request grow without bound.
constexpr size_t kMaxChunks = 3000;
}  // namespace

void SpeechRequest::append(const float* samples, int frames, int sampleRate, int channels) {
    if (!samples || frames <= 0 || sampleRate <= 0 || channels <= 0) return;
    // Mixing happens before the lock is taken, so a reader is not held up by it. A stereo frame of
    // 0.2 and 0.6 becomes 0.4.
    std::vector<float> mono(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += samples[f * channels + c];
        mono[static_cast<size_t>(f)] = sum / static_cast<float>(channels);
    }
    {
        std::lock_guard lock(mutex_);
        if (ended_ || interrupted_) return;
        // A full queue loses its oldest chunk, so the newest sound is kept.
        if (chunks_.size() >= kMaxChunks) chunks_.pop_front();
        sampleRate_ = sampleRate;
        chunks_.push_back(std::move(mono));
    }
    ready_.notify_all();
}

void SpeechRequest::endAudio() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ready_.notify_all();
}

void SpeechRequest::carryOver(SpeechRequest& from) {
    if (&from == this) return;
    {
        // Locks both mutexes without deadlock, even if two requests carry over from each other at
        // once.
        std::scoped_lock both(mutex_, from.mutex_);
        if (from.chunks_.empty()) return;
        if (sampleRate_ == 0) sampleRate_ = from.sampleRate_;
        // Sound of another rate than this request's would be read at the
        // wrong one: a device that changed its rate starts afresh.
        if (from.sampleRate_ == sampleRate_) {
            // Taking from the back and pushing to the front keeps the order: A, B before C gives
            // A, B, C. With room for one, only B moves and A is discarded below.
            while (!from.chunks_.empty() && chunks_.size() < kMaxChunks) {
                chunks_.push_front(std::move(from.chunks_.back()));
                from.chunks_.pop_back();
            }
        }
        from.chunks_.clear();
    }
    ready_.notify_all();
}

size_t SpeechRequest::queuedFrames() const {
    std::lock_guard lock(mutex_);
    size_t frames = 0;
    for (const auto& chunk : chunks_) frames += chunk.size();
    return frames;
}

void SpeechRequest::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    ready_.notify_all();
}

bool SpeechRequest::read(std::vector<float>& samples, int& sampleRate) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return interrupted_ || ended_ || !chunks_.empty(); });
    // Ended audio is still drained first, whereas an interrupt wins over queued chunks.
    if (interrupted_ || chunks_.empty()) return false;
    samples = std::move(chunks_.front());
    chunks_.pop_front();
    sampleRate = sampleRate_;
    return true;
}

}  // namespace platform

namespace platform {

namespace {

class Unavailable : public SpeechRecognition {
public:
    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override {
        answer(SpeechAuthorization::restricted);
    }
    std::unique_ptr<SpeechRecognizer> recognizer(const std::string&) override { return nullptr; }
    std::vector<std::string> supportedLocales() const override { return {}; }
};

}  // namespace

SpeechRecognition& unavailableSpeechRecognition() {
    static Unavailable none;
    return none;
}

}  // namespace platform
