/*
 * Forwards each speech call to a recogniser that `Backend::get` makes on first use with the
 * registered factory. Authorization and `prepare` do this on detached threads, while the other
 * calls run, and may wait for the making, on the caller's thread.
 */
#include "platform/desktop/speech/DesktopSpeechRecognition.h"

#include <atomic>
#include <thread>

#include "platform/MediaModule.h"

namespace platform {

namespace {

std::atomic<DesktopSpeechRecognition::Factory> speechFactory{nullptr};

}  // namespace

void DesktopSpeechRecognition::provide(Factory factory) { speechFactory.store(factory); }

DesktopSpeechRecognition::DesktopSpeechRecognition() = default;
DesktopSpeechRecognition::~DesktopSpeechRecognition() = default;

SpeechRecognition& DesktopSpeechRecognition::Backend::get() {
    // Callers that arrive during the making wait for it. A null outcome is final for this backend,
    // even if a factory is provided later.
    std::call_once(made, [this] {
        if (auto factory = mediamodule::provided(speechFactory)) recognition = factory();
    });
    return recognition ? *recognition : unavailableSpeechRecognition();
}

void DesktopSpeechRecognition::requestAuthorization(
    std::function<void(SpeechAuthorization)> answer) {
    // Captures the shared backend, not `this`, so the thread may outlive the object.
    std::thread([backend = backend_, answer = std::move(answer)]() mutable {
        backend->get().requestAuthorization(std::move(answer));
    }).detach();
}

void DesktopSpeechRecognition::prepare(std::function<void()> ready) {
    std::thread([backend = backend_, ready = std::move(ready)]() mutable {
        backend->get().prepare(std::move(ready));
    }).detach();
}

std::unique_ptr<SpeechRecognizer> DesktopSpeechRecognition::recognizer(const std::string& locale) {
    return backend_->get().recognizer(locale);
}

std::vector<std::string> DesktopSpeechRecognition::supportedLocales() const {
    return backend_->get().supportedLocales();
}

}  // namespace platform
