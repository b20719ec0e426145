// The teleprompter model on the virtual clock, with the simulated speech
// recogniser and microphone behind its voice follower.
#include "creator/PrompterModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "PrompterTestEnv.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"

namespace {

using namespace std::chrono_literals;
using creator::PrompterModel;
using creator::VoiceFollower;

class PrompterModelTest : public testing::Test {
public:
    PrompterModelTest() {
        testsupport::guiApp();
        promptertest::useLanguage("tr");
    }

    rt::WallTime at(double s) const {
        return loop.wallNow() +
               std::chrono::duration_cast<rt::WallTime::duration>(std::chrono::duration<double>(s));
    }
    std::unique_ptr<PrompterModel> make() {
        return std::make_unique<PrompterModel>(
            loop, defaults.standard(), VoiceFollower::Services{loop, speech, microphone, "US"});
    }
    // Lets the permission answers and posted results arrive.
    void settle() { loop.advance(10ms); }
    // A model running a script with voice following, its first task started.
    std::unique_ptr<PrompterModel> following() {
        auto model = make();
        model->text = "This is the script";
        model->followsVoice = true;
        model->start();
        settle();
        return model;
    }

    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
};

TEST_F(PrompterModelTest, ReadsAndStoresItsSettings) {
    defaults.standard().set("prompterSpeed", platform::DefaultsValue("fast"));
    defaults.standard().set("prompterFontSize", platform::DefaultsValue(22.0));
    defaults.standard().set("prompterText", platform::DefaultsValue("Merhaba"));
    auto model = make();
    EXPECT_EQ(*model->speed, 28);  // another type: the default
    EXPECT_EQ(*model->fontSize, 22);
    EXPECT_EQ(*model->text, "Merhaba");
    EXPECT_FALSE(*model->followsVoice);

    model->text = "Yeni metin";
    model->followsVoice = true;
    model->changeSpeed(100);
    EXPECT_EQ(defaults.standard().string("prompterText"), "Yeni metin");
    EXPECT_EQ(defaults.standard().boolean("prompterFollowVoice"), true);
    EXPECT_EQ(defaults.standard().doubleValue("prompterSpeed"), 90);
}

// A hand-edited or damaged settings file: each stored speed and size comes
// out finite and within its stepper's range (the nearer end; the default
// for what is not a number), and the steps go on from there.
TEST_F(PrompterModelTest, StoredNumbersComeOutWithinTheSteppersRanges) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        platform::DefaultsValue stored;
        double speed, fontSize;
    };
    const Row rows[] = {
        {"huge", 1e308, 90, 28},
        {"hugeNegative", -1e308, 10, 14},
        {"notANumber", std::numeric_limits<double>::quiet_NaN(), 28, 18},
        {"infinite", inf, 90, 28},
        {"negativeInfinite", -inf, 10, 14},
        {"negative", -3.5, 10, 14},
        {"zero", 0.0, 10, 14},
        {"inRange", 20.0, 20, 20},
        {"integer", std::int64_t(16), 16, 16},
        {"hugeInteger", std::numeric_limits<std::int64_t>::max(), 90, 28},
        {"hugeNegativeInteger", std::numeric_limits<std::int64_t>::min(), 10, 14},
        {"text", "fast", 28, 18},
        {"boolean", true, 28, 18},
        {"list", platform::DefaultsValue::Array{1.0}, 28, 18},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.standard().set("prompterSpeed", row.stored);
        defaults.standard().set("prompterFontSize", row.stored);
        auto model = make();
        EXPECT_EQ(*model->speed, row.speed);
        EXPECT_EQ(*model->fontSize, row.fontSize);
        model->changeSpeed(-6);
        EXPECT_EQ(*model->speed, std::max(row.speed - 6, PrompterModel::minSpeed));
    }
}

TEST_F(PrompterModelTest, BlankScriptsAreEmpty) {
    auto model = make();
    EXPECT_TRUE(model->isEmpty());
    model->text = " \n\t \r\n";
    EXPECT_TRUE(model->isEmpty());
    model->text = "\n a";
    EXPECT_FALSE(model->isEmpty());
}

