/*
 * Forwards each speech recognition call to a backend built on first use by the factory that
 * `provide` stored, or to the unavailable recogniser when there is none.
 */
#include "platform/desktop/DesktopSpeechRecognition.h"

#include <atomic>

#include "platform/MediaModule.h"

namespace platform {

namespace {

std::atomic<DesktopSpeechRecognition::Factory> speechFactory{nullptr};

}  // namespace

void DesktopSpeechRecognition::provide(Factory factory) { speechFactory.store(factory); }

DesktopSpeechRecognition::DesktopSpeechRecognition() = default;
DesktopSpeechRecognition::~DesktopSpeechRecognition() = default;

SpeechRecognition& DesktopSpeechRecognition::backend() const {
    // Runs once per object even when no factory turns up, so a missing backend is not looked for
    // again; concurrent first callers wait here for the same result.
    std::call_once(made_, [this] {
        if (auto factory = mediamodule::provided(speechFactory)) backend_ = factory();
    });
    return backend_ ? *backend_ : unavailableSpeechRecognition();
}

void DesktopSpeechRecognition::requestAuthorization(
    std::function<void(SpeechAuthorization)> answer) {
    backend().requestAuthorization(std::move(answer));
}

std::unique_ptr<SpeechRecognizer> DesktopSpeechRecognition::recognizer(const std::string& locale) {
    return backend().recognizer(locale);
}

std::vector<std::string> DesktopSpeechRecognition::supportedLocales() const {
    return backend().supportedLocales();
}

}  // namespace platform
