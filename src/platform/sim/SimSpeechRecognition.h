#pragma once
// The simulated machine's speech recognition: which locales have a
// recogniser that works on the device, the user's answer to the permission
// prompt, and tasks whose results a test delivers by hand. A real recogniser
// can stand behind it for chosen locales, so sound from the simulated
// microphone is recognised for real.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"

namespace platform {

class SimSpeechRecognition : public SpeechRecognition {
public:
    // Answers the permission prompt with `authorization`; recognisers exist
    // for `onDevice` (working on the device) and `serverOnly` locales.
    SimSpeechRecognition();
    ~SimSpeechRecognition() override;

    SpeechAuthorization authorization = SpeechAuthorization::authorized;
    std::set<std::string> onDevice{"en-US"};
    std::set<std::string> serverOnly;
    // Recognises for real where given; else tasks wait for `deliver`.
    SpeechRecognition* backend = nullptr;

    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
    void prepare(std::function<void()> ready) override;
    std::unique_ptr<SpeechRecognizer> recognizer(const std::string& locale) override;
    std::vector<std::string> supportedLocales() const override;

    // Sends a result to the newest task not yet ended; false when none.
    bool deliver(const std::string& text, bool ended = false);
    int tasksStarted() const;
    // The newest task's request (its hints and sound).
    std::shared_ptr<SpeechRequest> lastRequest() const;

    struct Task;

private:
    friend class SimSpeechRecognizer;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Task>> tasks_;
    int started_ = 0;
};

}  // namespace platform