TEST_F(PrompterModelTest, ScrollsByTimeUntilTheEnd) {
    auto model = make();
    model->text = "Bir iki üç";
    model->start();
    const rt::WallTime begun = loop.wallNow();
    auto at = [begun](double s) {
        return begun + std::chrono::duration_cast<rt::WallTime::duration>(
                           std::chrono::duration<double>(s));
    };
    // Not measured yet: grows without bound and never finishes.
    EXPECT_DOUBLE_EQ(model->offset(at(100)), 2800);
    loop.advance(1ms);
    EXPECT_FALSE(*model->finished);

    model->contentHeight = 280;
    EXPECT_DOUBLE_EQ(model->offset(at(5)), 140);
    EXPECT_DOUBLE_EQ(model->offset(at(10)), 280);
    EXPECT_FALSE(*model->finished);  // published on the next turn
    loop.advance(1ms);
    EXPECT_TRUE(*model->finished);
    EXPECT_DOUBLE_EQ(model->offset(at(20)), 280);
    model->pause();
    EXPECT_FALSE(*model->paused);  // a finished run is not paused
    model->togglePause();  // starts again from the top
    EXPECT_FALSE(*model->finished);
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 0);
}

TEST_F(PrompterModelTest, FramesComeOncePerDevicePixelScrolledByTime) {
    auto model = make();
    struct Row {
        const char* name;
        double speed, pixelsPerPoint;
        bool listening;
        double interval;
    };
    const Row rows[] = {
        {"retina", 28, 2, false, 1.0 / 56},
        {"one to one", 28, 1, false, 1.0 / 28},
        {"fast", 90, 2, false, 1.0 / 180},
        // Gliding after the voice, every display frame differs.
        {"voice", 28, 2, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model->speed = row.speed;
        model->pixelsPerPoint = row.pixelsPerPoint;
        model->listening = row.listening;
        EXPECT_DOUBLE_EQ(model->frameInterval(), row.interval);
    }
}

TEST_F(PrompterModelTest, PauseHoldsAndSpeedChangesDoNotJump) {
    auto model = make();
    model->text = "Bir iki üç";
    model->contentHeight = 10000;
    model->speed = 12;
    model->start();
    loop.advance(10s);
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 120);
    model->changeSpeed(-6);
    EXPECT_EQ(*model->speed, 10);
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 120);
    loop.advance(10s);
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 220);
    model->pause();
    loop.advance(5s);
    model->pause();  // the first held position stays
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 220);
    model->togglePause();
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 230);
    model->speed = 88;
    model->changeSpeed(6);
    EXPECT_EQ(*model->speed, 90);
}

// A recording's countdown holds the run at the top: nothing heard or
// reached before counts, and a finish already on its way is dropped.
TEST_F(PrompterModelTest, HoldAtTopStartsTheRunAfresh) {
    auto model = make();
    model->text = "Bir iki üç";
    model->contentHeight = 280;
    model->start();
    EXPECT_DOUBLE_EQ(model->offset(at(20)), 280);  // the finish is posted
    model->holdAtTop();
    loop.advance(1s);
    EXPECT_FALSE(*model->finished);
    EXPECT_TRUE(*model->paused);
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 0);
    model->start();
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(model->offset(loop.wallNow()), 28);

    model->text = "Merhaba dostlar bugün size yeni projemizi anlatmak istiyorum";
    model->followsVoice = true;
    model->viewSize = {40, 100};
    model->contentHeight = 400;
    model->start();
    settle();
    ASSERT_TRUE(speech.deliver("merhaba dostlar bugün size yeni projemizi"));
    settle();
    ASSERT_GT(model->target(), 0);
    ASSERT_GE(model->follower().position(), 0);
    model->offset(at(1));
    model->holdAtTop();
    EXPECT_EQ(model->target(), 0);
    EXPECT_EQ(model->follower().position(), -1);
    EXPECT_DOUBLE_EQ(model->offset(at(2)), 0);
    model->stopVoice();
}

TEST_F(PrompterModelTest, FollowsTheVoiceAndFinishesAfterTheLastWord) {
    auto model = make();
    model->text = "Merhaba dostlar bugün size yeni projemizi anlatmak istiyorum";
    model->followsVoice = true;
    model->start();
    settle();
    ASSERT_TRUE(*model->listening);
    ASSERT_EQ(speech.tasksStarted(), 1);
    // Before the view reports a width, heard words do not move the scroll.
    ASSERT_TRUE(speech.deliver("merhaba dostlar"));
    settle();
    EXPECT_EQ(model->target(), 0);

    model->viewSize = {40, 100};
    model->contentHeight = 400;
    ASSERT_TRUE(speech.deliver("merhaba dostlar bugün size yeni projemizi"));
    settle();
    const double target = model->target();
    EXPECT_GT(target, 0);
    // Glides with a quarter-second time constant.
    const rt::WallTime t0 = loop.wallNow();
    EXPECT_DOUBLE_EQ(model->offset(t0), 0);
    EXPECT_DOUBLE_EQ(model->offset(t0 + 125ms), target * 0.5);
    EXPECT_DOUBLE_EQ(model->offset(t0 + 500ms), target);

    // The final transcript: its last word counts (a partial one's is a guess).
    ASSERT_TRUE(speech.deliver("merhaba dostlar bugün size yeni projemizi anlatmak istiyorum", true));
    settle();
    loop.advance(1400ms);
    EXPECT_FALSE(*model->finished);
    loop.advance(200ms);
    EXPECT_TRUE(*model->finished);
    model->stopVoice();
}

