// Voice following's first start on the real recogniser: the main thread's
// longest stall from the press until the follower listens (or gives up).
// Each iteration starts with a recogniser that has not tried its model yet,
// as the first start of a run does. Reports `stall_ms`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "BenchApp.h"

#include "creator/PrompterModel.h"
#include "platform/desktop/speech/PocketSphinxRecognition.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "rt/QtMainLoop.h"

namespace {

using namespace std::chrono_literals;

void BM_VoiceFollowingFirstStartStall(benchmark::State& state) {
    bench::ensureApp();
    platform::PocketSphinxRecognition probe;
    if (probe.supportedLocales().empty()) {
        state.SkipWithError("no PocketSphinx model");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        rt::QtMainLoop loop;
        platform::SimDefaults defaults;
        platform::SimMicrophoneAudio microphone{loop};
        platform::PocketSphinxRecognition speech{"/usr/share/pocketsphinx/model", VELKA_COMMAND};
        creator::PrompterModel model{loop, defaults.standard(),
                                     creator::VoiceFollower::Services{loop, speech, microphone, "US"}};
        model.text = "Good morning and welcome to the show.";
        model.followsVoice = true;
        model.contentHeight = 500;
        // A beat every millisecond: the widest gap between two is the
        // longest the main thread was busy with something else.
        double widest = 0;
        auto last = std::chrono::steady_clock::now();
        rt::Timer beat = loop.every(1ms, [&] {
            const auto now = std::chrono::steady_clock::now();
            widest = std::max(widest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        model.start();
        loop.runUntil([&] { return model.voice().listening() || !*model.listening; }, 60s);
        // One more beat, so a stall that ended the wait is counted.
        loop.runUntil([] { return false; }, 5ms);
        model.stopVoice();
        longest = std::max(longest, widest);
        state.counters["stall_ms"] = widest;
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_VoiceFollowingFirstStartStall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
