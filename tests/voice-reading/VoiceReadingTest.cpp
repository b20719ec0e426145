// Readings of a script by a synthetic voice, through the real recogniser,
// each stopping after a given word: the teleprompter must end on one of the
// last words read and never run on into words that were not read.
//
// The recogniser hears through a microphone that runs in real time, so
// what it hears varies a little from run to run; now and then it hears a
// word or two that the script makes likely but nobody said ("the old"
// once more after "the old mill"), and the follower rightly follows what
// was heard. Both bounds allow two words of that; a follower that matches
// a repeated word to its later place runs on by a sentence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "creator/PrompterTestEnv.h"
#include "creator/PrompterModel.h"
#include "platform/desktop/speech/PocketSphinxRecognition.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using creator::PrompterModel;

constexpr const char* kReadingModels = "/usr/share/pocketsphinx/model";
// The sound comes at the pace it is spoken, a real microphone's: played
// faster, the follower's restarts between utterances lose more of it on a
// loaded machine (or under the sanitizers) than they would in real use.
constexpr double kPace = 1;

constexpr const char* kWelcome =
    "Good morning and welcome to the show.\n"
    "Today we talk about the weather in the mountains.\n"
    "Thank you for watching and see you next week.";

// The same short words again and again: a follower that matches a word it
// heard once more than once runs into the next sentence.
constexpr const char* kMill =
    "The river runs past the old mill. The old mill stood there for a hundred years, "
    "and the river ran past it every day. Now the mill is a museum, and people come "
    "to see the river and the mill.";

constexpr const char* kIsland =
    "Our new application draws a black island at the top of the screen. It shows music, "
    "timers and calls as they happen. A right click opens the hub, where tiles show the "
    "weather, the battery and your calendar for today.";

// Its third sentence says words of the first two again ("every summer").
constexpr const char* kGarden =
    "Our garden grows tomatoes and beans and sweet peppers every summer. My grandmother planted "
    "the very first seeds there many years ago. Every spring we plant the tomatoes and the beans "
    "again, and every summer the peppers grow sweet in the sun.";

struct Reading {
    const char* name;
    const char* script;
    int words;  // how many of the script's words are read
    const char* voice;
    int speed;  // words per minute
};

std::ostream& operator<<(std::ostream& out, const Reading& r) { return out << r.name; }

class VoiceReading : public testing::TestWithParam<Reading> {
public:
    VoiceReading() {
        testsupport::guiApp();
        promptertest::useLanguage("en");
    }

    // Runs the loop through `span` of the sound's time, at the sound's pace
    // where the machine keeps up: a loaded machine takes longer, and the
    // whole reading is still heard.
    template <class F>
    void runThrough(std::chrono::milliseconds span, F each) {
        const auto step = std::chrono::milliseconds(static_cast<int>(5 * kPace));
        for (auto played = std::chrono::milliseconds(0); played < span; played += step) {
            // The loop runs at the sound's pace, so the follower's restarts
            // lose as much of the reading as they would at real time.
            loop.advance(step);
            each();
            std::this_thread::sleep_for(5ms);
        }
    }

    // One recogniser for the table: its models are tried once.
    static void SetUpTestSuite() {
        recognition = new platform::PocketSphinxRecognition(kReadingModels, VELKA_COMMAND);
        std::promise<void> done;
        recognition->prepare([&] { done.set_value(); });
        prepared = done.get_future().wait_for(60s) == std::future_status::ready;
    }
    static void TearDownTestSuite() {
        delete recognition;
        recognition = nullptr;
    }
    static inline platform::PocketSphinxRecognition* recognition = nullptr;
    static inline bool prepared = false;

    testsupport::TempHome home;
    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
};