TEST_F(PrompterModelTest, LastWordFinishBelongsToItsRun) {
    auto model = make();
    model->text = "son söz";
    model->followsVoice = true;
    model->viewSize = {200, 100};
    model->start();
    settle();
    ASSERT_TRUE(speech.deliver("son söz", true));
    settle();
    // A new run begins before the finish of the old one falls due.
    model->start();
    loop.advance(2s);
    EXPECT_FALSE(*model->finished);

    // Pausing in between also keeps the run open.
    loop.advance(300ms);  // the next task
    ASSERT_TRUE(speech.deliver("son söz", true));
    settle();
    model->pause();
    loop.advance(2s);
    EXPECT_FALSE(*model->finished);
    model->stopVoice();
}

TEST_F(PrompterModelTest, ScriptChangedDuringTheRunStaysInRange) {
    auto model = make();
    model->text = "alpha bravo charlie delta echo";
    model->followsVoice = true;
    model->viewSize = {300, 100};
    model->contentHeight = 200;
    model->start();
    settle();
    model->text = "alpha";  // the run keeps its own words
    ASSERT_TRUE(speech.deliver("alpha bravo charlie delta echo", true));
    settle();
    EXPECT_GE(model->target(), 0);
    EXPECT_EQ(model->follower().position(), 4);
    model->text = std::string(5000, 'x');
    EXPECT_GE(model->lineOffset(4), 0);
    EXPECT_EQ(model->lineOffset(99), model->target());
    model->stopVoice();
}

struct Failing {
    const char* name;
    std::function<void(PrompterModelTest&)> arrange;
    VoiceFollower::Failure failure;
};

TEST_F(PrompterModelTest, VoiceFailuresFallBackToTime) {
    const std::vector<Failing> cases{
        {"permission",
         [](PrompterModelTest& t) { t.speech.authorization = platform::SpeechAuthorization::denied; },
         VoiceFollower::Failure::permission},
        {"microphone access", [](PrompterModelTest& t) { t.microphone.granted = false; },
         VoiceFollower::Failure::permission},
        {"Turkish without a model", [](PrompterModelTest&) {}, VoiceFollower::Failure::language},
        {"broken microphone", [](PrompterModelTest& t) { t.microphone.reportedRate = 0; },
         VoiceFollower::Failure::microphone},
        {"microphone does not start",
         [](PrompterModelTest& t) { t.microphone.startError = "meşgul"; },
         VoiceFollower::Failure::microphone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speech.authorization = platform::SpeechAuthorization::authorized;
        microphone.granted = true;
        microphone.reportedRate.reset();
        microphone.startError.reset();
        c.arrange(*this);
        auto model = make();
        model->text = c.failure == VoiceFollower::Failure::language
                          ? "Bu bir deneme metnidir ve çok güzel bir gün"
                          : "This is the script and it is a fine day";
        model->followsVoice = true;
        model->contentHeight = 1000;
        model->start();
        settle();
        EXPECT_FALSE(*model->listening);
        EXPECT_FALSE(model->voice().running);
        EXPECT_EQ(*model->voiceNote, PrompterModel::note(c.failure));
        EXPECT_EQ(microphone.running(), 0);
        // Goes on by time from where the voice left it.
        const double now = model->offset(loop.wallNow());
        EXPECT_NEAR(model->offset(at(1)), now + 28, 1e-9);
    }
}

// The microphone's first blocks come as soon as it runs: the first
// utterance hears them all, from its very first sample, however long the
// follower took to start its task (a lost block would shift every frame the
// recogniser reads, and what it makes of the words with them).
TEST_F(PrompterModelTest, TheFirstUtteranceHearsTheMicrophoneFromItsFirstSample) {
    auto& samples = microphone.sound.samples;
    samples.resize(16000 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 4096 + 1) / 8192;
    auto model = following();
    ASSERT_EQ(speech.tasksStarted(), 1);
    std::vector<float> first;
    int rate = 0;
    ASSERT_TRUE(speech.lastRequest()->read(first, rate));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), samples.front()) << "the first block was lost";
    EXPECT_EQ(rate, 16000);
    model->stopVoice();
}

