#pragma once
// Speech recognition on this machine. The recogniser itself (PocketSphinx)
// lives in the media module; this stands in its place from the start and
// opens the module when recognition is first asked for (voice following
// starts), then hands every call to it. When the module cannot be opened,
// the machine reads as one without speech recognition. The permission and
// `prepare` open it on a worker thread: the module and the ~90 libraries it
// brings take the main thread's frames otherwise.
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
    void prepare(std::function<void()> ready) override;
    std::unique_ptr<SpeechRecognizer> recognizer(const std::string& locale) override;
    std::vector<std::string> supportedLocales() const override;

    // Shared with the work still running on a worker thread.
    struct Backend {
        std::once_flag made;
        std::unique_ptr<SpeechRecognition> recognition;
        SpeechRecognition& get();
    };

private:
    std::shared_ptr<Backend> backend_ = std::make_shared<Backend>();
};

}  // namespace platform
