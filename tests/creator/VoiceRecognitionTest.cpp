// Real speech recognition: a synthetic voice reads a short script into a WAV
// file, the simulated microphone plays it into PocketSphinx, and the
// teleprompter follows it to the last line. The models are tried by the
// real command, as the application tries them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "PrompterTestEnv.h"
#include "creator/PrompterModel.h"
#include "platform/desktop/speech/PocketSphinxRecognition.h"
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

constexpr const char* kModels = "/usr/share/pocketsphinx/model";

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

    // A teleprompter that follows the voice through `recognition`.
    std::unique_ptr<PrompterModel> following(platform::SpeechRecognition& recognition) {
        auto model = std::make_unique<PrompterModel>(
            loop, defaults.standard(), creator::VoiceFollower::Services{loop, recognition, microphone, "US"});
        model->text = kVoiceScript;
        model->followsVoice = true;
        model->contentHeight = 500;
        return model;
    }

    testsupport::TempHome home;
    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
    platform::PocketSphinxRecognition pocketSphinx{kModels, VELKA_COMMAND};
};

// Waits for the recognition's trials (on their own thread).
void prepared(platform::SpeechRecognition& recognition) {
    std::promise<void> done;
    recognition.prepare([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
}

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
        platform::PocketSphinxRecognition damaged(damagedModels(scratch.path(), row.file, junk),
                                                  VELKA_COMMAND);
        prepared(damaged);
        EXPECT_EQ(damaged.supportedLocales(), std::vector<std::string>{"en-US"});
        EXPECT_EQ(damaged.recognizer("en-US"), nullptr);
    }

    testsupport::TempHome scratch;
    platform::PocketSphinxRecognition damaged(damagedModels(scratch.path(), "en-us/mdef", junk),
                                              VELKA_COMMAND);
    auto followingModel = following(damaged);
    PrompterModel& model = *followingModel;
    model.start();
    ASSERT_TRUE(waitFor([&] { return !*model.listening; }, 60s));
    EXPECT_EQ(*model.voiceNote, PrompterModel::note(creator::VoiceFollower::Failure::language));
}

// The first start tries the model in a process of its own, which takes
// about two seconds: the main thread goes on turning meanwhile, and the
// teleprompter says it is getting ready until it listens.
TEST_F(VoiceRecognitionTest, TheFirstStartLeavesTheMainThreadFree) {
    if (pocketSphinx.supportedLocales().empty()) GTEST_SKIP() << "no PocketSphinx model";
    speech.backend = &pocketSphinx;
    auto followingModel = following(speech);
    PrompterModel& model = *followingModel;
    model.start();
    EXPECT_TRUE(*model.gettingReady);
    double longest = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (*model.listening && !model.voice().listening() && std::chrono::steady_clock::now() < end) {
        const auto before = std::chrono::steady_clock::now();
        loop.advance(20ms);
        longest = std::max(longest, std::chrono::duration<double>(
                                        std::chrono::steady_clock::now() - before).count());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(model.voice().listening()) << (*model.voiceNote).value_or("");
    EXPECT_FALSE(*model.gettingReady);
    // A frame is 16 ms; the margin is for a busy machine, not for a trial.
    EXPECT_LT(longest, 0.25) << "the main thread stopped for " << longest << " s";
    model.stopVoice();
}

// A trial that has not answered yet: the teleprompter is getting ready, and
// the trial holds nothing the application has open (a lock the application
// took is free the moment the application lets it go). A stop and a second
// start meanwhile listen once, when the model has loaded.
TEST_F(VoiceRecognitionTest, AModelOnTrialLeavesTheApplicationsFilesAlone) {
    if (pocketSphinx.supportedLocales().empty()) GTEST_SKIP() << "no PocketSphinx model";
    testsupport::TempHome scratch;
    const auto gate = scratch.path() / "go";
    const auto trial = scratch.path() / "trial";
    ASSERT_TRUE(rt::writeFileAtomic(trial, "#!/bin/sh\nwhile [ ! -e '" + gate.string() +
                                               "' ]; do sleep 0.05; done\nexec '" VELKA_COMMAND
                                               "' \"$@\"\n"));
    std::filesystem::permissions(trial, std::filesystem::perms::owner_all);
    platform::PocketSphinxRecognition held(kModels, trial);
    speech.backend = &held;

    // Opened as a lock file without close-on-exec, as a child made by fork
    // alone would keep it.
    const auto lockFile = scratch.path() / "instance.lock";
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    auto followingModel = following(speech);
    PrompterModel& model = *followingModel;
    int listened = 0;
    model.start();
    waitFor([] { return false; }, 1s);
    model.stopVoice();
    model.start();
    model.voice().onListening = [&, ready = model.voice().onListening] {
        ++listened;
        ready();
    };
    waitFor([] { return false; }, 1s);
    EXPECT_TRUE(*model.gettingReady);
    EXPECT_TRUE(*model.listening);
    EXPECT_FALSE(model.voice().listening());

    ::close(lock);
    const int again = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0) << "the trial holds the application's lock";
    ::close(again);

    ASSERT_TRUE(rt::writeFileAtomic(gate, ""));
    ASSERT_TRUE(waitFor([&] { return model.voice().listening(); }, 60s));
    waitFor([] { return false; }, 1s);
    EXPECT_FALSE(*model.gettingReady);
    EXPECT_EQ(listened, 1);
    model.stopVoice();
}

}  // namespace