TEST_P(VoiceReading, EndsOnTheLastWordsReadAndNeverBeyond) {
    const Reading& reading = GetParam();
    const std::filesystem::path espeak = "/usr/bin/espeak-ng";
    if (!std::filesystem::exists(espeak)) GTEST_SKIP() << "espeak-ng is not installed";
    if (recognition->supportedLocales().empty()) GTEST_SKIP() << "no PocketSphinx model";
    ASSERT_TRUE(prepared);

    PrompterModel model(loop, defaults.standard(),
                        creator::VoiceFollower::Services{loop, speech, microphone, "US"});
    model.text = reading.script;
    model.followsVoice = true;
    model.viewSize = {2000, 100};
    model.contentHeight = 400;
    const creator::ScriptFollower words(reading.script);
    ASSERT_LE(reading.words, static_cast<int>(words.words().size()));
    const auto& last = words.words()[static_cast<size_t>(reading.words - 1)].range;
    // The script up to its last word read (ASCII: UTF-16 offsets are bytes).
    std::string spoken(reading.script, static_cast<size_t>(last.location + last.length));
    std::replace(spoken.begin(), spoken.end(), '\n', ' ');

    const auto wav = home.path() / "reading.wav";
    const auto made = rt::run({.executable = espeak.string(),
                               .arguments = {"-v", reading.voice, "-s", std::to_string(reading.speed),
                                             "-w", wav.string(), spoken}},
                              {.timeout = 60s});
    ASSERT_TRUE(made.status.success());
    auto sound = platform::readWav(wav);
    ASSERT_TRUE(sound);
    const double seconds =
        static_cast<double>(sound->samples.size()) / sound->channels / sound->sampleRate;
    // A second of quiet before the speaker begins.
    sound->samples.insert(sound->samples.begin(),
                          static_cast<size_t>(sound->sampleRate * sound->channels), 0.0f);
    microphone.sound = *sound;
    microphone.pace = kPace;
    speech.backend = recognition;

    model.start();
    int furthest = -1;
    // The reading, then time for the last utterance to end; a recogniser
    // that lags behind the sound (a loaded machine) gets quiet until it has
    // said nothing new for a while.
    const auto follow = [&] { furthest = std::max(furthest, model.follower().position()); };
    runThrough(std::chrono::milliseconds(static_cast<int>((seconds + 1) * 1000 + 2000 * kPace)), follow);
    for (int settled = 0, last = model.follower().position(), rounds = 0; settled < 4 && rounds < 20; ++rounds) {
        runThrough(std::chrono::milliseconds(static_cast<int>(500 * kPace)), follow);
        const int now = model.follower().position();
        settled = now == last ? settled + 1 : 0;
        last = now;
    }
    const int ended = model.follower().position();
    model.stopVoice();

    std::printf("reading %-22s read %2d of %2zu words (%.1f s): ended at word %2d, furthest %2d\n",
                reading.name, reading.words, words.words().size(), seconds, ended + 1, furthest + 1);
    RecordProperty("endedAtWord", ended + 1);
    EXPECT_LE(furthest, reading.words + 1) << "ran on into words that were not read";
    EXPECT_GE(ended, reading.words - 3) << "ended more than two words before the last word read";
}

const Reading kReadings[] = {
    {"WelcomeWhole", kWelcome, 25, "en-us", 150},
    {"WelcomeFirstSentence", kWelcome, 7, "en-us", 150},
    {"WelcomeMidSentence", kWelcome, 11, "en-us", 150},
    {"WelcomeTwoSentences", kWelcome, 16, "en-us", 170},
    {"MillWhole", kMill, 40, "en-us", 160},
    {"MillFirstSentence", kMill, 7, "en-us", 150},
    {"MillMidSentence", kMill, 20, "en-us", 150},
    {"MillBritish", kMill, 27, "en-gb", 150},
    {"IslandWhole", kIsland, 40, "en-us", 160},
    {"IslandSecondSentence", kIsland, 21, "en-us", 150},
    {"IslandBritish", kIsland, 30, "en-gb", 150},
    {"GardenTwoSentences", kGarden, 22, "en-us", 150},
};

INSTANTIATE_TEST_SUITE_P(Table, VoiceReading, testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
