#pragma once
// Speech recognition on this machine through PocketSphinx, for the locales
// whose acoustic model, language model and dictionary are installed
// (Debian's pocketsphinx-en-us gives "en-US"). Each task decodes one
// utterance on a thread of its own: partial transcripts while the speaker
// talks, the final one when a pause ends the utterance or the sound ends.
//
// A model whose files the library cannot read gives no recogniser (the
// library's own answer to such files is to end the process): each model is
// first loaded once in a child process, and again whenever its files change.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SpeechRecognition.h"

namespace platform {

class PocketSphinxRecognition : public SpeechRecognition {
public:
    explicit PocketSphinxRecognition(
        std::filesystem::path models = "/usr/share/pocketsphinx/model");

    // The user has nothing to grant: no service is asked.
    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
    std::unique_ptr<SpeechRecognizer> recognizer(const std::string& locale) override;
    std::vector<std::string> supportedLocales() const override;

private:
    std::filesystem::path folder(const std::string& locale) const;
    std::filesystem::path models_;
    struct Trial {
        std::string signature;
        bool loads = false;
    };
    std::mutex trialsMutex_;
    std::map<std::string, Trial> trials_;
};

}  // namespace platform
