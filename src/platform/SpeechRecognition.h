#pragma once
// Speech recognition on the machine itself: recognisers per locale, fed with
// microphone sound through a request, reporting partial transcripts.
//
// Guarantees:
// - `requestAuthorization` answers once, on any thread, never inside the
//   call.
// - A request is shared by the thread that feeds it and the recogniser that
//   reads it; every operation is safe from any thread. Sound appended after
//   `endAudio` is dropped.
// - A task's handler runs on a thread of the recogniser, with the whole text
//   recognised since the task began and whether the task has ended (an
//   error or the final result). After `ended` it is not called again, and
//   after `cancel` returns it is never called.
// - `prepare` may take seconds (a recogniser that first tries its models),
//   never on the calling thread; `ready` runs once, on any thread (inside
//   the call when nothing is to be done). From then on `recognizer` and
//   `supportedLocales` answer without waiting.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class SpeechAuthorization { notDetermined, denied, restricted, authorized };

class SpeechRequest {
public:
    // `script`: the text the speaker reads, for a recogniser that can hold
    // what it hears to that text's words (empty: any speech).
    explicit SpeechRequest(std::vector<std::string> contextualStrings = {}, std::string script = {})
        : contextualStrings_(std::move(contextualStrings)), script_(std::move(script)) {}

    // Mixes interleaved frames down to one channel.
    void append(const float* samples, int frames, int sampleRate, int channels);
    void endAudio();
    // Moves the sound `from` holds unread (a task that ended on a pause
    // leaves what came after it) in front of this request's own, so an
    // utterance that follows another starts where the last one stopped
    // reading, however far the recogniser lagged behind.
    void carryOver(SpeechRequest& from);
    // The frames waiting to be read.
    size_t queuedFrames() const;

    // Waits for sound (mono samples and their rate); false once the audio
    // has ended and everything was read, or after `interrupt`.
    bool read(std::vector<float>& samples, int& sampleRate);
    void interrupt();

    const std::vector<std::string>& contextualStrings() const { return contextualStrings_; }
    const std::string& script() const { return script_; }

private:
    const std::vector<std::string> contextualStrings_;
    const std::string script_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<float>> chunks_;
    int sampleRate_ = 0;
    bool ended_ = false;
    bool interrupted_ = false;
};

class SpeechTask {
public:
    virtual ~SpeechTask() = default;
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    using ResultHandler = std::function<void(const std::string& text, bool ended)>;
    virtual ~SpeechRecognizer() = default;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual std::unique_ptr<SpeechTask> recognize(std::shared_ptr<SpeechRequest> request,
                                                  ResultHandler handler) = 0;
};

class SpeechRecognition {
public:
    virtual ~SpeechRecognition() = default;
    virtual void requestAuthorization(std::function<void(SpeechAuthorization)> answer) = 0;
    virtual void prepare(std::function<void()> ready) { ready(); }
    // Nothing when no recogniser exists for the locale ("en-US", "tr-TR"),
    // or none is known to work yet (before `prepare` is ready).
    virtual std::unique_ptr<SpeechRecognizer> recognizer(const std::string& locale) = 0;
    virtual std::vector<std::string> supportedLocales() const = 0;
};

}  // namespace platform

namespace platform {

// A machine without speech recognition: the permission is never granted.
SpeechRecognition& unavailableSpeechRecognition();

}  // namespace platform
