// The song recognizer against the simulated recognition: two catalogue
// songs made in code, recognised by fingerprint from what the microphone hears.
#include <gtest/gtest.h>

#include <thread>

#include "media/SongRecognizer.h"
#include "platform/sim/SimSongRecognition.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace mediatest {
namespace {

using Recognizer = media::SongRecognizer;
using RecognizerKind = Recognizer::State::Kind;
using Sim = platform::SimSongRecognition;

// The catalogue is fingerprinted once for the whole suite.
const std::vector<int16_t>& songAudio(int n) {
    // Both songs are made on the first call, whichever is asked for, and later calls return
    // references to the same vectors. A number other than 1 gives the second song.
    static const std::vector<int16_t> a = Sim::melody(1, 30), b = Sim::melody(2, 30);
    return n == 1 ? a : b;
}

// Joins a recognizer to a simulated service that knows two songs, on a virtual clock. The calls to
// `onListeningChange` are collected in `listening`, so a test can check their order and that none
// came twice.
class RecognizerTest : public ::testing::Test {
protected:
    RecognizerTest() {
        testsupport::installServicesOnce();
        platform::MatchedMediaItem one{"Gece", "Mavi Işık", "https://art/1.jpg", "https://music/1",
                                       "https://web/1"};
        // The second song has nothing but a web address, to exercise the values used when title,
        // artist, artwork and music link are missing.
        platform::MatchedMediaItem two{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       "https://web/2"};
        sim.addSong({one, songAudio(1)});
        sim.addSong({two, songAudio(2)});
        recognizer.onListeningChange = [this](bool on) { listening.push_back(on); };
    }
    // Feeds the microphone in half-second pieces, moving the clock along.
    void hear(const std::vector<int16_t>& audio) {
        // Half a second of samples per piece. Audio of 14.5 seconds goes in as 29 pieces, and a
        // remainder would go in as a shorter last piece.
        const size_t step = Sim::kSampleRate / 2;
        for (size_t at = 0; at < audio.size(); at += step) {
            const size_t end = std::min(audio.size(), at + step);
            sim.feedMicrophone({audio.begin() + static_cast<std::ptrdiff_t>(at),
                                audio.begin() + static_cast<std::ptrdiff_t>(end)});
            // The clock moves by the length of the piece just fed, so time limits and audio stay
            // in step. The cast keeps the fraction: half a second of samples over the rate gives
            // 0.5.
            loop.advance(rt::seconds(static_cast<double>(end - at) / Sim::kSampleRate));
        }
    }

    // The loop is declared first because the simulation and the recognizer take it while they are
    // constructed, and both are destroyed before it.
    rt::VirtualLoop loop;
    Sim sim{loop};
    Recognizer recognizer{loop, &sim};
    std::vector<bool> listening;
};

TEST(SimSongRecognitionPrints, SameRecordingIsCloseOtherAudioIsNot) {
    const auto a = Sim::fingerprint(songAudio(1));
    const auto b = Sim::fingerprint(songAudio(2));
    // Eight noisy seconds from the middle of the song are compared with the print of the whole
    // recording, so the distance must not depend on both starting at the same point. The bounds
    // 0.2 and 0.35 leave a gap for a match threshold.
    const auto heard =
        Sim::fingerprint(Sim::mix(Sim::clip(songAudio(1), 7.3, 8), Sim::noise(5, 8), 0.5));
    EXPECT_LT(Sim::distance(heard, a), 0.2);
    EXPECT_GT(Sim::distance(heard, b), 0.35);
    EXPECT_GT(Sim::distance(Sim::fingerprint(Sim::noise(9, 8)), a), 0.35);
}

TEST_F(RecognizerTest, RecognisesTheSongTheMicrophoneHears) {
    recognizer.start();
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::listening);
    recognizer.start();  // a second start does nothing
    EXPECT_EQ(sim.sessionsMade(), 1u);
    hear(Sim::mix(Sim::clip(songAudio(1), 4.1, 8), Sim::noise(3, 8), 0.4));
    ASSERT_EQ(recognizer.state->kind, RecognizerKind::found);
    EXPECT_EQ(recognizer.state->song,
              (Recognizer::Song{"Gece", "Mavi Işık", "https://art/1.jpg", "https://music/1"}));
    // One `true` and one `false` also show that the second `start` did not report listening again.
    EXPECT_EQ(listening, (std::vector<bool>{true, false}));

    // Listening again from a found song; the second song has no title.
    recognizer.start();
    hear(Sim::clip(songAudio(2), 12, 7));
    ASSERT_EQ(recognizer.state->kind, RecognizerKind::found);
    // The missing title becomes "Unknown song", the missing artist an empty string, the artwork
    // stays absent, and the web address stands in for the music link.
    EXPECT_EQ(recognizer.state->song,
              (Recognizer::Song{"Unknown song", "", std::nullopt, "https://web/2"}));
}

TEST_F(RecognizerTest, NoiseUntilTheTimeLimitIsNotFound) {
    recognizer.start();
    // The two pieces bracket the time limit: still listening after 14.5 seconds, given up by 15.5.
    hear(Sim::noise(11, 14.5));
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::listening);
    hear(Sim::noise(12, 1));
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::notFound);
    EXPECT_EQ(sim.listeningSessions(), 0u);
    EXPECT_EQ(listening, (std::vector<bool>{true, false}));
}