// The speaker does not stop while the next utterance's task starts: what
// the ended task had not read (the recogniser lagging behind on a busy
// machine) and what the microphone heard meanwhile reach the next task.
TEST_F(PrompterModelTest, SoundHeardBetweenTwoUtterancesReachesTheNext) {
    microphone.sound.samples.assign(16000 * 10, 0.25f);
    auto model = following();
    ASSERT_EQ(speech.tasksStarted(), 1);
    const auto first = speech.lastRequest();
    // Nothing reads the simulated task's sound: a quarter of a second waits.
    for (int i = 0; i < 2000 && first->queuedFrames() < 4000; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(first->queuedFrames(), 4000u);
    const size_t unread = first->queuedFrames();
    ASSERT_TRUE(speech.deliver("this is", true));
    settle();
    // Half a second of real time before the next task starts: the
    // microphone's chunks of that time are gathered for it.
    std::this_thread::sleep_for(500ms);
    loop.advance(300ms);
    ASSERT_EQ(speech.tasksStarted(), 2);
    EXPECT_GE(speech.lastRequest()->queuedFrames(), unread + 2048);
    model->stopVoice();
}

TEST_F(PrompterModelTest, QuickRestartsGiveUpOnTheSixthWithin20sAcrossRuns) {
    auto model = following();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(speech.deliver("", true));
        loop.advance(300ms);
    }
    EXPECT_TRUE(*model->listening);
    EXPECT_EQ(speech.tasksStarted(), 6);
    ASSERT_TRUE(speech.deliver("", true));
    settle();
    EXPECT_FALSE(*model->listening);
    EXPECT_EQ(*model->voiceNote, PrompterModel::note(VoiceFollower::Failure::microphone));

    // The count outlives the run: after the times have aged for 20 s, five
    // quick ends and leaving the run; the next run gives up on its first.
    loop.advance(20s);
    model->start();
    settle();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(speech.deliver("", true));
        loop.advance(300ms);
    }
    EXPECT_TRUE(*model->listening);
    model->stopVoice();
    model->start();
    settle();
    EXPECT_TRUE(*model->listening);
    ASSERT_TRUE(speech.deliver("", true));
    settle();
    EXPECT_FALSE(*model->listening);
    EXPECT_EQ(*model->voiceNote, PrompterModel::note(VoiceFollower::Failure::microphone));

    // Aged out, the count starts again; a long task restarts freely.
    loop.advance(20s);
    model->start();
    settle();
    EXPECT_TRUE(*model->listening);
    loop.advance(3s);
    ASSERT_TRUE(speech.deliver("this is", true));
    loop.advance(300ms);
    EXPECT_TRUE(*model->listening);
    EXPECT_FALSE(model->voiceNote->has_value());
    model->stopVoice();
}

TEST_F(PrompterModelTest, VoiceChoosesItsLocaleFromTheScript) {
    speech.onDevice = {"en-US", "tr-TR", "de-DE"};
    EXPECT_EQ(VoiceFollower::locale("Bu bir deneme ve çok güzel", speech, "TR", "en"), "tr-TR");
    EXPECT_EQ(VoiceFollower::locale("This is the day and we go", speech, "TR", "en"), "en-US");
    EXPECT_EQ(VoiceFollower::locale("12345", speech, "", "tr"), "tr-TR");
    speech.onDevice = {"en-GB"};
    speech.serverOnly = {"en-US"};
    EXPECT_EQ(VoiceFollower::locale("This is the day", speech, "", "en"), "en-GB");
    EXPECT_EQ(VoiceFollower::locale("Bu bir deneme ve çok güzel", speech, "", "en"), std::nullopt);
}

TEST_F(PrompterModelTest, StoppedFollowerIgnoresLateAnswersAndListensOnTheChosenMicrophone) {
    microphone.microphones = {"a", "b"};
    auto model = make();
    model->text = "This is the script";
    model->followsVoice = true;
    model->microphoneID = [] { return std::optional<std::string>("b"); };
    model->start();
    model->stopVoice();  // before the permission answers arrive
    settle();
    EXPECT_EQ(speech.tasksStarted(), 0);
    EXPECT_EQ(microphone.running(), 0);

    model->start();
    model->start();  // already running: keeps the one follower
    settle();
    EXPECT_EQ(speech.tasksStarted(), 1);
    EXPECT_EQ(microphone.lastOpened(), "b");
    EXPECT_EQ(speech.lastRequest()->contextualStrings(), (std::vector<std::string>{"script"}));
    model->microphoneID = [] { return std::optional<std::string>("unplugged"); };
    model->stopVoice();
    model->start();
    settle();
    EXPECT_EQ(microphone.lastOpened(), "a");
    model->stopVoice();
    EXPECT_EQ(microphone.running(), 0);
}

}  // namespace
