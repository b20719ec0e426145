#pragma once
// Song recognition on a simulated Mac: a small catalogue of songs whose
// audio is made in code, and a simulated microphone that tests feed with
// samples (mono, 16-bit, `kSampleRate`). A listening session fingerprints
// what the microphone heard (acoustic fingerprints of the chroma of the
// sound) and compares it with every catalogue song at every alignment; once
// it has heard `kListenSeconds` and a song matches closely enough it reports
// that song. Cancelled, it reports what the audio heard so far gives: a
// match, or no match.
//
// The permission question is answered when the test says so
// (`answerPermission`, from any thread, as the system does), or at once
// with `autoAnswer`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SongRecognition.h"
#include "rt/MainLoop.h"

namespace platform {

class SimSongRecognition : public SongRecognition {
public:
    static constexpr int kSampleRate = 11025;
    static constexpr double kListenSeconds = 6;

    struct CatalogueSong {
        MatchedMediaItem item;
        std::vector<int16_t> audio;
    };

    explicit SimSongRecognition(rt::MainLoop& loop);
    ~SimSongRecognition() override;

    MicrophoneAuthorization microphoneAuthorization() const override { return authorization_; }
    void requestMicrophoneAccess(std::function<void(bool)> done) override;
    std::unique_ptr<RecognitionSession> makeSession() override;

    void setAuthorization(MicrophoneAuthorization a) { authorization_ = a; }
    // Answers the open permission questions; also sets the authorisation.
    void answerPermission(bool granted);
    size_t openQuestions() const;
    std::optional<bool> autoAnswer;

    void addSong(CatalogueSong song);
    // What the microphone hears: handed to every listening session.
    void feedMicrophone(const std::vector<int16_t>& samples);
    // The next session reports this error instead of listening.
    std::optional<std::string> failNextSession;
    size_t sessionsMade() const { return sessionsMade_; }
    size_t listeningSessions() const;

    // Audio made in code: a melody of `seconds` drawn from `seed` (notes with
    // overtones, a new note every 0.3 s), and white noise.
    static std::vector<int16_t> melody(uint32_t seed, double seconds);
    static std::vector<int16_t> noise(uint32_t seed, double seconds, double level = 0.3);
    // `seconds` of `audio` from `from` on; mixed with `noise` scaled by `mix`.
    static std::vector<int16_t> clip(const std::vector<int16_t>& audio, double from,
                                     double seconds);
    static std::vector<int16_t> mix(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                                    double bLevel);

    // The raw fingerprint of mono samples at `kSampleRate`: none when the
    // fingerprinter (in the media module, opened on first use) is missing.
    static std::vector<uint32_t> fingerprint(const std::vector<int16_t>& samples);
    using Fingerprinter = std::vector<uint32_t> (*)(const std::vector<int16_t>& samples,
                                                    int sampleRate);
    // The media module's fingerprinter; set when the module is opened.
    static void provide(Fingerprinter fingerprinter);
    // The lowest share of differing bits over every alignment with at least
    // `minOverlap` items in common; 1 when none has.
    static double distance(const std::vector<uint32_t>& heard, const std::vector<uint32_t>& song,
                           size_t minOverlap = 20);

private:
    class Session;
    struct Shared;
    rt::MainLoop& loop_;
    MicrophoneAuthorization authorization_ = MicrophoneAuthorization::authorized;
    std::shared_ptr<Shared> shared_;
    size_t sessionsMade_ = 0;
};

}  // namespace platform
