// Real speech recognition: a synthetic voice reads a short script into a WAV
// file, the simulated microphone plays it into PocketSphinx, and the
// teleprompter follows it to the last line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "PrompterTestEnv.h"
#include "creator/PrompterModel.h"
#include "platform/desktop/PocketSphinxRecognition.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "rt/Files.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using creator::PrompterModel;

constexpr const char* kVoiceScript =
    "Good morning and welcome to the show.\n"
    "Today we talk about the weather in the mountains.\n"
    "Thank you for watching and see you next week.";

class VoiceRecognitionTest : public testing::Test {
public:
    VoiceRecognitionTest() {
        testsupport::guiApp();
        promptertest::useLanguage("en");
    }

    // Runs the loop until `done` or until `limit` of real time has passed.
    template <class F>
    bool waitFor(F done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            loop.advance(20ms);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    testsupport::TempHome home;
    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
    platform::PocketSphinxRecognition pocketSphinx;
};

TEST_F(VoiceRecognitionTest, FollowsASpokenScriptToItsLastLine) {
    const std::filesystem::path espeak = "/usr/bin/espeak-ng";
    if (!std::filesystem::exists(espeak)) GTEST_SKIP() << "espeak-ng is not installed";
    if (pocketSphinx.supportedLocales().empty()) GTEST_SKIP() << "no PocketSphinx model";

    const auto wav = home.path() / "script.wav";
    std::string spoken = kVoiceScript;
    for (char& c : spoken)
        if (c == '\n') c = ' ';
    const auto made = rt::run({.executable = espeak.string(),
                               .arguments = {"-v", "en-us", "-s", "150", "-w", wav.string(), spoken}},
                              {.timeout = 60s});
    ASSERT_TRUE(made.status.success());
    auto sound = platform::readWav(wav);
    ASSERT_TRUE(sound);
    // A second of quiet before the speaker begins.
    sound->samples.insert(sound->samples.begin(),
                          static_cast<size_t>(sound->sampleRate * sound->channels), 0.0f);
    microphone.sound = *sound;
    speech.backend = &pocketSphinx;

    PrompterModel model(loop, defaults.standard(),
                        creator::VoiceFollower::Services{loop, speech, microphone, "US"});
    model.text = kVoiceScript;
    model.followsVoice = true;
    model.viewSize = {2000, 100};  // one line per sentence
    model.contentHeight = 200;
    std::vector<std::string> heard;
    model.start();
    const auto lastLine = model.lineTop(model.follower().words().back().range.location);
    ASSERT_GT(lastLine, 0);
    const bool reached = waitFor(
        [&] {
            const int at = model.follower().position();
            return at >= 0 &&
                   model.lineTop(model.follower().words()[static_cast<size_t>(at)].range.location) ==
                       lastLine;
        },
        90s);
    EXPECT_TRUE(reached) << "stopped at word " << model.follower().position();
    EXPECT_TRUE(*model.listening);
    model.stopVoice();
}

TEST_F(VoiceRecognitionTest, TurkishHasNoModelAndReportsIt) {
    speech.backend = &pocketSphinx;
    speech.onDevice = {};
    for (const auto& locale : pocketSphinx.supportedLocales()) speech.onDevice.insert(locale);
    PrompterModel model(loop, defaults.standard(),
                        creator::VoiceFollower::Services{loop, speech, microphone, "TR"});
    model.text = "Bugün hava çok güzel ve biz dağlara gidiyoruz";
    model.followsVoice = true;
    model.contentHeight = 500;
    model.start();
    ASSERT_TRUE(waitFor([&] { return !*model.listening; }, 10s));
    EXPECT_EQ(*model.voiceNote,
              PrompterModel::note(creator::VoiceFollower::Failure::language));
    const double here = model.offset(loop.wallNow());
    loop.advance(1s);
    EXPECT_NEAR(model.offset(loop.wallNow()), here + 28, 1e-6);
}

// A model folder like the installed English one, with one of its files
// replaced by junk; the others are links to the real ones.
std::filesystem::path damagedModels(const std::filesystem::path& root, const std::string& file,
                                    const std::string& junk) {
    namespace fs = std::filesystem;
    const fs::path real = "/usr/share/pocketsphinx/model/en-us";
    const fs::path copy = root / "models" / "en-us";
    fs::create_directories(copy / "en-us");
    for (const auto& entry : fs::directory_iterator(real / "en-us"))
        fs::create_symlink(entry.path(), copy / "en-us" / entry.path().filename());
    for (const char* name : {"en-us.lm.bin", "cmudict-en-us.dict"})
        fs::create_symlink(real / name, copy / name);
    fs::remove(copy / file);
    EXPECT_TRUE(rt::writeFileAtomic(copy / file, junk));
    return root / "models";
}

// A model the recogniser cannot read leaves the application running and
// voice following unavailable, with the note that says so.
TEST_F(VoiceRecognitionTest, ADamagedModelLeavesVoiceFollowingUnavailable) {
    if (pocketSphinx.supportedLocales().empty()) GTEST_SKIP() << "no PocketSphinx model";
    const std::string junk = "this is not a model\n" + std::string(4096, '\x7f');
    const struct {
        const char* name;
        const char* file;
    } rows[] = {{"Mdef", "en-us/mdef"},
                {"Means", "en-us/means"},
                {"FeatureParameters", "en-us/feat.params"},
                {"LanguageModel", "en-us.lm.bin"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempHome scratch;
        platform::PocketSphinxRecognition damaged(damagedModels(scratch.path(), row.file, junk));
        EXPECT_EQ(damaged.supportedLocales(), std::vector<std::string>{"en-US"});
        EXPECT_EQ(damaged.recognizer("en-US"), nullptr);
    }

    testsupport::TempHome scratch;
    platform::PocketSphinxRecognition damaged(damagedModels(scratch.path(), "en-us/mdef", junk));
    PrompterModel model(loop, defaults.standard(),
                        creator::VoiceFollower::Services{loop, damaged, microphone, "US"});
    model.text = kVoiceScript;
    model.followsVoice = true;
    model.contentHeight = 500;
    model.start();
    ASSERT_TRUE(waitFor([&] { return !*model.listening; }, 60s));
    EXPECT_EQ(*model.voiceNote, PrompterModel::note(creator::VoiceFollower::Failure::language));
}

}  // namespace
