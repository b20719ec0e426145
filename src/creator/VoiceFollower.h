#pragma once
// Listens to the speaker while the teleprompter runs and hands every partial
// transcript to the teleprompter. Recognition runs on this machine only;
// nothing is sent anywhere and nothing is recorded. The recognition language
// comes from the script, the sound from the microphone chosen for the mirror
// camera. One recognition task runs at a time and is restarted whenever it
// ends; the follower gives up with a reason when permission is missing, when
// no recogniser exists for the script's language, or when the microphone
// cannot be used or recognition keeps breaking off.
//
// Guarantees (main thread only, except the sound tap):
// - Stopping is `running = false` then `teardown()`. Every asynchronous
//   continuation (permission answers, results, the delayed restart) holds the
//   follower weakly and does nothing once `running` is false or a later
//   start has begun, so a late callback never undoes a stop.
// - Getting the recogniser ready (which may take seconds) happens off the
//   main thread; `onListening` runs once the microphone is heard.
// - The sound tap runs on the input's thread and only appends to the current
//   request under the box's lock; replacing the request ends the old one's
//   audio under the same lock.
// - `onTranscript`, `onListening` and `onFailure` run on the main thread; `onFailure` runs
//   once per failure, after the follower has stopped.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {
class MicrophoneAudio;
class MicrophoneInput;
class SpeechRecognition;
class SpeechRecognizer;
class SpeechRequest;
class SpeechTask;
}  // namespace platform

namespace creator {

class VoiceFollower {
public:
    enum class Failure { permission, language, microphone };
    static const char* name(Failure failure);

    struct Services {
        rt::MainLoop& loop;
        platform::SpeechRecognition& speech;
        platform::MicrophoneAudio& microphone;
        // The region of the user's locale ("TR", "US"), empty when none.
        std::string region;
        // The interface language's code, for scripts whose language cannot
        // be told ("tr" or "en").
        std::function<std::string()> applicationLanguage = [] { return std::string("en"); };
    };

    explicit VoiceFollower(Services services);
    ~VoiceFollower();
    VoiceFollower(const VoiceFollower&) = delete;
    VoiceFollower& operator=(const VoiceFollower&) = delete;

    // Each transcript, and whether it is its task's last (the utterance
    // ended; it may then be empty).
    std::function<void(const std::string&, bool final)> onTranscript = [](const std::string&, bool) {};
    std::function<void(Failure)> onFailure = [](Failure) {};
    std::function<void()> onListening = [] {};
    bool running = false;

    void start(const std::string& script, const std::optional<std::string>& microphoneID);
    void teardown();

    const std::vector<std::string>& hints() const { return hints_; }
    bool listening() const { return input_ != nullptr; }

    // The recognition locale for a script ("tr-TR", "en-US"), or nothing.
    static std::optional<std::string> locale(const std::string& script,
                                             platform::SpeechRecognition& speech,
                                             const std::string& region,
                                             const std::string& applicationLanguage);
    // The dominant language of a text ("tr", "en", "de", ...), or empty.
    static std::string dominantLanguage(const std::string& text);

private:
    struct RequestBox {
        std::mutex lock;
        std::shared_ptr<platform::SpeechRequest> request;
        void set(std::shared_ptr<platform::SpeechRequest> next);
    };

    void begin(const std::string& script, const std::optional<std::string>& microphoneID);
    void startTask();
    void restart(rt::MonoTime started);
    void fail(Failure failure);

    Services s_;
    std::unique_ptr<platform::MicrophoneInput> input_;
    std::unique_ptr<platform::SpeechRecognizer> recognizer_;
    std::unique_ptr<platform::SpeechTask> task_;
    std::shared_ptr<RequestBox> buffer_ = std::make_shared<RequestBox>();
    // Between two tasks: the request in the box that gathers the sound for
    // the next one.
    std::shared_ptr<platform::SpeechRequest> gathering_;
    std::vector<std::string> hints_;
    // Each request carries the script, so that a recogniser that can holds
    // what it hears to the script's words.
    std::string script_;
    std::vector<rt::MonoTime> quickRestarts_;
    rt::WorkItem restartItem_;
    unsigned starts_ = 0;
    rt::Lifetime lifetime_;
};

}  // namespace creator