TEST_F(RecognizerTest, SessionErrorIsLoggedAndShownAsFailed) {
    testsupport::LogTail log;
    sim.failNextSession = "The microphone is busy";
    recognizer.start();
    // The session's failure arrives through the loop, so the state is not yet `failed` straight
    // after `start`.
    loop.runPending();
    EXPECT_EQ(recognizer.state.value(),
              (Recognizer::State{RecognizerKind::failed, {}, "The microphone is busy"}));
    // The service's text is passed on unchanged in the state, and the log adds only a prefix.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"şarkı tanıma: The microphone is busy"});
}

TEST_F(RecognizerTest, MicrophonePermission) {
    sim.setAuthorization(platform::MicrophoneAuthorization::denied);
    recognizer.start();
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::denied);
    EXPECT_EQ(sim.sessionsMade(), 0u);

    // Asked the first time; the answer comes on another thread.
    sim.setAuthorization(platform::MicrophoneAuthorization::notDetermined);
    recognizer.start();
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::listening);
    // The state already says listening while the question is open, but the callback waits for a
    // real session, since the microphone is not in use yet.
    EXPECT_TRUE(listening.empty());
    // Joining makes sure the answer has been given before the loop runs. The recognizer acts on it
    // only when the loop is drained on the test's own thread.
    std::thread([this] { sim.answerPermission(true); }).join();
    loop.runPending();
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::listening);
    // The earlier denied attempt made no session, so this is the first.
    EXPECT_EQ(sim.sessionsMade(), 1u);
    EXPECT_EQ(listening, std::vector<bool>{true});
    recognizer.cancel();
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::idle);
    EXPECT_EQ(listening, (std::vector<bool>{true, false}));

    // Refused at the question.
    sim.setAuthorization(platform::MicrophoneAuthorization::notDetermined);
    recognizer.start();
    sim.answerPermission(false);
    loop.runPending();
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::denied);
}

TEST_F(RecognizerTest, LateStepsOfAnEndedAttemptChangeNothing) {
    // A permission answer that arrives after cancel and a new start belongs
    // to the old attempt.
    sim.setAuthorization(platform::MicrophoneAuthorization::notDetermined);
    recognizer.start();
    recognizer.cancel();
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::idle);
    EXPECT_TRUE(listening.empty());  // no session, no callback
    recognizer.start();              // asks again
    // Cancelling does not withdraw the first question, so two are open. Still only one session may
    // result, because an answer for the cancelled attempt must not start one.
    ASSERT_EQ(sim.openQuestions(), 2u);
    sim.answerPermission(true);
    loop.runPending();
    EXPECT_EQ(sim.sessionsMade(), 1u);
    EXPECT_EQ(listening, std::vector<bool>{true});

    // A session cancelled mid-way reports nothing.
    recognizer.cancel();
    // Eight clear seconds of a catalogue song would be recognised if the cancelled session were
    // still being followed.
    hear(Sim::clip(songAudio(1), 0, 8));
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::idle);
    EXPECT_EQ(listening, (std::vector<bool>{true, false}));

    // The demo's sample: no microphone, cancel within 1.5 s shows nothing.
    recognizer.sample = Recognizer::Song{"Sample", "Band", std::nullopt, std::nullopt};
    recognizer.start();
    loop.advance(rt::seconds(1));
    recognizer.cancel();
    recognizer.start();
    // The first attempt was due to finish at 1.5 seconds and was cancelled at 1. The second began
    // at 1 and is due at 2.5. The clock now stands at 2, past the first deadline but not the
    // second.
    loop.advance(rt::seconds(1));
    EXPECT_EQ(recognizer.state->kind,
              RecognizerKind::listening);  // the first step must not finish the second
    loop.advance(rt::seconds(0.5));
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::found);
    EXPECT_EQ(sim.sessionsMade(), 1u);
    // The sample attempts add neither a session nor a callback, so both counts stay as the
    // microphone attempts left them.
    EXPECT_EQ(listening.size(), 2u);
}

TEST_F(RecognizerTest, PrivacySettingsPane) {
    platform::SimWorkspace workspace;
    // The function is static and reaches the system only through the workspace it is given, so
    // neither a recognizer nor a permission is needed.
    Recognizer::openPrivacySettings(workspace);
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].arguments,
              std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"});
}

}  // namespace
}  // namespace mediatest

namespace mediatest {
namespace {

// A system without song recognition: the recognizer says so from the start,
// asks no permission and starts no session when asked to listen.
class NoRecognition : public platform::SongRecognition {
public:
    bool available() const override { return false; }
    platform::MicrophoneAuthorization microphoneAuthorization() const override {
        return platform::MicrophoneAuthorization::restricted;
    }
    // Counts the question and drops the callback, so an attempt that did ask would show up in
    // `asked`.
    void requestMicrophoneAccess(std::function<void(bool)>) override { ++asked; }
    std::unique_ptr<platform::RecognitionSession> makeSession() override {
        ++sessions;
        return nullptr;
    }
    int asked = 0;
    int sessions = 0;
};

TEST(RecognizerWithoutTheService, SaysItIsUnavailableAndAsksNothing) {
    rt::VirtualLoop loop;
    // Declared before the recognizer, which holds a pointer to it and must be destroyed first.
    NoRecognition none;
    Recognizer recognizer{loop, &none};
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::unavailable);
    recognizer.start();
    // Twenty seconds is beyond the listening limit, so a timer started by mistake would have moved
    // the state to `notFound`.
    loop.advance(rt::seconds(20));
    EXPECT_EQ(recognizer.state->kind, RecognizerKind::unavailable);
    EXPECT_EQ(none.asked, 0);
    EXPECT_EQ(none.sessions, 0);
}

}  // namespace
}  // namespace mediatest
