#pragma once
// Speech recognition on this machine through PocketSphinx, for the locales
// whose acoustic model, language model and dictionary are installed
// (Debian's pocketsphinx-en-us gives "en-US"). Each task decodes one
// utterance on a thread of its own: partial transcripts while the speaker
// talks, the final one when a pause ends the utterance or the sound ends.
//
// A model whose files the library cannot read gives no recogniser (the
// library's own answer to such files is to end the process): `prepare`
// first loads each model once in a process of its own (`trialCommand`
// with `kTrialOption`), again whenever its files change, and waits for it
// on a worker thread. A trial that does not end in time is not remembered,
// so a busy machine does not lose a good model for the whole run.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SpeechRecognition.h"

namespace platform {

class PocketSphinxRecognition : public SpeechRecognition {
public:
    // `velkanotch --speech-model-trial HMM LM DICT` exits 0 when the model
    // loads (`velka_speech_model_trial`, in this code's module).
    static constexpr std::string_view kTrialOption = "--speech-model-trial";

    // `trialCommand`: the executable that has the trial mode; by default
    // `velkanotch` beside the running one (the running one, in the
    // application).
    explicit PocketSphinxRecognition(std::filesystem::path models = "/usr/share/pocketsphinx/model",
                                     std::filesystem::path trialCommand = {});
    ~PocketSphinxRecognition() override;

    // The user has nothing to grant: no service is asked.
    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override;
    void prepare(std::function<void()> ready) override;
    std::unique_ptr<SpeechRecognizer> recognizer(const std::string& locale) override;
    std::vector<std::string> supportedLocales() const override;

    // Shared with the trials still running on a worker thread.
    struct Trials;

private:
    std::filesystem::path folder(const std::string& locale) const;
    std::filesystem::path models_;
    std::shared_ptr<Trials> trials_;
};

}  // namespace platform
