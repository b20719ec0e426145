#pragma once
// Speech recognition on this machine. The recogniser itself (PocketSphinx)
// lives in the media module; this stands in its place from the start and
// opens the module when recognition is first asked for (voice following
// starts), then hands every call to it. When the module cannot be opened,
// the machine reads as one without speech recognition.
#include <memory>
#include <mutex>

#include "platform/SpeechRecognition.h"

namespace platform {

class DesktopSpeechRecognition : public SpeechRecognition {
public:
    using Factory = std::unique_ptr<SpeechRecognition> (*)();
    // The media module's recogniser; set when the module is opened.
    static void provide(Factory factory);

    DesktopSpeechRecognition();
    ~DesktopSpeechRecognition() override;

    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
    std::unique_ptr<SpeechRecognizer> recognizer(const std::string& locale) override;
    std::vector<std::string> supportedLocales() const override;

private:
    SpeechRecognition& backend() const;
    mutable std::once_flag made_;
    mutable std::unique_ptr<SpeechRecognition> backend_;
};

}  // namespace platform
